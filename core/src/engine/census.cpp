#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "sim/sim.hpp"

namespace velka {

// The head count reads nothing the other shares change. The grids' share
// comes after the phone's: a battery that just went flat takes the phone off
// the mesh in the same tick.
void census_step(Sim& sim) {
  ProximityGrids& grids = sim.comms_scratch.grids;
  clear_head_count(sim);
  clear_phone_counts(sim);
  grids.begin(sim);
  const auto n = static_cast<std::uint32_t>(sim.agents.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    count_head(sim, i);
    phone_pass(sim, i);
    grids.visit(sim, i);
  }
  grids.finish();
}

}  // namespace velka
