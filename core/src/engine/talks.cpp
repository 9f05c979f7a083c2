#include <algorithm>
#include <cmath>
#include <vector>

#include "comms/comms.hpp"
#include "comms/proximity.hpp"
#include "engine/engine.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// Up to three tries to find someone within 10 m in the person's cell; the
// first one found and the person tell each other the news.
void talk(Sim& sim, const ProximityGrids& grids, std::uint32_t a, std::uint32_t items,
          std::vector<std::uint32_t>& scratch) {
  const std::span<const std::uint32_t> cell = grids.people_with(a);
  if (cell.size() < 2) return;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::uint32_t b = cell[sim.rng.index(cell.size())];
    if (b == a || sim.agents[b].state != AgentState::normal) continue;
    if (dist2(sim.agents[a].pos, sim.agents[b].pos) >= 100.0f) continue;
    sim.counters.talks += 1;
    tell(sim, a, b, items, scratch);
    tell(sim, b, a, items, scratch);
    return;
  }
}

}  // namespace

void talks_step(Sim& sim, const ProximityGrids& grids) {
  const float tod = std::fmod(sim.t / 60.0f + sim.start_hour, 24.0f);
  // People still talk late at night, but far less.
  const float night = tod >= 6.0f && tod < 23.0f ? 1.0f : 0.15f;
  const float p = std::min(1.0f, static_cast<float>(sim.spec.behavior.talk_per_h) * night * sim.dt / 60.0f);
  const std::uint32_t items = sim.spec.behavior.talk_items;
  std::vector<std::uint32_t> scratch;

  // Each person in good health and in the area takes one draw in id order;
  // only the few whose draw says they talk are looked at.
  const std::span<const std::uint32_t> people = grids.standing();
  const std::uint32_t below = Rng::u_below(p);
  const auto n = static_cast<std::uint32_t>(people.size());
  for (std::uint32_t k = sim.rng.misses_before(below, n); k < n;) {
    talk(sim, grids, people[k], items, scratch);
    k += 1 + sim.rng.misses_before(below, n - k - 1);
  }
}

}  // namespace velka
