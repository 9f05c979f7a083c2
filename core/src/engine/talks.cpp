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
// first one found is the one the person talks with.
std::uint32_t partner(Sim& sim, const ProximityGrids& grids, std::uint32_t a) {
  const std::span<const std::uint32_t> cell = grids.people_with(a);
  if (cell.size() < 2) return kNone;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::uint32_t b = cell[sim.rng.index(cell.size())];
    // The grid keeps places and health side by side: no record is read.
    if (b == a || !grids.standing(b)) continue;
    if (dist2(grids.where(a), grids.where(b)) >= 100.0f) continue;
    return b;
  }
  return kNone;
}

// Asks for the lines of a known set a telling reads first: its record, and
// then, once the record is at hand, the top of its words.
void prefetch_record(const Sim& sim, std::uint32_t who) { __builtin_prefetch(&sim.known[who]); }
void prefetch_newest(const Sim& sim, std::uint32_t who) {
  const std::vector<std::uint64_t>& words = sim.known[who].words;
  if (words.empty()) return;
  __builtin_prefetch(words.data() + words.size() - 1);
  if (words.size() > 8) __builtin_prefetch(words.data() + words.size() - 9);
}

// How many meetings ahead the sets of the coming ones are asked for.
constexpr std::size_t kAhead = 4;

}  // namespace

void talks_step(Sim& sim, const ProximityGrids& grids) {
  const float tod = std::fmod(sim.t / 60.0f + sim.start_hour, 24.0f);
  // People still talk late at night, but far less.
  const float night = tod >= 6.0f && tod < 23.0f ? 1.0f : 0.15f;
  const float p = std::min(1.0f, static_cast<float>(sim.spec.behavior.talk_per_h) * night * sim.dt / 60.0f);
  const std::uint32_t items = sim.spec.behavior.talk_items;

  // Each person in good health and in the area takes one draw in id order;
  // only the few whose draw says they talk are looked at. Who meets whom
  // depends on places and health, never on what anyone knows, so the meetings
  // are drawn first and the news told after, in the same order.
  std::vector<Meeting>& meetings = sim.comms_scratch.meetings;
  meetings.clear();
  const std::span<const std::uint32_t> people = grids.standing();
  const std::uint32_t below = Rng::u_below(p);
  const auto n = static_cast<std::uint32_t>(people.size());
  for (std::uint32_t k = sim.rng.misses_before(below, n); k < n;) {
    const std::uint32_t b = partner(sim, grids, people[k]);
    if (b != kNone) meetings.push_back({people[k], b});
    k += 1 + sim.rng.misses_before(below, n - k - 1);
  }
  sim.counters.talks += meetings.size();

  // Telling reads two people's sets, seldom in cache: the sets of meetings
  // further on are asked for while this one is told.
  std::vector<std::uint32_t>& scratch = sim.comms_scratch.told;
  const std::size_t m = meetings.size();
  for (std::size_t j = 0; j < std::min(m, kAhead); ++j) {
    prefetch_record(sim, meetings[j].a);
    prefetch_record(sim, meetings[j].b);
  }
  for (std::size_t j = 0; j < m; ++j) {
    if (j + 2 * kAhead < m) {
      prefetch_record(sim, meetings[j + 2 * kAhead].a);
      prefetch_record(sim, meetings[j + 2 * kAhead].b);
    }
    if (j + kAhead < m) {
      prefetch_newest(sim, meetings[j + kAhead].a);
      prefetch_newest(sim, meetings[j + kAhead].b);
    }
    tell_each_other(sim, meetings[j].a, meetings[j].b, items, scratch);
  }
}

}  // namespace velka
