// Reading scenario records out of a JSON tree. One function per record, its
// keys in declaration order; defaults live in the records themselves.
#include "spec/catalogue.hpp"
#include "spec/decode.hpp"

namespace velka {

// Each enum is read by handing the value and its name list to decode_enum, so the accepted texts
// are exactly the entries of that list.
void decode(const JsonValue& v, SiteKind& out, DecodeError& err) { decode_enum(v, out, kSiteKindNames, err); }
void decode(const JsonValue& v, BroadcastKind& out, DecodeError& err) {
  decode_enum(v, out, kBroadcastKindNames, err);
}
void decode(const JsonValue& v, Channel& out, DecodeError& err) { decode_enum(v, out, kChannelNames, err); }

// A view without max_zoom keeps 18; a view without center or zoom is a fault.
void decode(const JsonValue& v, View& out, DecodeError& err) {
  Fields f(v, "struct View", err);
  f.req("center", out.center);
  f.req("zoom", out.zoom);
  f.opt("max_zoom", out.max_zoom);
}

// Every key is optional; an absent one leaves its std::optional empty, which default_params reads
// as keeping the built-in default.
void decode(const JsonValue& v, ParamOverrides& out, DecodeError& err) {
  Fields f(v, "struct ParamOverrides", err);
  f.opt("population_scale", out.population_scale);
  f.opt("adoption", out.adoption);
  f.opt("adoption_students", out.adoption_students);
  f.opt("mesh_range_m", out.mesh_range_m);
}

// Three keys are required; roams_on stays empty and outage_factor, direct_to_cell keep 1.0 and
// false when absent.
void decode(const JsonValue& v, CarrierSpec& out, DecodeError& err) {
  Fields f(v, "struct CarrierSpec", err);
  f.req("id", out.id);
  f.req("name", out.name);
  f.req("share", out.share);
  f.opt("roams_on", out.roams_on);
  f.opt("outage_factor", out.outage_factor);
  f.opt("direct_to_cell", out.direct_to_cell);
}

// The three outage curves are required; water_out and musen_ok (0.5) are optional.
void decode(const JsonValue& v, ZoneSpec& out, DecodeError& err) {
  Fields f(v, "struct ZoneSpec", err);
  f.req("id", out.id);
  f.req("name", out.name);
  f.req("power_out", out.power_out);
  f.req("cell_out", out.cell_out);
  f.req("fixed_out", out.fixed_out);
  f.opt("water_out", out.water_out);
  f.opt("musen_ok", out.musen_ok);
}

// A settlement must give id, name, zone, pos, pop and radius_m; the eleven later keys are
// optional.
void decode(const JsonValue& v, SettlementSpec& out, DecodeError& err) {
  Fields f(v, "struct SettlementSpec", err);
  f.req("id", out.id);
  f.req("name", out.name);
  f.req("zone", out.zone);
  f.req("pos", out.pos);
  f.req("pop", out.pop);
  f.req("radius_m", out.radius_m);
  f.opt("elderly", out.elderly);
  f.opt("tsunami_zone", out.tsunami_zone);
  f.opt("tsunami_arrival_h", out.tsunami_arrival_h);
  f.opt("collapse", out.collapse);
  f.opt("evac_ratio", out.evac_ratio);
  f.opt("car_ratio", out.car_ratio);
  f.opt("node", out.node);
  f.opt("shelters", out.shelters);
  f.opt("tsunami_height_m", out.tsunami_height_m);
  f.opt("tsunami_flee_m", out.tsunami_flee_m);
  f.opt("leaders_per_100", out.leaders_per_100);
}

// kind is read through the SiteKind overload above, so an unknown kind name fails here; only the
// first five keys are required.
void decode(const JsonValue& v, SiteSpec& out, DecodeError& err) {
  Fields f(v, "struct SiteSpec", err);
  f.req("id", out.id);
  f.req("name", out.name);
  f.req("kind", out.kind);
  f.req("zone", out.zone);
  f.req("pos", out.pos);
  f.opt("radius_m", out.radius_m);
  f.opt("floor", out.floor);
  f.opt("capacity", out.capacity);
  f.opt("designated", out.designated);
  f.opt("known_to_hq", out.known_to_hq);
  f.opt("stock_water_l", out.stock_water_l);
  f.opt("stock_food", out.stock_food);
  f.opt("power_from_h", out.power_from_h);
  f.opt("starlink_from_h", out.starlink_from_h);
  f.opt("fixed_from_h", out.fixed_from_h);
  f.opt("satphone_from_h", out.satphone_from_h);
  f.opt("occupancy", out.occupancy);
  f.opt("student_share", out.student_share);
  f.opt("open_h", out.open_h);
  f.opt("peak_observed", out.peak_observed);
  f.opt("note", out.note);
}

void decode(const JsonValue& v, RoadNodeSpec& out, DecodeError& err) {
  Fields f(v, "struct RoadNodeSpec", err);
  f.req("id", out.id);
  f.req("pos", out.pos);
}

// Only until_h is required; a cut without from_h keeps 0 and one without cause keeps an empty
// string.
void decode(const JsonValue& v, CutSpec& out, DecodeError& err) {
  Fields f(v, "struct CutSpec", err);
  f.opt("from_h", out.from_h);
  f.req("until_h", out.until_h);
  f.opt("foot_ok", out.foot_ok);
  f.opt("cause", out.cause);
}

// Only a and b are required; without geom the road keeps an empty point list, and without length_m
// that optional stays empty.
void decode(const JsonValue& v, RoadSpec& out, DecodeError& err) {
  Fields f(v, "struct RoadSpec", err);
  f.req("a", out.a);
  f.req("b", out.b);
  f.opt("name", out.name);
  f.opt("winding", out.winding);
  f.opt("speed_kmh", out.speed_kmh);
  f.opt("cut", out.cut);
  f.opt("length_m", out.length_m);
  f.opt("geom", out.geom);
}

// Every key but internet is required; internet stays true when absent.
void decode(const JsonValue& v, ExitSpec& out, DecodeError& err) {
  Fields f(v, "struct ExitSpec", err);
  f.req("id", out.id);
  f.req("name", out.name);
  f.req("node", out.node);
  f.req("travel_h", out.travel_h);
  f.opt("internet", out.internet);
}

// Reached only when the scenario has a towers block; then radius_m and people_per_tower must both
// be given, while extra and battery_h keep an empty list and {3, 24}.
void decode(const JsonValue& v, TowerGen& out, DecodeError& err) {
  Fields f(v, "struct TowerGen", err);
  f.req("radius_m", out.radius_m);
  f.req("people_per_tower", out.people_per_tower);
  f.opt("extra", out.extra);
  f.opt("battery_h", out.battery_h);
}

// congestion is a required block of ScenarioSpec, so both success curves must always be present;
// fire_lines_per_h keeps 40 when absent.
void decode(const JsonValue& v, Congestion& out, DecodeError& err) {
  Fields f(v, "struct Congestion", err);
  f.req("voice_success", out.voice_success);
  f.req("data_success", out.data_success);
  f.opt("fire_lines_per_h", out.fire_lines_per_h);
}

// channels is required and each entry goes through the Channel overload; zones stays an empty list
// when absent.
void decode(const JsonValue& v, BroadcastSpec& out, DecodeError& err) {
  Fields f(v, "struct BroadcastSpec", err);
  f.req("t_h", out.t_h);
  f.req("kind", out.kind);
  f.req("text", out.text);
  f.opt("zones", out.zones);
  f.req("channels", out.channels);
  f.opt("expires_h", out.expires_h);
}

// Every key of a ship is required, so no ShipSpec default is ever kept for a ship in a file.
void decode(const JsonValue& v, ShipSpec& out, DecodeError& err) {
  Fields f(v, "struct ShipSpec", err);
  f.req("name", out.name);
  f.req("pos", out.pos);
  f.req("from_h", out.from_h);
  f.req("until_h", out.until_h);
  f.req("radius_m", out.radius_m);
  f.req("carriers", out.carriers);
  f.req("capacity", out.capacity);
}

// Every key is required except satellite, which stays false.
void decode(const JsonValue& v, MobileBsSpec& out, DecodeError& err) {
  Fields f(v, "struct MobileBsSpec", err);
  f.req("name", out.name);
  f.req("pos", out.pos);
  f.req("from_h", out.from_h);
  f.req("radius_m", out.radius_m);
  f.req("carriers", out.carriers);
  f.opt("satellite", out.satellite);
}

// All four keys are required once a starlink block is present; a scenario without the block keeps
// 100, 2000, 500 and 60.
void decode(const JsonValue& v, StarlinkSpec& out, DecodeError& err) {
  Fields f(v, "struct StarlinkSpec", err);
  f.req("terminal_mbps", out.terminal_mbps);
  f.req("cell_capacity_mbps", out.cell_capacity_mbps);
  f.req("user_kbps", out.user_kbps);
  f.req("wifi_radius_m", out.wifi_radius_m);
}

// All five keys are required once the block is present; without it the DirectSpec defaults stand.
void decode(const JsonValue& v, DirectSpec& out, DecodeError& err) {
  Fields f(v, "struct DirectSpec", err);
  f.req("beam_msgs_per_min", out.beam_msgs_per_min);
  f.req("visibility", out.visibility);
  f.req("indoor_factor", out.indoor_factor);
  f.req("device_share", out.device_share);
  f.req("attempts_per_h", out.attempts_per_h);
}

void decode(const JsonValue& v, RescueSpec& out, DecodeError& err) {
  // A present rescue block starts from the record's field defaults, not from
  // the figures that stand in for a missing block.
  out = RescueSpec{};
  // local_teams is optional in a present block, so zeroing it first gives such a block without the
  // key 0 local teams, while a scenario with no rescue block keeps 2.
  out.local_teams = 0;
  out.helicopters = {};
  Fields f(v, "struct RescueSpec", err);
  f.opt("base", out.base);
  f.req("teams", out.teams);
  f.opt("local_teams", out.local_teams);
  f.req("duration_h", out.duration_h);
  f.req("search_find_per_h", out.search_find_per_h);
  f.req("search_from_h", out.search_from_h);
  f.req("survival", out.survival);
  f.req("light_share", out.light_share);
  f.req("neighbor_rescue_h", out.neighbor_rescue_h);
  f.req("trapped_per_person_collapsed", out.trapped_per_person_collapsed);
  f.opt("helicopters", out.helicopters);
}

// The three curves and the seven figures after them are required; depot, liaisons_per_zone and
// liaison_from_h are optional.
void decode(const JsonValue& v, SupplySpec& out, DecodeError& err) {
  Fields f(v, "struct SupplySpec", err);
  f.opt("depot", out.depot);
  f.req("water_l_per_h", out.water_l_per_h);
  f.req("food_per_h", out.food_per_h);
  f.req("trucks", out.trucks);
  f.req("truck_water_l", out.truck_water_l);
  f.req("truck_food", out.truck_food);
  f.req("water_l_per_person_day", out.water_l_per_person_day);
  f.req("food_per_person_day", out.food_per_person_day);
  f.req("surplus_days", out.surplus_days);
  f.req("plan_every_h", out.plan_every_h);
  f.opt("liaisons_per_zone", out.liaisons_per_zone);
  f.opt("liaison_from_h", out.liaison_from_h);
}

// Twenty-two keys are required in a present behavior block; only the last three are optional.
void decode(const JsonValue& v, BehaviorSpec& out, DecodeError& err) {
  Fields f(v, "struct BehaviorSpec", err);
  f.req("evac_delay_h", out.evac_delay_h);
  f.req("self_evac_tsunami", out.self_evac_tsunami);
  f.req("warned_evac_tsunami", out.warned_evac_tsunami);
  f.req("talk_per_h", out.talk_per_h);
  f.req("talk_items", out.talk_items);
  f.req("trips_per_day", out.trips_per_day);
  f.req("signal_trip_share", out.signal_trip_share);
  f.req("leave_per_day", out.leave_per_day);
  f.req("phone_by_age", out.phone_by_age);
  f.req("family_outside", out.family_outside);
  f.req("phone_tries_per_h", out.phone_tries_per_h);
  f.req("drain_per_h", out.drain_per_h);
  f.req("mesh_drain_per_h", out.mesh_drain_per_h);
  f.req("charge_per_h", out.charge_per_h);
  f.req("car_charge", out.car_charge);
  f.req("sns_post", out.sns_post);
  f.req("broadcast_per_h", out.broadcast_per_h);
  f.req("radio_without_power", out.radio_without_power);
  f.req("board_read_h", out.board_read_h);
  f.req("report_in_person", out.report_in_person);
  f.req("household_size", out.household_size);
  f.req("staff_ratio", out.staff_ratio);
  f.opt("leaders_per_100", out.leaders_per_100);
  f.opt("rounds_h", out.rounds_h);
  f.opt("report_safety_to_hq", out.report_safety_to_hq);
}

// All three keys are required for each fire.
void decode(const JsonValue& v, FireSpec& out, DecodeError& err) {
  Fields f(v, "struct FireSpec", err);
  f.req("name", out.name);
  f.req("pos", out.pos);
  f.req("from_h", out.from_h);
}

// Both keys are optional; without fires the list is empty and fake_sns_rate keeps 0.
void decode(const JsonValue& v, HazardSpec& out, DecodeError& err) {
  Fields f(v, "struct HazardSpec", err);
  f.opt("fires", out.fires);
  f.opt("fake_sns_rate", out.fake_sns_rate);
}

// Both label and url are required for each source entry.
void decode(const JsonValue& v, SourceRef& out, DecodeError& err) {
  Fields f(v, "struct SourceRef", err);
  f.req("label", out.label);
  f.req("url", out.url);
}

// The root decoder: twelve keys are required, the rest optional. An absent optional block keeps
// its record's defaults, but a present one must give that record's required keys; for example a
// towers block giving only extra fails for a missing radius_m, while no towers block at all keeps
// radius_m 3000.
void decode(const JsonValue& v, ScenarioSpec& out, DecodeError& err) {
  Fields f(v, "struct ScenarioSpec", err);
  f.req("id", out.id);
  f.req("name", out.name);
  f.req("description", out.description);
  f.req("start", out.start);
  f.req("duration_h", out.duration_h);
  f.req("dt_schedule", out.dt_schedule);
  f.req("origin", out.origin);
  f.req("view", out.view);
  f.opt("defaults", out.defaults);
  f.req("carriers", out.carriers);
  f.req("zones", out.zones);
  f.opt("settlements", out.settlements);
  f.opt("households", out.households);
  f.req("sites", out.sites);
  f.opt("road_nodes", out.road_nodes);
  f.opt("roads", out.roads);
  f.opt("exits", out.exits);
  f.opt("towers", out.towers);
  f.req("congestion", out.congestion);
  f.opt("broadcasts", out.broadcasts);
  f.opt("ships", out.ships);
  f.opt("mobile_bs", out.mobile_bs);
  f.opt("starlink", out.starlink);
  f.opt("starlink_direct", out.starlink_direct);
  f.opt("rescue", out.rescue);
  f.opt("supply", out.supply);
  f.opt("behavior", out.behavior);
  f.opt("hazards", out.hazards);
  f.opt("sources", out.sources);
  f.opt("notes", out.notes);
}

// Two stages: a syntax fault from parse_json returns at once with its own text, and only a
// well-formed tree is decoded. Decoding faults collect in err over the whole tree and come back as
// one message, so a partly read spec is never returned.
Result<ScenarioSpec> parse_scenario(std::string_view text) {
  auto tree = parse_json(text);
  if (!tree) return fail(tree.error());
  ScenarioSpec spec;
  DecodeError err;
  decode(*tree, spec, err);
  if (err.failed()) return fail(err.message());
  return spec;
}

}  // namespace velka
