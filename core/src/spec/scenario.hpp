/*
 * Declares the records a scenario file is read into, one struct per JSON object, plus three enums
 * whose text forms sit in parallel name arrays. ScenarioSpec is the root: it holds scalars, nested
 * records and vectors of records, and the reader fills it top-down, one decode overload per
 * record. Default member values serve twice: a key read as optional and absent keeps its default,
 * and an optional block that is absent keeps every default of its record, even for keys the reader
 * requires once the block is present.
 */
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/curve.hpp"
#include "util/projection.hpp"

namespace velka {

// The records of a scenario file. Field names are the file's keys; `std::optional`
// marks a value that may be absent; defaults are the format's defaults.

using Pair = std::array<double, 2>;
using Triple = std::array<double, 3>;

// center and zoom are required by the reader, so zoom's 0 is only seen when nothing was read;
// max_zoom is optional and stays 18 when absent.
struct View {
  LatLon center;
  double zoom = 0;
  double max_zoom = 18;
};

/// Per-scenario overrides of the built-in parameter defaults.
struct ParamOverrides {
  // Each override stays empty when its key is absent; default_params copies only the ones that
  // hold a value.
  std::optional<double> population_scale;
  std::optional<double> adoption;
  std::optional<double> adoption_students;
  std::optional<double> mesh_range_m;
};

// roams_on stays empty when absent; outage_factor and direct_to_cell keep 1.0 and false.
struct CarrierSpec {
  std::string id;
  std::string name;
  double share = 0;
  std::optional<std::string> roams_on;
  double outage_factor = 1.0;
  bool direct_to_cell = false;
};

// power_out, cell_out and fixed_out are required; water_out stays a default-constructed Curve when
// absent.
struct ZoneSpec {
  std::string id;
  std::string name;
  Curve power_out;
  Curve cell_out;
  Curve fixed_out;
  Curve water_out;
  double musen_ok = 0.5;
};

// The first six fields are required by the reader; every field after radius_m is optional and
// keeps the value shown, or stays empty when it is a std::optional.
struct SettlementSpec {
  std::string id;
  std::string name;
  std::string zone;
  LatLon pos;
  std::uint32_t pop = 0;
  double radius_m = 0;
  double elderly = 0.3;
  double tsunami_zone = 0;
  std::optional<double> tsunami_arrival_h;
  double collapse = 0;
  double evac_ratio = 0.3;
  double car_ratio = 0;
  std::optional<std::string> node;
  std::vector<std::string> shelters;
  std::optional<double> tsunami_height_m;
  std::optional<double> tsunami_flee_m;
  std::optional<double> leaders_per_100;
};

// Nine enumerators, matched by the nine names of kSiteKindNames below in the same order.
enum class SiteKind : std::uint8_t { shelter, hq, fire, hospital, building, open, depot, signal_spot, high_ground };
// One name per enumerator, in enumerator order; the reader hands this list to decode_enum, so an
// enumerator added without its name here cannot be read from a file.
inline constexpr std::array<const char*, 9> kSiteKindNames = {
    "shelter", "hq", "fire", "hospital", "building", "open", "depot", "signal_spot", "high_ground"};

struct SiteSpec {
  std::string id;
  std::string name;
  SiteKind kind = SiteKind::shelter;
  std::string zone;
  LatLon pos;
  double radius_m = 40;
  std::optional<Pair> floor;
  std::uint32_t capacity = 0;
  bool designated = false;
  std::optional<bool> known_to_hq;
  double stock_water_l = 0;
  double stock_food = 0;
  std::optional<double> power_from_h;
  std::optional<double> starlink_from_h;
  std::optional<double> fixed_from_h;
  std::optional<double> satphone_from_h;
  std::uint32_t occupancy = 0;
  double student_share = 0;
  double open_h = 0;
  std::optional<std::uint32_t> peak_observed;
  std::optional<std::string> note;
};

struct RoadNodeSpec {
  std::string id;
  LatLon pos;
};

// until_h is the only required key; a cut that gives only until_h keeps from_h at 0.
struct CutSpec {
  double from_h = 0;
  double until_h = 0;
  bool foot_ok = false;
  std::string cause;
};

struct RoadSpec {
  std::string a;
  std::string b;
  std::string name;
  double winding = 1.35;
  double speed_kmh = 35;
  std::optional<CutSpec> cut;
  std::optional<double> length_m;
  std::vector<LatLon> geom;
};

struct ExitSpec {
  std::string id;
  std::string name;
  std::string node;
  Curve travel_h;
  bool internet = true;
};

// radius_m 3000 and people_per_tower 1500 survive only when the whole towers block is absent,
// because a present block must give both keys.
struct TowerGen {
  double radius_m = 3000;
  double people_per_tower = 1500;
  std::vector<LatLon> extra;
  Pair battery_h = {3, 24};
};

struct Congestion {
  Curve voice_success;
  Curve data_success;
  double fire_lines_per_h = 40;
};

// Three enumerators, kept in step with the three names of kBroadcastKindNames.
enum class BroadcastKind : std::uint8_t { tsunami_warning, tsunami_update, official };
inline constexpr std::array<const char*, 3> kBroadcastKindNames = {"tsunami_warning", "tsunami_update", "official"};

// Five enumerators, kept in step with the five names of kChannelNames.
enum class Channel : std::uint8_t { tv, radio, musen, cell_broadcast, internet };
inline constexpr std::array<const char*, 5> kChannelNames = {"tv", "radio", "musen", "cell_broadcast", "internet"};

struct BroadcastSpec {
  double t_h = 0;
  BroadcastKind kind = BroadcastKind::official;
  std::string text;
  std::vector<std::string> zones;
  std::vector<Channel> channels;
  std::optional<double> expires_h;
};

struct ShipSpec {
  std::string name;
  LatLon pos;
  double from_h = 0;
  double until_h = 0;
  double radius_m = 0;
  std::vector<std::string> carriers;
  double capacity = 0;
};

struct MobileBsSpec {
  std::string name;
  LatLon pos;
  double from_h = 0;
  double radius_m = 0;
  std::vector<std::string> carriers;
  bool satellite = false;
};

// Every key is required inside a present block, so these four figures apply only to a scenario
// with no starlink block; the same holds for DirectSpec.
struct StarlinkSpec {
  double terminal_mbps = 100;
  double cell_capacity_mbps = 2000;
  double user_kbps = 500;
  double wifi_radius_m = 60;
};

struct DirectSpec {
  double beam_msgs_per_min = 120;
  double visibility = 0.9;
  double indoor_factor = 0.1;
  double device_share = 0.6;
  double attempts_per_h = 2;
};

// These figures are what a scenario without a rescue block keeps; a present block is reset by the
// reader, local_teams to 0 and helicopters to empty, before its keys are read.
struct RescueSpec {
  std::optional<std::string> base;
  Curve teams{{{0, 5}}};
  std::uint32_t local_teams = 2;
  Pair duration_h = {1, 4};
  double search_find_per_h = 0.1;
  double search_from_h = 24;
  Curve survival{{{0, 1.0}, {24, 0.75}, {48, 0.45}, {72, 0.25}, {96, 0.1}, {168, 0.02}}};
  double light_share = 0.7;
  double neighbor_rescue_h = 2;
  double trapped_per_person_collapsed = 0.1;
  Curve helicopters;
};

// Each curve starts from the single pair (0, 0), and the reader requires all three once a supply
// block is present.
struct SupplySpec {
  std::optional<std::string> depot;
  Curve water_l_per_h{{{0, 0}}};
  Curve food_per_h{{{0, 0}}};
  Curve trucks{{{0, 0}}};
  double truck_water_l = 2000;
  double truck_food = 2000;
  double water_l_per_person_day = 3;
  double food_per_person_day = 3;
  double surplus_days = 4;
  double plan_every_h = 6;
  std::uint32_t liaisons_per_zone = 2;
  double liaison_from_h = 6;
};

// Of these 25 fields the reader requires the first 22 in a present behavior block;
// leaders_per_100, rounds_h and report_safety_to_hq are optional.
struct BehaviorSpec {
  double evac_delay_h = 1.0;
  double self_evac_tsunami = 0.6;
  double warned_evac_tsunami = 0.85;
  double talk_per_h = 2;
  std::uint32_t talk_items = 2;
  double trips_per_day = 0.5;
  double signal_trip_share = 0.2;
  double leave_per_day = 0.01;
  Triple phone_by_age = {0.4, 0.95, 0.7};
  double family_outside = 0.8;
  double phone_tries_per_h = 2;
  double drain_per_h = 0.03;
  double mesh_drain_per_h = 0.008;
  double charge_per_h = 0.4;
  double car_charge = 0.3;
  double sns_post = 0.2;
  double broadcast_per_h = 0.5;
  double radio_without_power = 0.3;
  double board_read_h = 6;
  double report_in_person = 0.5;
  double household_size = 2.3;
  double staff_ratio = 0.02;
  double leaders_per_100 = 1.0;
  double rounds_h = 36;
  double report_safety_to_hq = 0;
};

struct FireSpec {
  std::string name;
  LatLon pos;
  double from_h = 0;
};

struct HazardSpec {
  std::vector<FireSpec> fires;
  double fake_sns_rate = 0;
};

struct SourceRef {
  std::string label;
  std::string url;
};

/// One disaster region and one disaster, as read from a scenario file.
struct ScenarioSpec {
  std::string id;
  std::string name;
  std::string description;
  std::string start;
  double duration_h = 0;
  std::vector<Pair> dt_schedule;
  LatLon origin;
  View view;
  ParamOverrides defaults;
  std::vector<CarrierSpec> carriers;
  std::vector<ZoneSpec> zones;
  std::vector<SettlementSpec> settlements;
  std::optional<std::string> households;
  std::vector<SiteSpec> sites;
  std::vector<RoadNodeSpec> road_nodes;
  std::vector<RoadSpec> roads;
  std::vector<ExitSpec> exits;
  TowerGen towers;
  Congestion congestion;
  std::vector<BroadcastSpec> broadcasts;
  std::vector<ShipSpec> ships;
  std::vector<MobileBsSpec> mobile_bs;
  StarlinkSpec starlink;
  DirectSpec starlink_direct;
  RescueSpec rescue;
  SupplySpec supply;
  BehaviorSpec behavior;
  HazardSpec hazards;
  std::vector<SourceRef> sources;
  std::vector<std::string> notes;
};

}  // namespace velka
