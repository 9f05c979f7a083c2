/*
 * Writes the metrics types as nlohmann ordered_json objects whose keys follow field order. It also
 * supplies the json_f32 and json_f64 number helpers that the frame writers use. Both helpers turn
 * non-finite numbers into null, and an absent optional float also becomes null.
 */
#include "metrics/json.hpp"

#include <charconv>
#include <cmath>

namespace velka {

using nlohmann::ordered_json;

ordered_json json_f32(float v) {
  if (!std::isfinite(v)) return nullptr;
  // Widening 0.1f gives 0.10000000149011612; going through the f32's own shortest
  // text keeps the written number as short as the f32 needs.
  char buf[32];
  // Without a format argument, to_chars writes the shortest text that reads back to the same
  // float. from_chars then reads that text as a double, so the stored double is the one nearest
  // that decimal.
  const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  double d = 0;
  std::from_chars(buf, end, d);
  return d;
}

ordered_json json_f64(double v) {
  if (!std::isfinite(v)) return nullptr;
  return v;
}

namespace {

// An empty optional gives null, the same as a non-finite value.
ordered_json json_opt_f32(const std::optional<float>& v) {
  return v ? json_f32(*v) : ordered_json(nullptr);
}

}  // namespace

void to_json(ordered_json& j, const Counters& c) {
  j = ordered_json::object();
  j["mesh_exchanges"] = c.mesh_exchanges;
  j["mesh_transfers"] = c.mesh_transfers;
  j["mesh_missed"] = c.mesh_missed;
  j["mesh_truncated"] = c.mesh_truncated;
  j["mesh_bytes"] = c.mesh_bytes;
  j["nav_exchanges"] = c.nav_exchanges;
  j["nav_uploads"] = c.nav_uploads;
  j["gateway_uploads"] = c.gateway_uploads;
  j["talks"] = c.talks;
  j["calls_ok"] = c.calls_ok;
  j["calls_failed"] = c.calls_failed;
  j["calls_119_ok"] = c.calls_119_ok;
  j["calls_119_busy"] = c.calls_119_busy;
  j["sd_sent"] = c.sd_sent;
  j["sd_dropped"] = c.sd_dropped;
  j["fake_dispatches"] = c.fake_dispatches;
  j["unknown_cut_hits"] = c.unknown_cut_hits;
  // wasted_vehicle_min is the only double counter, so it alone goes through json_f64 and may be
  // written as null.
  j["wasted_vehicle_min"] = json_f64(c.wasted_vehicle_min);
  j["concentration_events"] = c.concentration_events;
  j["deliveries"] = c.deliveries;
  j["rescued_by_team"] = c.rescued_by_team;
  j["rescued_by_neighbors"] = c.rescued_by_neighbors;
  j["trapped_dead"] = c.trapped_dead;
  j["found_by_search"] = c.found_by_search;
  j["tsunami_exposed"] = c.tsunami_exposed;
  j["tsunami_exposed_unwarned"] = c.tsunami_exposed_unwarned;
  j["tsunami_population"] = c.tsunami_population;
}

void to_json(ordered_json& j, const Sample& s) {
  j = ordered_json::object();
  // The clock and every ratio go through json_f32 and stay short; a non-finite value would become
  // null.
  j["t_h"] = json_f32(s.t_h);
  j["population"] = s.population;
  j["anpi_ratio"] = json_f32(s.anpi_ratio);
  j["anpi_hq_ratio"] = json_f32(s.anpi_hq_ratio);
  j["warned_ratio"] = json_f32(s.warned_ratio);
  j["phones_alive"] = json_f32(s.phones_alive);
  j["online_ratio"] = json_f32(s.online_ratio);
  j["towers_up"] = json_f32(s.towers_up);
  j["trapped_pending"] = s.trapped_pending;
  j["trapped_known_ops"] = s.trapped_known_ops;
  j["rescued"] = s.rescued;
  j["trapped_dead"] = s.trapped_dead;
  j["shelters_open"] = s.shelters_open;
  j["shelters_short"] = s.shelters_short;
  j["shelters_unknown"] = s.shelters_unknown;
  j["evacuees"] = s.evacuees;
  j["isolated_unknown"] = s.isolated_unknown;
  j["isolated_settlements"] = s.isolated_settlements;
  j["isolated_people"] = s.isolated_people;
  j["msgs"] = s.msgs;
  j["msgs_internet"] = s.msgs_internet;
  j["msgs_ops"] = s.msgs_ops;
  j["mesh_exchanges"] = s.mesh_exchanges;
  j["gateways"] = s.gateways;
  j["sd_load"] = json_f32(s.sd_load);
  j["starlink_load"] = json_f32(s.starlink_load);
}

void to_json(ordered_json& j, const Latency& l) {
  j = ordered_json::object();
  j["count"] = l.count;
  j["reached"] = l.reached;
  // A latency with no reached values has neither median nor p90, and both are written as null;
  // count and reached are always written.
  j["median_h"] = json_opt_f32(l.median_h);
  j["p90_h"] = json_opt_f32(l.p90_h);
}

void to_json(ordered_json& j, const Summary& s) {
  j = ordered_json::object();
  j["adoption"] = json_f64(s.adoption);
  j["seed"] = s.seed;
  j["population"] = s.population;
  j["app_users"] = s.app_users;
  j["trapped"] = s.trapped;
  j["trapped_dead"] = s.trapped_dead;
  j["rescued_by_team"] = s.rescued_by_team;
  j["rescued_by_neighbors"] = s.rescued_by_neighbors;
  j["found_by_search"] = s.found_by_search;
  // Each latency becomes a nested object through the Latency overload above.
  j["trapped_to_hq"] = s.trapped_to_hq;
  j["needs_to_ops"] = s.needs_to_ops;
  j["road_cut_to_ops"] = s.road_cut_to_ops;
  j["isolated_to_ops"] = s.isolated_to_ops;
  j["anpi_24h"] = json_f32(s.anpi_24h);
  j["anpi_72h"] = json_f32(s.anpi_72h);
  j["anpi_7d"] = json_f32(s.anpi_7d);
  j["anpi_end"] = json_f32(s.anpi_end);
  j["anpi_hq_24h"] = json_f32(s.anpi_hq_24h);
  j["anpi_hq_72h"] = json_f32(s.anpi_hq_72h);
  j["anpi_hq_end"] = json_f32(s.anpi_hq_end);
  j["warned_at_arrival"] = json_f32(s.warned_at_arrival);
  j["tsunami_exposed"] = s.tsunami_exposed;
  j["tsunami_exposed_unwarned"] = s.tsunami_exposed_unwarned;
  j["shortage_shelter_hours"] = json_f64(s.shortage_shelter_hours);
  j["concentration_events"] = s.concentration_events;
  j["fake_dispatches"] = s.fake_dispatches;
  j["unknown_cut_hits"] = s.unknown_cut_hits;
  j["wasted_vehicle_hours"] = json_f64(s.wasted_vehicle_hours);
  j["isolated_unknown_events"] = s.isolated_unknown_events;
  j["shelters_unknown_events"] = s.shelters_unknown_events;
  j["mesh_exchanges"] = s.mesh_exchanges;
  j["mesh_missed"] = s.mesh_missed;
  j["mesh_truncated"] = s.mesh_truncated;
  j["nav_exchanges"] = s.nav_exchanges;
  j["nav_uploads"] = s.nav_uploads;
  j["gateway_uploads"] = s.gateway_uploads;
  j["sd_dropped"] = s.sd_dropped;
  ordered_json kinds = ordered_json::array();
  // Each kind becomes a two-element [label, count] array instead of an object key, which keeps the
  // order of events_by_kind and allows repeated labels.
  for (const auto& [label, n] : s.events_by_kind) kinds.push_back(ordered_json::array({label, n}));
  j["events_by_kind"] = std::move(kinds);
}

}  // namespace velka
