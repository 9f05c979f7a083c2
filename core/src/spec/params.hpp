#pragma once
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

#include "spec/scenario.hpp"
#include "util/result.hpp"

namespace velka {

/// The tunable parameters of one run, complete in every run. Field order is
/// the order of the JSON keys.
struct SimParams {
  std::uint64_t seed = 1;
  double adoption = 0.3;
  double adoption_students = 0.9;
  double elderly_adoption_factor = 0.5;
  double staff_adoption = 0.5;
  double population_scale = 1.0;
  double mesh_range_m = 40;
  double mesh_range_indoor_m = 15;
  double ios_share = 0.6;
  double discovery_s = 10;
  double discovery_ios_s = 60;
  double discovery_ios_pair_s = 600;
  double mesh_contacts_per_min = 1.0;
  double mesh_kbps = 100;
  double mesh_setup_s = 4;
  double carnav_adoption = 0;
  double carnav_range_m = 80;
  double carnav_connected = 0.3;
  bool starlink_fixed = true;
  bool starlink_direct = false;
  bool starlink_direct_data = false;
  bool ships = true;
  bool mobile_bs = true;
  bool hq_appview = true;
  bool roster_aggregation = true;
  bool priority = true;
  double starlink_capacity_factor = 1.0;
  double rescue_capacity_factor = 1.0;

  bool operator==(const SimParams&) const = default;
};

/// The built-in defaults with the scenario's overrides applied.
SimParams default_params(const ScenarioSpec& spec);

/// Reads a complete parameter object; every one of the 28 keys is required.
Result<SimParams> params_from_json(const nlohmann::json& j);

/// The parameter object with its keys in field order.
nlohmann::ordered_json params_to_json(const SimParams& p);

}  // namespace velka
