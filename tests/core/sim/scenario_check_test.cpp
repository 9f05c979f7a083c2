/*
 * Checks scenario_errors, which walks a parsed scenario and returns every problem as a message,
 * against Sim::create, which stops at the first problem. Each test starts from the hamlet
 * scenario, which passes clean, spoils one or more fields, and compares the full error list. Cases
 * that spoil a single field also require Sim::create to fail with that same single message, so
 * both paths must word and order their errors alike. The last test holds the boundary values
 * themselves and the built-in catalogue to an empty list.
 */
#include "sim/scenario_check.hpp"

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

using Errors = std::vector<std::string>;

// One zone, two settlements, a shelter and an hq, three nodes joined by two
// roads, one exit: every kind of reference the check resolves.
ScenarioSpec hamlet() {
  // Parsed from JSON rather than filled in field by field, so the parser is exercised too;
  // settlement s1 names node n0 and shelter sh, and exit e names n2, giving each reference kind a
  // valid target.
  auto spec = parse_scenario(R"({
    "id": "hamlet", "name": "h", "description": "d", "start": "2024-01-01T16:10:00+09:00",
    "duration_h": 12, "dt_schedule": [[0, 1], [6, 2]], "origin": [37.5, 137.5],
    "view": {"center": [37.5, 137.5], "zoom": 13},
    "carriers": [{"id": "a", "name": "A", "share": 0.6}, {"id": "b", "name": "B", "share": 0.4, "roams_on": "a"}],
    "zones": [{"id": "z", "name": "Z", "power_out": [[0, 1]], "cell_out": [[0, 0.5]], "fixed_out": [[0, 0]]}],
    "settlements": [
      {"id": "s1", "name": "S1", "zone": "z", "pos": [37.5, 137.5], "pop": 30, "radius_m": 200,
       "node": "n0", "shelters": ["sh"]},
      {"id": "s2", "name": "S2", "zone": "z", "pos": [37.51, 137.5], "pop": 20, "radius_m": 200}],
    "sites": [
      {"id": "sh", "name": "Sh", "kind": "shelter", "zone": "z", "pos": [37.505, 137.5], "capacity": 100,
       "designated": true},
      {"id": "hq", "name": "HQ", "kind": "hq", "zone": "z", "pos": [37.5, 137.505]}],
    "road_nodes": [{"id": "n0", "pos": [37.5, 137.5]}, {"id": "n1", "pos": [37.505, 137.5]},
                   {"id": "n2", "pos": [37.51, 137.5]}],
    "roads": [{"a": "n0", "b": "n1"}, {"a": "n1", "b": "n2"}],
    "exits": [{"id": "e", "name": "E", "node": "n2", "travel_h": [[0, 1]]}],
    "congestion": {"voice_success": [[0, 0.2]], "data_success": [[0, 0.5]]}
  })");
  EXPECT_TRUE(spec) << spec.error();
  return *spec;
}

TEST(ScenarioErrors, ListsEveryUnknownIdInTheOrderConstructionMeetsThem) {
  ScenarioSpec spec = hamlet();
  // A clean baseline first: any error here would shift every expected list below.
  EXPECT_EQ(scenario_errors(spec), Errors{});

  spec.households = "town.csv";
  spec.exits[0].node = "n9";
  // sh stays among the shelters to show that known ids in a list are not reported, only gym and
  // hall.
  spec.settlements[1].shelters = {"sh", "gym", "hall"};
  spec.settlements[1].node = "n8";
  spec.settlements[0].zone = "y";
  spec.sites[1].zone = "x";
  spec.roads[1].a = "n5";
  spec.roads[1].b = "n6";
  // The order pinned here is roads, then sites, then settlements, then exits and the household
  // file, not the order in which the fields were spoiled above.
  const Errors want = {"unknown road node n5", "unknown road node n6", "unknown zone x",
                       "unknown zone y",       "unknown road node n8", "unknown shelter gym",
                       "unknown shelter hall", "unknown exit node n9", "unknown household file town.csv"};
  EXPECT_EQ(scenario_errors(spec), want);

  // Construction stops at the first of them; without it, at the next.
  const Result<Sim> sim = Sim::create(spec, {});
  ASSERT_FALSE(sim);
  EXPECT_EQ(sim.error(), want[0]);
  // Removing the second road drops both n5 and n6, so the next error is want[2], the unknown site
  // zone x.
  spec.roads.pop_back();
  EXPECT_EQ(Sim::create(spec, {}).error(), want[2]);
}

TEST(ScenarioErrors, RejectsValuesThatWouldStallOrExhaustTheRun) {
  struct Case {
    const char* what;
    // Captureless lambdas convert to this plain function pointer, so each case fits in one
    // aggregate table.
    void (*spoil)(ScenarioSpec&);
    std::string error;
  };
  const Case cases[] = {
      {"negative duration", [](ScenarioSpec& s) { s.duration_h = -1; },
       "duration_h must be between 0 and 8760 hours, not -1"},
      {"endless duration", [](ScenarioSpec& s) { s.duration_h = std::numeric_limits<double>::infinity(); },
       "duration_h must be between 0 and 8760 hours, not inf"},
      {"a duration past the clock's range", [](ScenarioSpec& s) { s.duration_h = 1e308; },
       "duration_h must be between 0 and 8760 hours, not 1e+308"},
      {"zero step", [](ScenarioSpec& s) { s.dt_schedule[1][1] = 0; },
       "dt_schedule[1]: the step must be between 0.1 and 1440 minutes, not 0"},
      {"negative step", [](ScenarioSpec& s) { s.dt_schedule[0][1] = -0.5; },
       "dt_schedule[0]: the step must be between 0.1 and 1440 minutes, not -0.5"},
      {"a step that rounds to zero", [](ScenarioSpec& s) { s.dt_schedule[0][1] = 5e-324; },
       "dt_schedule[0]: the step must be between 0.1 and 1440 minutes, not 5e-324"},
      {"a step below the clock's resolution", [](ScenarioSpec& s) { s.dt_schedule[1][1] = 1e-6; },
       "dt_schedule[1]: the step must be between 0.1 and 1440 minutes, not 1e-06"},
      {"a step of ages", [](ScenarioSpec& s) { s.dt_schedule[1][1] = 1e30; },
       "dt_schedule[1]: the step must be between 0.1 and 1440 minutes, not 1e+30"},
      {"a step of the largest 32-bit number", [](ScenarioSpec& s) { s.dt_schedule[0][1] = 4294967295; },
       "dt_schedule[0]: the step must be between 0.1 and 1440 minutes, not 4294967295"},
      {"a year of six-second ticks",
       [](ScenarioSpec& s) {
         // 8760 hours at 0.1 minutes gives 8760 × 60 / 0.1 = 5,256,000 ticks, over the cap of
         // 1,000,000.
         s.duration_h = 8760;
         s.dt_schedule = {{0, 0.1}};
       },
       "the number of ticks is 5256000; at most 1000000 can be simulated"},
      {"the last listed step rules, not the earliest hour",
       [](ScenarioSpec& s) {
         // Six-second ticks throughout: the entry of hour 1000 comes before the
         // one of hour 0 in the list, so it never applies.
         s.duration_h = 2000;
         // With 0.1-minute ticks over all 2000 hours, 2000 × 600 = 1,200,000 ticks; the 30-minute
         // entry at hour -5 adds none.
         s.dt_schedule = {{-5, 30}, {1000, 60}, {0, 0.1}};
       },
       "the number of ticks is 1200000; at most 1000000 can be simulated"},
      {"nobody per tower", [](ScenarioSpec& s) { s.towers.people_per_tower = 0; },
       "towers.people_per_tower must be more than 0, not 0"},
      {"a tower per hundredth of a person", [](ScenarioSpec& s) { s.towers.people_per_tower = 0.0001; },
       "the number of generated base stations is 500000; at most 100000 can be simulated"},
      {"tower radius zero", [](ScenarioSpec& s) { s.towers.radius_m = 0; },
       "towers.radius_m must be more than 0 and at most 50000 metres, not 0"},
      {"tower radius of a continent", [](ScenarioSpec& s) { s.towers.radius_m = 5e6; },
       "towers.radius_m must be more than 0 and at most 50000 metres, not 5000000"},
      {"ship radius",
       [](ScenarioSpec& s) {
         // resize adds one default ship, and its name is what the message quotes; the mobile base
         // station case below works the same way.
         s.ships.resize(1);
         s.ships[0].name = "maru";
         s.ships[0].radius_m = -3;
       },
       "ship maru: radius_m must be more than 0 and at most 50000 metres, not -3"},
      {"mobile radius",
       [](ScenarioSpec& s) {
         s.mobile_bs.resize(1);
         s.mobile_bs[0].name = "car";
         s.mobile_bs[0].radius_m = 1e9;
       },
       "mobile base station car: radius_m must be more than 0 and at most 50000 metres, not 1000000000"},
      {"longitude first",
       [](ScenarioSpec& s) {
         // Swapping the pair puts 137.5 in the latitude slot, so the message reports a latitude
         // out of range and names the expected order.
         s.sites[0].pos = {137.5, 37.5};
       },
       "site sh: latitude 137.5 is outside -90 to 90 (positions are [latitude, longitude])"},
      {"longitude out of range", [](ScenarioSpec& s) { s.road_nodes[2].pos.lon = 200; },
       "road node n2: longitude 200 is outside -180 to 180"},
      {"a nation of people", [](ScenarioSpec& s) { s.settlements[0].pop = 3'000'000; },
       "the number of people (settlements, building occupants, shelter staff) is 3000022; at most 2000000 can be "
       "simulated"},
      {"a staff without end", [](ScenarioSpec& s) { s.behavior.staff_ratio = 1e5; },
       "the number of people (settlements, building occupants, shelter staff) is 10000050; at most 2000000 can be "
       "simulated"},
      {"an army of teams",
       [](ScenarioSpec& s) {
         // Only the largest point of the curve is checked: 1e7 at hour 24 trips the 10000 cap even
         // though the curve starts at 1.
         s.rescue.teams = Curve{{{0, 1}, {24, 1e7}}};
       },
       "the largest value of rescue.teams is 10000000; at most 10000 can be simulated"},
      {"local teams", [](ScenarioSpec& s) { s.rescue.local_teams = 4'000'000'000; },
       "rescue.local_teams is 4000000000; at most 10000 can be simulated"},
      {"trucks",
       [](ScenarioSpec& s) {
         s.supply.trucks = Curve{{{0, 20000}}};
       },
       "the largest value of supply.trucks is 20000; at most 10000 can be simulated"},
      {"liaisons", [](ScenarioSpec& s) { s.supply.liaisons_per_zone = 5000; },
       "supply.liaisons_per_zone is 5000; at most 1000 can be simulated"},
      {"a default scale beyond memory", [](ScenarioSpec& s) { s.defaults.population_scale = 1e9; },
       "defaults.population_scale must be between 0 and 4, not 1000000000"},
      {"a default range beyond the grid", [](ScenarioSpec& s) { s.defaults.mesh_range_m = -40; },
       "defaults.mesh_range_m must be between 0 and 1000, not -40"},
  };
  // Each case gets a fresh hamlet, so one spoiled field never leaks into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioSpec spec = hamlet();
    c.spoil(spec);
    // Exactly one message is expected: an infinite duration, for example, must not also be
    // reported as too many ticks.
    EXPECT_EQ(scenario_errors(spec), Errors{c.error});
    // Sim::create must fail with the same text, so its first error matches the checker's wording.
    EXPECT_EQ(Sim::create(spec, {}).error(), c.error);
  }
}

TEST(ScenarioErrors, AcceptsTheLimitsThemselvesAndEveryBuiltInScenario) {
  ScenarioSpec spec = hamlet();
  // Each bound is inclusive: the largest radius, responder count and liaison count, and the corner
  // origin -90, 180, all pass.
  spec.towers.radius_m = kMaxRadiusM;
  spec.rescue.teams = Curve{{{0, kMaxResponders}}};
  spec.supply.liaisons_per_zone = static_cast<std::uint32_t>(kMaxLiaisonsPerZone);
  spec.origin = {-90, 180};
  spec.dt_schedule = {};  // one-minute ticks throughout
  // A zero-hour run is allowed as the lower bound of duration_h.
  spec.duration_h = 0;
  EXPECT_EQ(scenario_errors(spec), Errors{});
  // The shortest and the longest tick over the longest run.
  spec.duration_h = kMaxDurationH;
  // The longest tick runs from hour 0 and the shortest only over the final hour, so both extremes
  // are checked while the tick count stays under its cap.
  spec.dt_schedule = {{0, kMaxTickMin}, {kMaxDurationH - 1, kMinTickMin}};
  EXPECT_EQ(scenario_errors(spec), Errors{});
  // 960,000 half-minute ticks, just under the most a run may take.
  spec.duration_h = 8000;
  spec.dt_schedule = {{0, 0.5}};
  EXPECT_EQ(scenario_errors(spec), Errors{});

  // Every built-in scenario must pass the same check, so a catalogue edit that goes past a limit
  // fails here.
  for (const ScenarioSpec& builtin : builtin_scenarios()) EXPECT_EQ(scenario_errors(builtin), Errors{}) << builtin.id;
}

}  // namespace
}  // namespace velka
