#include "comms/comms.hpp"
#include "sim/sim.hpp"

namespace velka {

void carnav_sync(Sim& sim, float data) {
  for (std::uint32_t i = 0; i < sim.agents.size(); ++i) {
    const Agent& a = sim.agents[i];
    if (!a.carnav_connected || a.next_sync_at > sim.t) continue;
    if (a.exit == kNone16) {
      // The unit's own cellular module works only while the unit runs.
      if (!carnav_active(sim, i) || !cell_tower(sim, i).served) continue;
    } else if (a.exit >= sim.exits.size() || !sim.exits[a.exit].internet) {
      continue;
    }
    sim.agents[i].next_sync_at = sim.t + 10.0f;
    if (sim.rng.uniform_f32() >= data) continue;
    const std::uint64_t before = sim.counters.gateway_uploads;
    gateway_sync(sim, i);
    sim.counters.nav_uploads += sim.counters.gateway_uploads - before;
  }
}

}  // namespace velka
