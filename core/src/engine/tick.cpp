#include "engine/tick.hpp"

#include <cstdio>
#include <string>

#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "metrics/metrics.hpp"
#include "metrics/shares.hpp"
#include "ops/ops.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// Three days in, a standing event if families still wait for news of many people.
void check_anpi_72h(Sim& sim) {
  if (sim.t < 4320.0f || sim.anpi_alerted) return;
  sim.anpi_alerted = true;
  std::uint32_t waiting = 0, all = 0;
  for (const Agent& a : sim.agents) {
    if (!metrics::counts_as_resident(a) || !a.family_outside || a.state == AgentState::dead) continue;
    ++all;
    if (a.anpi_family_at > sim.t) ++waiting;
  }
  if (waiting == 0) return;
  const float share = static_cast<float>(waiting) / static_cast<float>(all) * 100.0f;
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.0f", static_cast<double>(share));
  raise_event(sim, EventKind::anpi_unknown_long, 1, "安否不明が長期化",
              "発災72時間後も" + std::to_string(waiting) + "人（" + percent + "%）の安否が家族に届いていない", waiting,
              view_centre(sim));
}

// One sample per simulated hour; with ticks longer than an hour the samples
// fall behind and catch up one per tick.
void sample_step(Sim& sim) {
  if (sim.t < sim.next_sample_at) return;
  sim.series.push_back(compute_sample(sim));
  check_anpi_72h(sim);
  sim.next_sample_at += 60.0f;
}

}  // namespace

float step_length(const std::vector<Pair>& schedule, float t_min) {
  const double h_now = static_cast<double>(t_min) / 60.0;
  double minutes = 1.0;
  for (const Pair& p : schedule)
    if (h_now >= p[0]) minutes = p[1];
  return static_cast<float>(minutes);
}

void step(Sim& sim) {
  sim.dt = step_length(sim.spec.dt_schedule, sim.t);
  update_infra(sim);
  spawn_responders(sim);
  broadcasts_step(sim);
  tsunami_step(sim);
  fires_step(sim);
  victims_step(sim);
  residents_step(sim);
  move_step(sim);
  census_step(sim);
  shelters_step(sim);
  phones_step(sim);
  contacts_step(sim);
  ops_step(sim);
  sim.t += sim.dt;
  sample_step(sim);
}

}  // namespace velka
