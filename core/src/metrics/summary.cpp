/*
 * Builds a run's end-of-run Summary from the Sim. It counts residents and the shares whose safety
 * reached family or headquarters by fixed times, and times how long chosen messages took to reach
 * operations or headquarters. It also copies counters, adds shelter water-shortage hours and
 * tallies events by label. Every ratio goes through share(), which gives 0 when nobody qualifies.
 */
#include <cmath>
#include <map>

#include "metrics/metrics.hpp"
#include "metrics/shares.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

using metrics::counts_as_resident;
using metrics::share;

/// Creation-to-operations delays of the messages of the given kinds.
Latency to_ops(const Sim& sim, std::initializer_list<MsgKind> kinds) {
  std::vector<float> values;
  std::uint32_t count = 0;
  for (const MsgKind k : kinds) {
    for (const std::uint32_t id : sim.by_kind[index_of(k)].iter()) {
      // Every message of the kinds counts as due, but only those with a finite ops_at add a delay,
      // so count can exceed reached.
      ++count;
      const Message& m = sim.messages[id];
      if (std::isfinite(m.ops_at)) values.push_back(m.ops_at - m.created_at);
    }
  }
  return latency(std::move(values), count);
}

/// People trapped at the disaster's moment: their message's first arrival at
/// a headquarters or at the operations, in minutes since the disaster.
Latency trapped_to_hq(const Sim& sim) {
  std::vector<float> values;
  for (const Victim& v : sim.victims) {
    if (v.msg == kNone) continue;
    const Message& m = sim.messages[v.msg];
    // Both times start at kNever (infinity), so a message that reached neither stays infinite and
    // is skipped.
    const float first = std::fmin(m.hq_at, m.ops_at);
    if (std::isfinite(first)) values.push_back(first);
  }
  // The total is every victim, so victims who never sent a message count as due but never reached.
  return latency(std::move(values), static_cast<std::uint32_t>(sim.victims.size()));
}

}  // namespace

Summary summary(const Sim& sim) {
  const float t = sim.t;
  const Counters& c = sim.counters;
  Summary s;
  s.adoption = sim.params.adoption;
  s.seed = sim.params.seed;

  struct {
    std::uint32_t of = 0, by_24h = 0, by_72h = 0, by_7d = 0, by_end = 0;
  } family, hq;
  for (const Agent& a : sim.agents) {
    if (!counts_as_resident(a)) continue;
    // Counted before the death check, so population and app_users include the dead while the
    // shares below do not.
    ++s.population;
    if (a.has_app) ++s.app_users;
    if (a.state == AgentState::dead) continue;
    if (a.family_outside) {
      ++family.of;
      // Thresholds are minutes: 1440 = 24 h, 4320 = 72 h, 10080 = 7 d. A bool adds 0 or 1, and
      // kNever never passes.
      family.by_24h += a.anpi_family_at <= 1440.0f;
      family.by_72h += a.anpi_family_at <= 4320.0f;
      family.by_7d += a.anpi_family_at <= 10080.0f;
      family.by_end += a.anpi_family_at <= t;
    }
    // Staff are left out of the headquarters shares.
    if (a.role != Role::staff) {
      ++hq.of;
      hq.by_24h += a.anpi_hq_at <= 1440.0f;
      hq.by_72h += a.anpi_hq_at <= 4320.0f;
      hq.by_end += a.anpi_hq_at <= t;
    }
  }
  s.trapped = static_cast<std::uint32_t>(sim.victims.size());
  s.trapped_dead = c.trapped_dead;
  s.rescued_by_team = c.rescued_by_team;
  s.rescued_by_neighbors = c.rescued_by_neighbors;
  s.found_by_search = c.found_by_search;

  s.trapped_to_hq = trapped_to_hq(sim);
  s.needs_to_ops = to_ops(sim, {MsgKind::need_water, MsgKind::need_food});
  s.road_cut_to_ops = to_ops(sim, {MsgKind::road_cut});
  s.isolated_to_ops = to_ops(sim, {MsgKind::isolated});

  s.anpi_24h = share(family.by_24h, family.of);
  s.anpi_72h = share(family.by_72h, family.of);
  s.anpi_7d = share(family.by_7d, family.of);
  s.anpi_end = share(family.by_end, family.of);
  s.anpi_hq_24h = share(hq.by_24h, hq.of);
  s.anpi_hq_72h = share(hq.by_72h, hq.of);
  s.anpi_hq_end = share(hq.by_end, hq.of);

  s.tsunami_exposed = c.tsunami_exposed;
  s.tsunami_exposed_unwarned = c.tsunami_exposed_unwarned;
  // With 10 exposed and 2 unwarned this is 1 - 0.2 = 0.8; with nobody exposed it is 1.
  s.warned_at_arrival = c.tsunami_exposed == 0 ? 1.0f : 1.0f - share(c.tsunami_exposed_unwarned, c.tsunami_exposed);

  for (const Site& site : sim.sites) {
    s.shortage_shelter_hours += site.shortage_hours;
    // A shortage still running at the end adds its minutes since water_out_since, turned into
    // hours.
    if (std::isfinite(site.water_out_since)) s.shortage_shelter_hours += (t - site.water_out_since) / 60.0f;
  }

  s.concentration_events = c.concentration_events;
  s.fake_dispatches = c.fake_dispatches;
  s.unknown_cut_hits = c.unknown_cut_hits;
  s.wasted_vehicle_hours = c.wasted_vehicle_min / 60.0;

  // The map keeps one count per label, sorted, so events_by_kind comes out in byte order.
  std::map<std::string, std::uint32_t> by_label;  // std::string orders by byte
  for (const SimEvent& e : sim.events) {
    if (e.kind == EventKind::isolated_unknown) ++s.isolated_unknown_events;
    if (e.kind == EventKind::shelter_unknown) ++s.shelters_unknown_events;
    ++by_label[e.label];
  }
  s.events_by_kind.assign(by_label.begin(), by_label.end());

  s.mesh_exchanges = c.mesh_exchanges;
  s.mesh_missed = c.mesh_missed;
  s.mesh_truncated = c.mesh_truncated;
  s.nav_exchanges = c.nav_exchanges;
  s.nav_uploads = c.nav_uploads;
  s.gateway_uploads = c.gateway_uploads;
  s.sd_dropped = c.sd_dropped;
  return s;
}

}  // namespace velka
