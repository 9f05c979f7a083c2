#include "comms/comms.hpp"
#include "sim/sim.hpp"

namespace velka {

void carnav_sync(Sim& sim, float data) {
  // Only a few vehicles carry a connected unit, and which ones is fixed when
  // a person or crew is made: they are listed once, not looked for every tick.
  CommsScratch& s = sim.comms_scratch;
  for (; s.units_listed < sim.agents.size(); ++s.units_listed)
    if (sim.agents[s.units_listed].carnav_connected) s.connected_units.push_back(s.units_listed);
  for (const std::uint32_t i : s.connected_units) {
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
