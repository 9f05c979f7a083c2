/*
 * Converts run parameters between SimParams and JSON, and builds a run's starting parameters from
 * a scenario. Reading and writing both walk each_param, which hands every key and its field to a
 * visitor in field order, so a key added there is both read and written. Reading turns the
 * nlohmann value into a JsonValue tree and requires every key through Fields, collecting faults in
 * one DecodeError. Writing uses an ordered object, so keys come out in that same order.
 */
#include "spec/params.hpp"

#include <nlohmann/json.hpp>

#include "spec/decode.hpp"

namespace velka {
namespace {

// The one list of the parameters and their keys, in field order; reading and
// writing both walk it so the two can never disagree.
template <class Visit>
void each_param(SimParams& p, Visit&& visit) {
  visit("seed", p.seed);
  visit("adoption", p.adoption);
  visit("adoption_students", p.adoption_students);
  visit("elderly_adoption_factor", p.elderly_adoption_factor);
  visit("staff_adoption", p.staff_adoption);
  visit("population_scale", p.population_scale);
  visit("mesh_range_m", p.mesh_range_m);
  visit("mesh_range_indoor_m", p.mesh_range_indoor_m);
  visit("ios_share", p.ios_share);
  visit("discovery_s", p.discovery_s);
  visit("discovery_ios_s", p.discovery_ios_s);
  visit("discovery_ios_pair_s", p.discovery_ios_pair_s);
  visit("mesh_contacts_per_min", p.mesh_contacts_per_min);
  visit("mesh_kbps", p.mesh_kbps);
  visit("mesh_setup_s", p.mesh_setup_s);
  visit("carnav_adoption", p.carnav_adoption);
  visit("carnav_range_m", p.carnav_range_m);
  visit("carnav_connected", p.carnav_connected);
  visit("starlink_fixed", p.starlink_fixed);
  visit("starlink_direct", p.starlink_direct);
  visit("starlink_direct_data", p.starlink_direct_data);
  visit("ships", p.ships);
  visit("mobile_bs", p.mobile_bs);
  visit("hq_appview", p.hq_appview);
  visit("roster_aggregation", p.roster_aggregation);
  visit("priority", p.priority);
  visit("starlink_capacity_factor", p.starlink_capacity_factor);
  visit("rescue_capacity_factor", p.rescue_capacity_factor);
}

}  // namespace

// A scenario can override only these four fields; every other field keeps its SimParams default,
// and an override left empty keeps the default too.
SimParams default_params(const ScenarioSpec& spec) {
  SimParams p;
  const ParamOverrides& o = spec.defaults;
  if (o.population_scale) p.population_scale = *o.population_scale;
  if (o.adoption) p.adoption = *o.adoption;
  if (o.adoption_students) p.adoption_students = *o.adoption_students;
  if (o.mesh_range_m) p.mesh_range_m = *o.mesh_range_m;
  return p;
}

// Only presence and type are checked here; the ranges in param_bounds are not applied by this
// function.
Result<SimParams> params_from_json(const nlohmann::json& j) {
  const JsonValue tree = from_json(j);
  DecodeError err;
  Fields fields(tree, "struct SimParams", err);
  SimParams p;
  // Faults are judged once, after all 28 keys have been visited, so the message can cover more
  // than the first bad key.
  each_param(p, [&](std::string_view key, auto& field) { fields.req(key, field); });
  if (err.failed()) return fail(err.message());
  return p;
}

nlohmann::ordered_json params_to_json(const SimParams& params) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // each_param takes a mutable SimParams, so the const input is copied just to be walked.
  SimParams p = params;
  each_param(p, [&](std::string_view key, const auto& field) { j[std::string(key)] = field; });
  return j;
}

}  // namespace velka
