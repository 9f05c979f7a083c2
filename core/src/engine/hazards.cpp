#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "sim/build.hpp"
#include "sim/knowledge.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

struct Exposure {
  std::uint32_t n = 0;         ///< still in the inundation area
  std::uint32_t unwarned = 0;  ///< of those, never warned
};

}  // namespace

void tsunami_step(Sim& sim) {
  // The settlements the wave reaches in this tick; usually none, so the
  // people are counted in one pass only when there is one.
  std::vector<std::uint32_t> due;
  for (std::uint32_t s = 0; s < sim.settlements.size(); ++s) {
    Settlement& st = sim.settlements[s];
    if (st.tsunami_reported || !(st.tsunami_at <= sim.t)) continue;
    st.tsunami_reported = true;
    due.push_back(s);
  }
  if (due.empty()) return;

  std::vector<std::uint32_t> slot(sim.settlements.size(), kNone);
  for (std::uint32_t k = 0; k < due.size(); ++k) slot[due[k]] = k;
  std::vector<Exposure> exposed(due.size());
  for (const Agent& a : sim.agents) {
    if (a.settlement == kNone || slot[a.settlement] == kNone) continue;
    if (!a.in_inundation || a.evacuated || a.state == AgentState::dead || a.exit != kNone16) continue;
    Exposure& e = exposed[slot[a.settlement]];
    e.n += 1;
    if (a.warned_at > sim.t) e.unwarned += 1;
  }

  for (std::uint32_t k = 0; k < due.size(); ++k) {
    const Exposure& e = exposed[k];
    if (e.n == 0) continue;
    const Settlement& st = sim.settlements[due[k]];
    sim.counters.tsunami_exposed += e.n;
    sim.counters.tsunami_exposed_unwarned += e.unwarned;
    raise_event(sim, EventKind::tsunami_exposed, 3, "津波到達時に浸水域に残留",
                st.name + ": " + std::to_string(e.n) + "人が浸水域に残留（うち警報未受信 " +
                    std::to_string(e.unwarned) + "人）",
                e.n, st.pos);
  }
}

void fires_step(Sim& sim) {
  const std::vector<FireSpec>& fires = sim.spec.hazards.fires;
  // Fires start in list order: one listed after a later one waits for it.
  while (sim.fire_cursor < fires.size() && static_cast<float>(fires[sim.fire_cursor].from_h * 60.0) <= sim.t) {
    const FireSpec& fire = fires[sim.fire_cursor];
    sim.fire_cursor += 1;
    const Vec2 p = sim.proj.project(fire.pos);
    const std::uint16_t zone = zone_near(sim, p);
    const std::uint32_t m = new_msg(sim, MsgKind::fire, zone, fire.name + "で火災", p);
    // Everyone within sight of the smoke knows at once.
    for (std::uint32_t i = 0; i < sim.agents.size(); ++i) {
      const Agent& a = sim.agents[i];
      if (a.state != AgentState::normal || a.exit != kNone16) continue;
      if (dist2(a.pos, p) < 160000.0f) learn(sim, i, m, Via::in_person);
    }
  }
}

}  // namespace velka
