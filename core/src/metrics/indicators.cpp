/*
 * Flattens a Summary into a fixed, ordered list of name and number pairs. Medians that are missing
 * become NaN instead of being dropped, so every call yields the same names in the same order.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "metrics/summary.hpp"

namespace velka {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double median_or_nan(const Latency& l) {
  return l.median_h ? static_cast<double>(*l.median_h) : kNaN;
}

}  // namespace

std::vector<std::pair<std::string, double>> indicators(const Summary& s) {
  const double mesh_tries = static_cast<double>(s.mesh_exchanges) + static_cast<double>(s.mesh_missed);
  return {
      {"trapped_dead", s.trapped_dead},
      {"rescued_by_team", s.rescued_by_team},
      {"trapped_to_hq_median_h", median_or_nan(s.trapped_to_hq)},
      {"trapped_reached_hq", static_cast<double>(s.trapped_to_hq.reached) / std::max<double>(s.trapped_to_hq.count, 1)},
      {"needs_to_ops_median_h", median_or_nan(s.needs_to_ops)},
      {"road_cut_to_ops_median_h", median_or_nan(s.road_cut_to_ops)},
      {"isolated_to_ops_median_h", median_or_nan(s.isolated_to_ops)},
      {"anpi_24h", s.anpi_24h},
      {"anpi_72h", s.anpi_72h},
      {"anpi_7d", s.anpi_7d},
      {"anpi_hq_24h", s.anpi_hq_24h},
      {"anpi_hq_72h", s.anpi_hq_72h},
      {"warned_at_arrival", s.warned_at_arrival},
      {"shortage_shelter_hours", s.shortage_shelter_hours},
      {"concentration_events", s.concentration_events},
      {"fake_dispatches", s.fake_dispatches},
      {"unknown_cut_hits", s.unknown_cut_hits},
      {"isolated_unknown_events", s.isolated_unknown_events},
      {"shelters_unknown_events", s.shelters_unknown_events},
      {"mesh_exchanges", static_cast<double>(s.mesh_exchanges)},
      {"nav_exchanges", static_cast<double>(s.nav_exchanges)},
      {"mesh_missed_share", mesh_tries > 0 ? static_cast<double>(s.mesh_missed) / mesh_tries : 0.0},
  };
}

}  // namespace velka
