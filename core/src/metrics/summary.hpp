#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velka {

/// How quickly a kind of item reached those who should know it.
struct Latency {
  std::uint32_t count = 0;        ///< items that should be reported
  std::uint32_t reached = 0;      ///< items that were
  std::optional<float> median_h;  ///< hours; none when nothing was reached
  std::optional<float> p90_h;     ///< hours; none when nothing was reached

  bool operator==(const Latency&) const = default;
};

/// The outcome of one run at its end. Field order is the JSON order.
struct Summary {
  double adoption = 0;
  std::uint64_t seed = 0;
  std::uint32_t population = 0;  ///< residents, students and staff, alive or not
  std::uint32_t app_users = 0;   ///< of those, with the Velka app
  std::uint32_t trapped = 0;     ///< victims
  std::uint32_t trapped_dead = 0;
  std::uint32_t rescued_by_team = 0;
  std::uint32_t rescued_by_neighbors = 0;
  std::uint32_t found_by_search = 0;
  Latency trapped_to_hq;    ///< minutes since the disaster until headquarters or operations knew
  Latency needs_to_ops;     ///< shelter needs, creation to operations
  Latency road_cut_to_ops;  ///< road cuts, creation to operations
  Latency isolated_to_ops;  ///< isolated settlements, creation to operations
  float anpi_24h = 0;       ///< shares of residents whose family knows they are safe by 24 h, 72 h, 7 d, the end
  float anpi_72h = 0;
  float anpi_7d = 0;
  float anpi_end = 0;
  float anpi_hq_24h = 0;  ///< shares whose safety headquarters knows by 24 h, 72 h, the end
  float anpi_hq_72h = 0;
  float anpi_hq_end = 0;
  float warned_at_arrival = 1;  ///< share of the tsunami-exposed who had been warned
  std::uint32_t tsunami_exposed = 0;
  std::uint32_t tsunami_exposed_unwarned = 0;
  double shortage_shelter_hours = 0;  ///< shelter-hours without water, running shortages included
  std::uint32_t concentration_events = 0;
  std::uint32_t fake_dispatches = 0;
  std::uint32_t unknown_cut_hits = 0;
  double wasted_vehicle_hours = 0;
  std::uint32_t isolated_unknown_events = 0;
  std::uint32_t shelters_unknown_events = 0;
  std::uint64_t mesh_exchanges = 0;
  std::uint64_t mesh_missed = 0;
  std::uint64_t mesh_truncated = 0;
  std::uint64_t nav_exchanges = 0;
  std::uint64_t nav_uploads = 0;
  std::uint64_t gateway_uploads = 0;
  std::uint64_t sd_dropped = 0;
  std::vector<std::pair<std::string, std::uint32_t>> events_by_kind;  ///< (label, count), labels in byte order

  bool operator==(const Summary&) const = default;
};

/// Latency of `values_min` (minutes) among `count` items that should have been reported.
Latency latency(std::vector<float> values_min, std::uint32_t count);

/// The sweep's indicators of a run, 22 (name, value) pairs in fixed order; NaN where undefined.
std::vector<std::pair<std::string, double>> indicators(const Summary& s);

}  // namespace velka
