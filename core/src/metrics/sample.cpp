/*
 * Computes one Sample of the simulation at its current clock, reading agents, towers, victims,
 * shelters, settlements and messages without changing them. Each agent ratio comes from a Tally
 * that counts the agents who qualify and those who pass, then divides with share.
 */
#include <cmath>

#include "metrics/metrics.hpp"
#include "metrics/shares.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

using metrics::counts_as_resident;
using metrics::share;

/// Counts of a share: how many qualify and how many of those pass.
struct Tally {
  std::uint32_t of = 0;
  std::uint32_t hits = 0;
  void add(bool hit) {
    ++of;
    hits += hit ? 1 : 0;
  }
  float ratio() const { return share(hits, of); }
};

}  // namespace

Sample compute_sample(const Sim& sim) {
  const float t = sim.t;
  Sample s;
  s.t_h = t / 60.0f;

  Tally anpi, anpi_hq, warned, phones_alive, online;
  for (std::size_t i = 0; i < sim.agents.size(); ++i) {
    const Agent& a = sim.agents[i];
    // Gateways are counted before the resident filter, so online app users of every role count,
    // including dead ones.
    if (a.has_app && a.online) ++s.gateways;
    if (!counts_as_resident(a) || a.state == AgentState::dead) continue;
    ++s.population;
    if (a.family_outside) anpi.add(a.anpi_family_at <= t);
    // Everyone except staff counts toward the headquarters share.
    if (a.role != Role::staff) anpi_hq.add(a.anpi_hq_at <= t);
    // An agent without a settlement counts as inside the tsunami area; otherwise the spec
    // settlement's tsunami_zone must be positive.
    const bool tsunami_area = a.settlement == kNone || sim.spec.settlements[a.settlement].tsunami_zone > 0.0;
    if (tsunami_area) warned.add(a.warned_at <= t);
    if (a.has_phone) {
      phones_alive.add(a.battery > 0.0f);
      online.add(a.online);
    }
  }
  s.anpi_ratio = anpi.ratio();
  s.anpi_hq_ratio = anpi_hq.ratio();
  s.warned_ratio = warned.ratio();
  s.phones_alive = phones_alive.ratio();
  s.online_ratio = online.ratio();

  std::uint32_t up = 0;
  for (const Tower& tw : sim.towers) up += tw.up ? 1 : 0;
  // With no towers the share is set to 1 directly instead of calling share.
  s.towers_up = sim.towers.empty() ? 1.0f : share(up, static_cast<std::uint32_t>(sim.towers.size()));

  for (const Victim& v : sim.victims) {
    switch (v.status) {
      case VictimStatus::trapped: {
        ++s.trapped_pending;
        if (v.msg != kNone) {
          const Message& m = sim.messages[v.msg];
          // A trapped victim counts as known once its message has reached headquarters or
          // operations by now.
          if (m.hq_at <= t || m.ops_at <= t) ++s.trapped_known_ops;
        }
        break;
      }
      case VictimStatus::freed_by_neighbors:
      case VictimStatus::rescued_by_team:
        ++s.rescued;
        break;
      case VictimStatus::dead:
        ++s.trapped_dead;
        break;
    }
  }

  for (const Site& site : sim.sites) {
    if (site.kind != SiteKind::shelter || site.present == 0) continue;
    ++s.shelters_open;
    if (site.water_l <= 0 || site.food <= 0) ++s.shelters_short;
    if (!site.known_to_hq && !site.reported_to_hq && !site.known_to_ops) ++s.shelters_unknown;
    s.evacuees += site.present;
  }

  for (const Settlement& st : sim.settlements) {
    // Only settlements isolated by now are counted; an isolation time that is still ahead is
    // skipped.
    if (!(st.isolated_since <= t)) continue;
    ++s.isolated_settlements;
    s.isolated_people += st.pop;
    // Isolation counts as known only if a message about it exists and has reached headquarters or
    // operations by now.
    const bool known = st.isolated_msg != kNone &&
                       (sim.messages[st.isolated_msg].hq_at <= t || sim.messages[st.isolated_msg].ops_at <= t);
    if (!known) ++s.isolated_unknown;
  }

  s.msgs = static_cast<std::uint32_t>(sim.messages.size());
  s.msgs_internet = sim.internet.count;
  s.msgs_ops = sim.ops_known.count;
  s.mesh_exchanges = sim.counters.mesh_exchanges;
  // Demand over capacity can exceed 1, e.g. 150 over 100 gives 1.5; a capacity that is not
  // positive gives 0.
  s.sd_load = sim.sd_capacity > 0 ? static_cast<float>(sim.sd_demand / sim.sd_capacity) : 0.0f;
  s.starlink_load = sim.starlink_load;
  return s;
}

}  // namespace velka
