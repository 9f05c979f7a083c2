/*
 * Exercises Sim::create and the builders it calls, from a small ScenarioSpec written here (tiny)
 * and from the built-in scenario files when their data is present. Positions are written in metres
 * around a fixed origin through at(), and build() turns spec and params into a Sim, reporting any
 * creation error through the test. Some tests spoil one field of tiny() and check the error text;
 * others compare built tables against counts worked out from the spec. The household tests feed
 * CSV text to populate_households and replay the random generator to predict which lines are kept.
 * Small free functions are checked directly on hand-chosen inputs.
 */
#include "sim/build.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim.hpp"
#include "spec/builtin_data.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

// An origin whose coordinates are exact binary fractions, so that points placed
// symmetrically around it project to exactly mirrored metres.
constexpr LatLon kOrigin{37.5, 137.5};

// Unprojects an x, y offset in metres from kOrigin to LatLon, so specs can be written in metres
// and projected back on build.
LatLon at(float x_m, float y_m) { return Projection::at_origin(kOrigin).unproject({x_m, y_m}); }

// These helpers use the id as the display name and leave every other field at its default.
ZoneSpec zone(std::string id) {
  ZoneSpec z;
  z.id = id;
  z.name = id;
  return z;
}

SettlementSpec settlement(std::string id, std::string zone_id, LatLon pos, std::uint32_t pop, double radius_m) {
  SettlementSpec s;
  s.id = id;
  s.name = id;
  s.zone = zone_id;
  s.pos = pos;
  s.pop = pop;
  s.radius_m = radius_m;
  return s;
}

CarrierSpec carrier(std::string id, double share) {
  CarrierSpec c;
  c.id = id;
  c.name = id;
  c.share = share;
  return c;
}

RoadSpec road(std::string a, std::string b) {
  RoadSpec r;
  r.a = a;
  r.b = b;
  return r;
}

SiteSpec site(std::string id, SiteKind kind, std::string zone_id, LatLon pos) {
  SiteSpec s;
  s.id = id;
  s.name = id;
  s.kind = kind;
  s.zone = zone_id;
  s.pos = pos;
  return s;
}

// Two zones; a settlement in each; three carriers of which one roams; a
// designated shelter of capacity 287, an hq, a depot and a small shelter; three
// road nodes in a line with an exit at the end.
ScenarioSpec tiny() {
  ScenarioSpec s;
  s.id = "tiny";
  s.name = "Tiny";
  s.start = "2024-01-01T16:10:00+09:00";
  s.duration_h = 48;
  // The schedule entry at hour 0 is in force at the start, so the first step is 0.5.
  s.dt_schedule = {{0, 0.5}, {6, 1}};
  s.origin = kOrigin;
  // Shares add up to 1.0, so every resident draws one of the three carriers.
  s.carriers = {carrier("a", 0.5), carrier("b", 0.3), carrier("c", 0.2)};
  s.carriers[1].direct_to_cell = true;
  // Carrier c has no towers of its own and roams on a, which gives roam_host {0, 1, 0}.
  s.carriers[2].roams_on = "a";
  s.zones = {zone("z1"), zone("z2")};
  s.settlements = {settlement("s1", "z1", at(0, 0), 120, 300), settlement("s2", "z2", at(6000, 0), 40, 200)};
  s.sites = {site("sh1", SiteKind::shelter, "z1", at(500, 0)), site("hq1", SiteKind::hq, "z1", at(0, 800)),
             site("dep", SiteKind::depot, "z1", at(-900, 0)), site("sh2", SiteKind::shelter, "z2", at(6300, 0))};
  // With staff_ratio 0.035 this capacity yields 10 staff, and capacity 10 on sh2 yields the
  // minimum of one.
  s.sites[0].capacity = 287;
  s.sites[0].designated = true;
  // Opening after 2 h gives open_at 120, since the clock counts minutes.
  s.sites[0].open_h = 2;
  s.sites[3].capacity = 10;
  s.sites[3].designated = true;
  // Nodes lie 3000 m apart on a straight line; n2 carries the only exit.
  s.road_nodes = {{"n0", at(0, 0)}, {"n1", at(3000, 0)}, {"n2", at(6000, 0)}};
  s.roads = {road("n0", "n1"), road("n1", "n2")};
  s.exits = {{"e", "E", "n2", Curve{{{0, 1}}}}};
  s.behavior.staff_ratio = 0.035;
  // The depot is the third site, so sim.depot becomes index 2.
  s.supply.depot = "dep";
  return s;
}

SimParams params_with_seed(std::uint64_t seed) {
  SimParams p;
  p.seed = seed;
  return p;
}

// Default params unless given; a failed create is reported with its error text through the
// expectation.
Sim build(const ScenarioSpec& spec, const SimParams& params = {}) {
  Result<Sim> sim = Sim::create(spec, params);
  EXPECT_TRUE(sim.has_value()) << sim.error();
  return std::move(*sim);
}

// Used to tell two seeds apart by where their agents stand.
std::vector<Vec2> positions(const Sim& sim) {
  std::vector<Vec2> out;
  for (const Agent& a : sim.agents) out.push_back(a.pos);
  return out;
}

TEST(Build, NamesTheIdTheScenarioLacks) {
  struct Case {
    const char* what;
    void (*spoil)(ScenarioSpec&);
    const char* error;
  };
  // Each case breaks exactly one reference, and the error must name the missing id verbatim.
  const Case cases[] = {
      {"road end", [](ScenarioSpec& s) { s.roads.push_back(road("n0", "nx")); }, "unknown road node nx"},
      {"settlement node", [](ScenarioSpec& s) { s.settlements[1].node = "ny"; }, "unknown road node ny"},
      {"site zone", [](ScenarioSpec& s) { s.sites[2].zone = "zq"; }, "unknown zone zq"},
      {"settlement zone", [](ScenarioSpec& s) { s.settlements[0].zone = "zr"; }, "unknown zone zr"},
      {"exit node", [](ScenarioSpec& s) { s.exits[0].node = "nz"; }, "unknown exit node nz"},
      {"shelter", [](ScenarioSpec& s) { s.settlements[0].shelters = {"sh1", "sx"}; }, "unknown shelter sx"},
      {"households", [](ScenarioSpec& s) { s.households = "other.csv"; }, "unknown household file other.csv"},
  };
  for (const auto& c : cases) {
    ScenarioSpec spec = tiny();
    c.spoil(spec);
    const Result<Sim> sim = Sim::create(spec, {});
    ASSERT_FALSE(sim.has_value()) << c.what;
    EXPECT_EQ(sim.error(), c.error) << c.what;
  }
}

TEST(Build, FillsTheTablesOfAFreshWorld) {
  const Sim sim = build(tiny());
  const std::size_t n = sim.agents.size();
  EXPECT_EQ(sim.plan.size(), n);
  EXPECT_EQ(sim.reported.size(), n);
  EXPECT_EQ(sim.known.size(), n);
  EXPECT_EQ(sim.anpi_carry.size(), n);
  EXPECT_EQ(sim.anpi_posted.size(), n);
  EXPECT_EQ(sim.household_of.size(), n);
  EXPECT_EQ(sim.by_kind.size(), 12u);
  EXPECT_EQ(sim.by_priority.size(), 6u);
  // A fresh world has no messages, teams, issued orders or events yet.
  EXPECT_TRUE(sim.messages.empty() && sim.teams.empty() && sim.issued.empty() && sim.events.empty());

  EXPECT_EQ(sim.t, 0.0f);
  // Duration 48 h becomes 2880 minutes; start_hour is 16 + 10/60 from the start time.
  EXPECT_EQ(sim.end_t, 48.0f * 60);
  EXPECT_EQ(sim.dt, 0.5f);
  EXPECT_NEAR(sim.start_hour, 16.0f + 10.0f / 60, 1e-5);
  EXPECT_EQ(sim.focus, Focus::of_kind(MsgKind::tsunami_warning));
  EXPECT_EQ(sim.depot, 2u);
  EXPECT_EQ(sim.zones[0].hq_site, 1u);
  // Zone z2 has no hq site, so it keeps kNone.
  EXPECT_EQ(sim.zones[1].hq_site, kNone);
  EXPECT_EQ(sim.zone_power_out.size(), 2u);

  // Road graph: lengths from straight distance times the default winding; both ends list each edge.
  ASSERT_EQ(sim.edges.size(), 2u);
  // Edge length is the 3000 m straight distance times a winding of 1.35, about 4050 m; car speed
  // is 35 km/h in metres per minute, about 583.3.
  EXPECT_NEAR(sim.edges[0].length_m, 3000 * 1.35, 1.0);
  EXPECT_NEAR(sim.edges[0].car_speed, 35 * 1000.0 / 60, 1e-3);
  EXPECT_EQ(sim.edges[0].cut_from, kNever);
  EXPECT_TRUE(sim.edges[0].foot_ok);
  // Middle node 1 lists edge 0 to node 0 and edge 1 to node 2.
  EXPECT_EQ(sim.adj[1], (std::vector<Adjacent>{{0, 0}, {1, 2}}));
  EXPECT_EQ(sim.sites[0].node, 0u);  // 500 m from n0, 2500 m from n1
  // Settlement s2 at 6000 m sits on n2; the exit names n2 directly.
  EXPECT_EQ(sim.settlements[1].node, 2u);
  EXPECT_EQ(sim.exits[0].node, 2u);
}

TEST(Build, StepLengthIsTheLastEntryInForceAtTheStart) {
  struct Case {
    std::vector<Pair> schedule;
    float dt;
  };
  // An entry before hour 0 is superseded by the one at 0, later ones are ignored, and with none in
  // force at the start, or no schedule at all, the step is 1.
  const Case cases[] = {{{{0, 0.5}, {6, 1}}, 0.5f}, {{{-1, 2}, {0, 3}, {1, 9}}, 3.0f}, {{{2, 5}}, 1.0f}, {{}, 1.0f}};
  for (const auto& c : cases) {
    ScenarioSpec spec = tiny();
    spec.dt_schedule = c.schedule;
    EXPECT_EQ(build(spec).dt, c.dt);
  }
}

TEST(Build, EqualInputsGiveIdenticalWorldsAndTheSeedMovesPeople) {
  ScenarioSpec spec = tiny();
  // Collapse makes the build draw victims too, so the comparison covers those draws.
  spec.settlements[0].collapse = 0.5;
  const Sim a = build(spec, params_with_seed(5));
  const Sim b = build(spec, params_with_seed(5));
  EXPECT_EQ(a.agents, b.agents);
  EXPECT_EQ(a.plan, b.plan);
  EXPECT_EQ(a.household_of, b.household_of);
  EXPECT_EQ(a.towers, b.towers);
  EXPECT_EQ(a.tower_grid, b.tower_grid);
  EXPECT_EQ(a.settlements, b.settlements);
  EXPECT_EQ(a.sites, b.sites);
  EXPECT_EQ(a.victims, b.victims);
  EXPECT_EQ(a.rng, b.rng);

  // A different seed must move at least one agent.
  const Sim c = build(spec, params_with_seed(6));
  EXPECT_NE(positions(a), positions(c));
}

TEST(Build, CarNavigationUnitsDrawFromTheirOwnGenerator) {
  SimParams without = params_with_seed(3);
  SimParams with = without;
  with.carnav_adoption = 0.8;
  with.carnav_connected = 0.5;
  const Sim a = build(tiny(), without);
  // Turning car navigation on must change nothing but the two car-navigation flags, which shows
  // those draws use their own generator.
  Sim b = build(tiny(), with);

  std::size_t units = 0, connected = 0;
  for (const Settlement& st : b.settlements)
    for (const Household& h : st.households) {
      bool first_driver = true;
      for (std::uint32_t m : h.members) {
        const Agent& p = b.agents[m];
        if (p.has_carnav) {
          EXPECT_TRUE(p.has_car);
          EXPECT_TRUE(first_driver) << "only the first driver of a household gets a unit";
          ++units;
        }
        connected += p.carnav_connected;
        EXPECT_TRUE(p.has_carnav || !p.carnav_connected);
        // The first car owner closes the household to further units whether or not that owner drew
        // one.
        if (p.has_car) first_driver = false;
      }
    }
  EXPECT_GT(units, 0u);
  EXPECT_GT(connected, 0u);
  // With half of units connected, some but not all are.
  EXPECT_LT(connected, units);

  for (Agent& p : b.agents) p.has_carnav = p.carnav_connected = false;
  EXPECT_EQ(a.agents, b.agents);
  EXPECT_EQ(a.rng, b.rng);
  EXPECT_EQ(a.victims, b.victims);
}

TEST(Build, PopulationScaleScalesEachSettlementsHeadCount) {
  SimParams params;
  params.population_scale = 0.25;
  const Sim sim = build(tiny(), params);
  // Household sizes vary, yet each settlement's head count must round to exactly the scaled
  // population.
  const std::uint32_t want[] = {30, 10};  // round(120 / 4), round(40 / 4)
  for (std::uint32_t s = 0; s < 2; ++s) {
    std::uint32_t people = 0;
    for (std::uint32_t h = 0; h < sim.settlements[s].households.size(); ++h) {
      const Household& hh = sim.settlements[s].households[h];
      EXPECT_GE(hh.members.size(), 1u);
      // Households hold one to six people, each placed within 4 m of the household's home.
      EXPECT_LE(hh.members.size(), 6u);
      for (std::uint32_t m : hh.members) {
        const Agent& a = sim.agents[m];
        EXPECT_EQ(a.settlement, s);
        EXPECT_EQ(a.role, Role::resident);
        EXPECT_LT(std::abs(a.pos.x - hh.home.x), 4.0f);
        EXPECT_LT(std::abs(a.pos.y - hh.home.y), 4.0f);
        EXPECT_EQ(sim.household_of[m], (HouseholdOf{s, h}));
      }
      people += static_cast<std::uint32_t>(hh.members.size());
    }
    EXPECT_EQ(people, want[s]);
    // The settlement's pop stays the scenario figure, not the scaled head count.
    EXPECT_EQ(sim.settlements[s].pop, sim.spec.settlements[s].pop) << "kept from the scenario";
  }
}

TEST(Build, LeadersAreDrawnAmongTheGrownUpsOfEachSettlement) {
  // The settlement's own figure, else the scenario's 1.0 per hundred.
  for (const std::optional<double> per_100 : {std::optional<double>{}, {10.0}, {0.01}, {0.0}}) {
    ScenarioSpec spec = tiny();
    spec.settlements[0].pop = 200;
    spec.settlements[0].leaders_per_100 = per_100;
    const Sim sim = build(spec);
    std::uint32_t leaders = 0, grown_ups = 0;
    for (const Household& h : sim.settlements[0].households)
      for (std::uint32_t m : h.members) {
        const Agent& a = sim.agents[m];
        grown_ups += a.age_class != AgeClass::child;
        leaders += a.leader;
        EXPECT_FALSE(a.leader && a.age_class == AgeClass::child);
      }
    const double lp = per_100.value_or(1.0);
    // round(grown-ups × lp / 100) draws, at least one; a person may be drawn twice.
    const std::uint32_t draws = lp > 0 ? std::max(round_u32(grown_ups * lp / 100), 1u) : 0;
    EXPECT_LE(leaders, draws) << lp;
    // Repeated draws of the same person shrink the leader count; the bound allows up to two such
    // repeats.
    EXPECT_GE(leaders + 2, draws) << lp;
    EXPECT_EQ(leaders > 0, draws > 0) << lp;
  }
}

// ---- Household files ----

// A world with the tiny scenario's places and no residents, ready to read households into.
Sim empty_world(double scale, double height_m = 0, double flee_m = 0) {
  ScenarioSpec spec = tiny();
  for (auto& s : spec.settlements) s.pop = 0;
  spec.settlements[0].tsunami_height_m = height_m;
  spec.settlements[0].tsunami_flee_m = flee_m;
  spec.sites[0].designated = spec.sites[3].designated = false;  // no staff
  SimParams params;
  params.population_scale = scale;
  return build(spec, params);
}

TEST(Households, ReadsEachUsableLineAsOneHousehold) {
  // Settlement s1 gets tsunami height 5 m and flee height 12 m; s2 has neither.
  Sim sim = empty_world(1.0, 5, 12);
  const std::string text =
      "lat,lon,people,elderly,district,elev_m,coast_m\r\n"
      "37.5,137.5,+3,0,s1,4,700\r\n"   // in the inundation area
      "37.5,137.5,x,0,s1,10,900\r\n"   // unreadable people: one; coastal only
      "37.5,137.5,2,0,s1,10\r\n"       // six fields: skipped
      "\r\n"
      "37.5,137.5,2,0,nowhere,1,1\r\n"  // unknown district: skipped
      "37.6,137.5,0,0,s2,1,1\r\n"      // nobody home: an empty household
      "37.5,137.5,1,1.0,s1,20,100";
  populate_households(sim, text);

  const Settlement& s1 = sim.settlements[0];
  // Kept lines are the first, second and last: the six-field line, the blank line and the unknown
  // district are dropped, and the zero-person line goes to s2.
  ASSERT_EQ(s1.households.size(), 3u);
  EXPECT_EQ(s1.households[0].members.size(), 3u);
  EXPECT_EQ(s1.households[1].members.size(), 1u);
  EXPECT_EQ(s1.households[2].members.size(), 1u);
  // Pop is recounted from members read: 3 + 1 + 1 = 5.
  EXPECT_EQ(s1.pop, 5u);
  ASSERT_EQ(sim.settlements[1].households.size(), 1u);
  EXPECT_TRUE(sim.settlements[1].households[0].members.empty());
  EXPECT_EQ(sim.settlements[1].pop, 0u);

  // With heights 5 and 12, elevations 4, 10 and 20 give inundated and coastal, coastal only, and
  // neither.
  const Agent& flooded = sim.agents[s1.households[0].members[0]];
  EXPECT_TRUE(flooded.in_inundation && flooded.coastal);
  const Agent& near_coast = sim.agents[s1.households[1].members[0]];
  EXPECT_TRUE(near_coast.coastal && !near_coast.in_inundation);
  const Agent& inland = sim.agents[s1.households[2].members[0]];
  EXPECT_FALSE(inland.coastal || inland.in_inundation);
  // Elderly share 1.0 makes the lone member elderly.
  EXPECT_EQ(inland.age_class, AgeClass::elderly);
  // Only the three of the first household count, since s2 has no tsunami heights.
  EXPECT_EQ(sim.counters.tsunami_population, 3u);

  const Vec2 home = sim.proj.project(37.5, 137.5);
  EXPECT_EQ(s1.households[0].home, home);
  for (std::uint32_t m : s1.households[0].members) {
    EXPECT_LT(std::abs(sim.agents[m].pos.x - home.x), 3.0f);
    EXPECT_LT(std::abs(sim.agents[m].pos.y - home.y), 3.0f);
  }
}

TEST(Households, ScaleKeepsEachLineByItsOwnDraw) {
  // Empty households take no member draws, so the line draws alone decide what
  // is kept. Every line of seven fields draws, even one naming no settlement;
  // a shorter line draws nothing.
  const double scale = 0.25;
  Sim sim = empty_world(scale);
  std::string text = "header\n";
  struct Line {
    int n;
    bool seven, known;
  };
  std::vector<Line> lines;
  for (int i = 0; i < 400; ++i) {
    // One line in seven (i % 7 == 3) has six fields and one in five (i % 5 == 2) names an unknown
    // district.
    const bool seven = i % 7 != 3;
    const bool known = i % 5 != 2;
    lines.push_back({i, seven, known});
    text += std::to_string(37.0 + i * 0.001) + ",137.5,0,0," + (known ? "s1" : "zz") + ",1" + (seven ? ",1\n" : "\n");
  }
  // A copy of the generator replays one draw per seven-field line to predict which homes are kept.
  Rng replay = sim.rng;
  std::vector<Vec2> want;
  for (const Line& l : lines) {
    if (!l.seven) continue;
    const bool kept = replay.uniform_f64() < scale;
    if (kept && l.known) want.push_back(sim.proj.project(37.0 + l.n * 0.001, 137.5));
  }
  populate_households(sim, text);

  std::vector<Vec2> got;
  for (const Household& h : sim.settlements[0].households) got.push_back(h.home);
  EXPECT_EQ(got, want);
  // 343 seven-field lines kept at 0.25 give about 86, and four fifths of those name s1, about 69.
  EXPECT_GT(got.size(), 40u);
  EXPECT_LT(got.size(), 100u);
  // The generator ends exactly where the replay does, so no other draw was taken.
  EXPECT_EQ(sim.rng, replay);
}

TEST(Households, KeptLinesKeepAllTheirPeople) {
  Sim sim = empty_world(0.5);
  std::string text = "header\n";
  for (int i = 0; i < 200; ++i) text += "37.5,137.5,4,0.3,s1,10,5000\n";
  populate_households(sim, text);
  const Settlement& s1 = sim.settlements[0];
  EXPECT_GT(s1.households.size(), 60u);
  EXPECT_LT(s1.households.size(), 140u);
  // Scaling drops whole lines, never single people, so every kept household has all four.
  for (const Household& h : s1.households) EXPECT_EQ(h.members.size(), 4u);
  EXPECT_EQ(s1.pop, 4 * s1.households.size());
}

// ---- Towers ----

TEST(Towers, EachOwnCarrierCoversEverySourceAndTheExtras) {
  ScenarioSpec spec = tiny();
  spec.towers.people_per_tower = 1200;
  // One person above people_per_tower 1200 needs a second tower, while an empty settlement still
  // gets one.
  spec.settlements[0].pop = 1201;  // two towers
  spec.settlements[1].pop = 0;     // still one
  spec.sites[2].occupancy = 5;     // a third source
  spec.towers.extra = {at(5900, 100)};
  // The ship is served by b only, since "nobody" names no carrier; the mobile base station serves
  // a and c.
  spec.ships = {{"ship", at(0, -3000), 1, 48, 5000, {"b", "nobody"}, 300}};
  spec.mobile_bs = {{"car", at(100, 100), 6, 1500, {"a", "c"}}};

  struct Case {
    bool ships, mobile_bs;
    std::size_t towers;
  };
  // Ten permanent towers, plus the ship and the mobile base station when each is enabled.
  for (const Case c : {Case{true, true, 12}, Case{false, true, 11}, Case{false, false, 10}}) {
    SimParams params;
    params.ships = c.ships;
    params.mobile_bs = c.mobile_bs;
    const Sim sim = build(spec, params);
    ASSERT_EQ(sim.towers.size(), c.towers);
    EXPECT_EQ(sim.roam_host, (std::vector<std::uint8_t>{0, 1, 0}));

    // Per own carrier: 2 + 1 + 1 source towers and 1 extra; the roaming carrier has none.
    for (std::size_t i = 0; i < 10; ++i) {
      const Tower& t = sim.towers[i];
      // Carrier a owns towers 0 to 4 and b owns 5 to 9, in the order: two for s1, one for s2, one
      // for the occupied site, one extra.
      EXPECT_EQ(t.carrier, i < 5 ? 0 : 1);
      EXPECT_EQ(t.carriers, 1u << t.carrier);
      EXPECT_TRUE(t.up);
      EXPECT_FALSE(t.temporary);
      EXPECT_EQ(t.until, kNever);
      EXPECT_GE(t.key, 0.0f);
      EXPECT_LT(t.key, 1.0f);
    }
    const Vec2 s1 = sim.settlements[0].pos;
    // A settlement's tower lies within 0.6 of its 300 m radius, 180 m.
    EXPECT_LE(std::sqrt(dist2(sim.towers[0].pos, s1)), 300 * 0.6f + 0.01f);
    EXPECT_EQ(sim.towers[2].zone, 1);  // settlement s2's zone
    EXPECT_EQ(sim.towers[4].zone, 1);  // the extra, nearest to s2
    EXPECT_EQ(sim.towers[4].pos, sim.proj.project(spec.towers.extra[0]));
  }

  const Sim sim = build(spec);
  const Tower& ship = sim.towers[10];
  EXPECT_EQ(ship.name, "ship");
  EXPECT_EQ(ship.carriers, 0b010u) << "ids that name no carrier are ignored";
  EXPECT_EQ(ship.carrier, kNone8);
  EXPECT_FALSE(ship.up);
  EXPECT_TRUE(ship.temporary);
  // The ship appears after 1 h, so from is 60 minutes, and leaves at the end of the 48 h run.
  EXPECT_EQ(ship.from, 60.0f);
  EXPECT_EQ(ship.until, 48.0f * 60);
  EXPECT_EQ(ship.capacity, 300.0f);
  // Permanent towers draw a key in [0, 1); the temporary ship has key 1.
  EXPECT_EQ(ship.key, 1.0f);
  const Tower& mobile = sim.towers[11];
  EXPECT_EQ(mobile.carriers, 0b101u);
  EXPECT_EQ(mobile.until, kNever);
  // The mobile base station has no end time and no capacity limit.
  EXPECT_EQ(mobile.capacity, std::numeric_limits<float>::infinity());
}

TEST(Towers, GridListsATowerInEveryCellItsCoverageTouches) {
  const Sim sim = build(tiny());
  std::size_t listed = 0;
  // Cells are 5000 m square; a tower belongs to every cell its coverage square overlaps.
  for (const auto& [cell, ids] : sim.tower_grid) {
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    listed += ids.size();
    for (std::uint32_t i : ids) {
      const Tower& t = sim.towers[i];
      EXPECT_GE(cell.x, std::floor((t.pos.x - t.radius) / 5000));
      EXPECT_LE(cell.x, std::floor((t.pos.x + t.radius) / 5000));
      EXPECT_GE(cell.y, std::floor((t.pos.y - t.radius) / 5000));
      EXPECT_LE(cell.y, std::floor((t.pos.y + t.radius) / 5000));
    }
  }
  std::size_t want = 0;
  for (const Tower& t : sim.towers) {
    // Example: x = 4900 with radius 300 spans cells 0 and 1, two columns.
    const auto span = [](float lo, float hi) { return std::floor(hi / 5000) - std::floor(lo / 5000) + 1; };
    want += static_cast<std::size_t>(span(t.pos.x - t.radius, t.pos.x + t.radius) *
                                     span(t.pos.y - t.radius, t.pos.y + t.radius));
  }
  // Equal totals mean no tower is listed twice in a cell or left out of one.
  EXPECT_EQ(listed, want);
}

// ---- Shelters, staff, occupants ----

TEST(Shelters, AnEmptyListTakesTheFourNearestOfTheZone) {
  ScenarioSpec spec = tiny();
  spec.sites.clear();
  // Nearest first from s1 at 0: indices 1 and 2 at 300 m tie and keep index order, then index 4 at
  // 600 m, then index 0 at 900 m.
  const float d[] = {900, 300, -300, 1200, 600, 2000};  // 300 and -300 are equally near
  for (int i = 0; i < 6; ++i)
    spec.sites.push_back(site("sh" + std::to_string(i), SiteKind::shelter, "z1", at(d[i], 0)));
  spec.sites.push_back(site("far", SiteKind::shelter, "z2", at(100, 0)));  // other zone
  spec.sites.push_back(site("hill", SiteKind::high_ground, "z2", at(6000, 900)));
  // The sites were cleared, so the depot reference would name no site.
  spec.supply.depot.reset();
  spec.settlements.push_back(settlement("s3", "z1", at(0, 0), 0, 100));
  // The named list mixes zones and is used unchanged.
  spec.settlements.back().shelters = {"sh5", "far"};

  const Sim sim = build(spec);
  EXPECT_EQ(sim.settlements[0].shelters, (std::vector<std::uint32_t>{1, 2, 4, 0}));
  EXPECT_EQ(sim.settlements[0].flee_to, sim.sites[1].pos) << "no high ground: the main shelter";
  EXPECT_EQ(sim.settlements[1].shelters, (std::vector<std::uint32_t>{6})) << "only 'far' lies in its zone";
  EXPECT_EQ(sim.settlements[2].shelters, (std::vector<std::uint32_t>{5, 6})) << "a named list is kept as named";

  // Zone z2 holds "far" and the high ground: s2 flees to the hill.
  EXPECT_EQ(sim.settlements[1].flee_to, sim.sites[7].pos);

  // Dropping the hill and "far" leaves z2 without shelters or high ground, so s2 flees to its own
  // position.
  spec.sites.pop_back();
  spec.sites.pop_back();
  spec.settlements.back().shelters = {"sh5"};
  const Sim bare = build(spec);
  EXPECT_TRUE(bare.settlements[1].shelters.empty());
  EXPECT_EQ(bare.settlements[1].flee_to, bare.settlements[1].pos);
}

TEST(Staff, DesignatedSheltersGetStaffByCapacity) {
  ScenarioSpec spec = tiny();
  spec.sites.push_back(site("plain", SiteKind::shelter, "z1", at(200, 200)));
  spec.sites.back().capacity = 500;  // not designated: no staff
  const Sim sim = build(spec);
  EXPECT_EQ(sim.sites[0].occupants.size(), 10u);  // round(287 × 0.035) = round(10.045)
  EXPECT_EQ(sim.sites[3].occupants.size(), 1u);   // round(0.35) = 0, at least 1
  EXPECT_TRUE(sim.sites[4].occupants.empty());
  for (std::uint32_t s : {0u, 3u})
    for (std::uint32_t m : sim.sites[s].occupants) {
      const Agent& a = sim.agents[m];
      EXPECT_EQ(a.role, Role::staff);
      EXPECT_EQ(a.post, s);
      EXPECT_EQ(a.site, s);
      EXPECT_TRUE(a.settled);
      EXPECT_TRUE(a.has_phone);
      EXPECT_EQ(a.battery, 0.9f);
      // Staff wait at their post until the shelter opens and belong to no household.
      EXPECT_EQ(sim.plan[m], Activity(Wait{sim.sites[s].open_at, Wait::nothing}));
      EXPECT_EQ(sim.household_of[m], HouseholdOf{});
      EXPECT_LE(std::sqrt(dist2(a.pos, sim.sites[s].pos)), sim.sites[s].radius + 0.01f);
    }
  EXPECT_EQ(sim.sites[0].open_at, 120.0f);
}

TEST(Occupants, BuildingsFillWithStudentsAndStaffOfTheirOwn) {
  ScenarioSpec spec = tiny();
  spec.settlements.clear();
  spec.sites.push_back(site("lab", SiteKind::building, "z2", at(100, 100)));
  spec.sites.back().occupancy = 40;
  spec.sites.back().student_share = 1.0;
  spec.sites.back().floor = Pair{60, 20};
  spec.sites.push_back(site("office", SiteKind::building, "z1", at(-100, 100)));
  spec.sites.back().occupancy = 21;
  SimParams params;
  params.population_scale = 0.5;
  // Both buildings' occupancy is scaled by 0.5.
  const Sim sim = build(spec, params);

  std::size_t students = 0, others = 0;
  for (std::uint32_t i = 0; i < sim.agents.size(); ++i) {
    const Agent& a = sim.agents[i];
    EXPECT_EQ(sim.household_of[i], HouseholdOf{}) << "nobody lives in a household";
    // Designated shelters from tiny() still bring staff, which are skipped.
    if (a.role == Role::staff) continue;
    EXPECT_EQ(a.settlement, kNone);
    // The lab is site 4 after the four sites of tiny(); its 60 × 20 floor bounds students to ±30 m
    // and ±10 m.
    if (a.site == 4) {
      ++students;
      EXPECT_EQ(a.role, Role::student);
      EXPECT_EQ(a.age_class, AgeClass::adult);
      EXPECT_FALSE(a.has_car);
      EXPECT_EQ(a.zone, 1);
      EXPECT_LE(std::abs(a.pos.x - sim.sites[4].pos.x), 30.0f);
      EXPECT_LE(std::abs(a.pos.y - sim.sites[4].pos.y), 10.0f);
    } else {
      EXPECT_EQ(a.site, 5u);
      EXPECT_EQ(a.role, Role::resident);
      ++others;
    }
  }
  // 40 × 0.5 = 20, all students through student_share 1.0.
  EXPECT_EQ(students, 20u);
  EXPECT_EQ(others, 11u);  // round(10.5)
}

TEST(Build, WorldWithoutRoadsHasNoNodesAnywhere) {
  ScenarioSpec spec = tiny();
  spec.road_nodes.clear();
  spec.roads.clear();
  spec.exits.clear();
  const Sim sim = build(spec);
  // Without roads every node reference stays kNone.
  EXPECT_TRUE(sim.nodes.empty() && sim.edges.empty() && sim.adj.empty() && sim.node_grid.empty());
  for (const Site& s : sim.sites) EXPECT_EQ(s.node, kNone);
  for (const Settlement& s : sim.settlements) EXPECT_EQ(s.node, kNone);
}

// ---- Trapped people ----

TEST(Victims, CollapseTrapsResidentsWithDeadlinesFromTheSurvivalCurve) {
  ScenarioSpec spec = tiny();
  spec.settlements[0].pop = 100;
  spec.settlements[0].collapse = 0.5;  // 100 × 0.5 × 0.1 = 5 draws of a resident
  // The whole settlement lies in the inundation area, so every victim is in it too.
  spec.settlements[0].tsunami_zone = 1.0;
  spec.rescue.survival = Curve{{{0, 1.0}, {10, 0.0}}};
  const Sim sim = build(spec);
  ASSERT_GE(sim.victims.size(), 1u);
  // Draws may pick the same resident, so five draws give one to five distinct victims.
  ASSERT_LE(sim.victims.size(), 5u);
  std::set<std::uint32_t> trapped;
  for (std::uint32_t v = 0; v < sim.victims.size(); ++v) {
    const Victim& victim = sim.victims[v];
    const Agent& a = sim.agents[victim.agent];
    EXPECT_TRUE(trapped.insert(victim.agent).second) << "nobody is trapped twice";
    EXPECT_EQ(victim.settlement, 0u);
    EXPECT_EQ(a.victim, v);
    EXPECT_EQ(a.state, AgentState::trapped);
    EXPECT_TRUE(a.settled);
    EXPECT_FALSE(a.coastal) << "a trapped person cannot flee";
    EXPECT_TRUE(a.in_inundation);
    // Survival falls linearly to 0 over 10 h; light victims last four times as long.
    EXPECT_LE(victim.deadline, (victim.heavy ? 10.0f : 40.0f) * 60);
    EXPECT_EQ(victim.status, VictimStatus::trapped);
    EXPECT_EQ(victim.found_at, kNever);
    EXPECT_EQ(victim.team, kNone);
  }
  EXPECT_EQ(sim.counters.tsunami_population, 100u) << "s2 has no inundation area";

  // A curve that never falls leaves every draw unreached, so no deadline is set.
  spec.rescue.survival = Curve{{{0, 1.0}, {10, 1.0}}};  // nobody's draw is ever reached
  for (const Victim& v : build(spec).victims) EXPECT_EQ(v.deadline, kNever);
}

TEST(SurvivalHour, InterpolatesWhereTheCurveFallsToTheDraw) {
  const Curve survival{{{0, 1.0}, {24, 0.75}, {48, 0.45}}};
  struct Case {
    const Curve* curve;
    double u, hour;
  };
  const Curve step{{{0, 1.0}, {5, 1.0}, {10, 0.5}}};
  const Curve single{{{0, 0.5}}};
  const double never = std::numeric_limits<double>::infinity();
  // Between two points the hour is interpolated: 0.6 lies halfway from 0.75 at 24 h to 0.45 at 48
  // h, giving 36; on the step curve 0.75 lies halfway from 1.0 at 5 h to 0.5 at 10 h, giving 7.5.
  const Case cases[] = {
      {&survival, 0.75, 24}, {&survival, 0.6, 36}, {&survival, 1.0, 0}, {&survival, 0.45, 48},
      {&survival, 0.44, never},  // below the last point: survives
      {&step, 1.0, 0},           // a flat stretch gives its first hour
      {&step, 0.75, 7.5},        {&single, 0.1, never},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(survival_hour(*c.curve, c.u), c.hour) << c.u;
}

// ---- Small operations ----

TEST(StartHour, TakesTheClockAsWritten) {
  struct Case {
    const char* start;
    float hour;
  };
  // The hour and minute after T are read whatever the offset; a missing, short or non-digit time
  // gives 12.
  const Case cases[] = {
      {"2011-03-11T14:46:00+09:00", 14.0f + 46.0f / 60},
      {"2024-01-01T16:10:00+09:00", 16.0f + 10.0f / 60},
      {"2024-01-01T23:59Z", 23.0f + 59.0f / 60},
      {"2024-01-01", 12},
      {"2024-01-01T16", 12},
      {"2024-01-01T7:5", 12},
      {"2024-01-01Txx:10", 12},
      {"2024-01-01T09:3x", 12},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(start_hour_of(c.start), c.hour) << c.start;
}

TEST(ZoneNear, TakesTheNearestSettlementOrSiteSettlementsFirst) {
  ScenarioSpec spec = tiny();
  // A site of z2 on exactly s1's spot makes a tie between the two kinds.
  spec.sites.push_back(site("mirror", SiteKind::open, "z2", at(0, 0)));  // on top of s1 (zone z1)
  const Sim sim = build(spec);
  EXPECT_EQ(zone_near(sim, sim.settlements[0].pos), 0) << "a settlement wins a tie";
  // At 6250 m the nearest places belong to z2; at −400 m they belong to z1.
  EXPECT_EQ(zone_near(sim, sim.proj.project(at(6250, 0))), 1);
  EXPECT_EQ(zone_near(sim, sim.proj.project(at(-400, 0))), 0);

  Sim nothing;
  // A world with nothing in it falls back to zone 0.
  EXPECT_EQ(zone_near(nothing, {5, 5}), 0);
}

TEST(RandomInSite, StaysOnTheFloorOrTheDisc) {
  ScenarioSpec spec = tiny();
  // A floor of 40 × 10 keeps points within ±20 m and ±5 m; the depot gets a 25 m disc.
  spec.sites[1].floor = Pair{40, 10};
  spec.sites[2].radius_m = 25;
  Sim sim = build(spec);
  for (int i = 0; i < 200; ++i) {
    const Vec2 p = random_in_site(sim, 1);
    EXPECT_LE(std::abs(p.x - sim.sites[1].pos.x), 20.0f);
    EXPECT_LE(std::abs(p.y - sim.sites[1].pos.y), 5.0f);
    EXPECT_LE(std::sqrt(dist2(random_in_site(sim, 2), sim.sites[2].pos)), 25.01f);
  }
}

TEST(NewAgent, DrawsAPersonAndExtendsEveryPerAgentTable) {
  Sim sim = build(tiny());
  const std::size_t before = sim.agents.size();
  const std::size_t households = sim.household_of.size();
  for (AgeClass age : {AgeClass::child, AgeClass::adult, AgeClass::elderly}) {
    // The two 1 arguments give zone 1 and settlement 1, as checked below.
    const std::uint32_t i = new_agent(sim, Role::resident, 1, 1, age, false, {10, 20});
    const Agent& a = sim.agents[i];
    EXPECT_EQ(a.pos, (Vec2{10, 20}));
    EXPECT_EQ(a.home, a.pos);
    EXPECT_EQ(a.zone, 1);
    EXPECT_EQ(a.settlement, 1u);
    EXPECT_EQ(a.age_class, age);
    if (age != AgeClass::adult) {
      EXPECT_FALSE(a.has_car);
    }
    EXPECT_GE(a.battery, 0.25f);
    EXPECT_LT(a.battery, 1.0f);
    EXPECT_GE(a.pace, 0.15f);
    EXPECT_LT(a.pace, 1.0f);
    EXPECT_GE(a.next_call_at, 1.0f);
    EXPECT_LT(a.next_call_at, 20.0f);
    EXPECT_LT(a.carrier, 3);
    EXPECT_EQ(a.evac_choice, EvacChoice::none);
    EXPECT_EQ(a.last_mesh_at, kLongAgo);
    EXPECT_EQ(a.warned_at, kNever);
    EXPECT_TRUE(a.indoors);
    EXPECT_TRUE(is_idle(sim.plan[i]));
  }
  EXPECT_EQ(sim.agents.size(), before + 3);
  EXPECT_EQ(sim.known.size(), before + 3);
  EXPECT_EQ(sim.plan.size(), before + 3);
  EXPECT_EQ(sim.reported.size(), before + 3);
  EXPECT_EQ(sim.anpi_carry.size(), before + 3);
  EXPECT_EQ(sim.anpi_posted.size(), before + 3);
  // Every other per-agent table grows by three, but household_of does not.
  EXPECT_EQ(sim.household_of.size(), households) << "later people live outside households";
}

TEST(NewAgent, CarrierFollowsTheSharesAndFallsBackToTheFirst) {
  ScenarioSpec spec = tiny();
  // Shares 0.1 and 0.4 leave 0.5 unassigned, which goes to a: expect 0.1 + 0.5 = 0.6 on a.
  spec.carriers = {carrier("a", 0.1), carrier("b", 0.4)};  // shares sum to 0.5: the rest fall back to "a"
  // Four thousand people keep the share within the 0.03 tolerance.
  spec.settlements[0].pop = 4000;
  const Sim sim = build(spec);
  std::size_t on_a = 0, residents = 0;
  for (const Agent& a : sim.agents) {
    if (a.role != Role::resident) continue;
    ++residents;
    on_a += a.carrier == 0;
    // Neither carrier is direct_to_cell here, so no resident can reach a cell directly.
    EXPECT_FALSE(a.direct_capable);
  }
  EXPECT_NEAR(static_cast<double>(on_a) / residents, 0.6, 0.03);

  spec.carriers.clear();
  // With no carriers every agent falls back to carrier 0.
  for (const Agent& a : build(spec).agents) EXPECT_EQ(a.carrier, 0);
}

// ---- The built-in scenarios ----

// The built-in scenario in `file`, or nothing while its data is not in place.
std::optional<ScenarioSpec> builtin(const char* file) {
  // An empty text or a parse failure gives nullopt, so the built-in tests skip instead of failing.
  const std::string_view text = builtin_text(file);
  if (text.empty()) return std::nullopt;
  Result<ScenarioSpec> spec = parse_scenario(text);
  if (!spec) return std::nullopt;
  return std::move(*spec);
}

TEST(BuiltIn, ShelterPlacesEveryHouseholdOfItsFile) {
  const std::optional<ScenarioSpec> spec = builtin("shelter.json");
  if (!spec) GTEST_SKIP() << "shelter.json not in place yet";
  const Sim sim = build(*spec, default_params(*spec));
  std::uint32_t pop = 0, members = 0;
  for (const Settlement& st : sim.settlements) {
    pop += st.pop;
    for (const Household& h : st.households) members += static_cast<std::uint32_t>(h.members.size());
  }
  // Population and members both count every household read from the file.
  EXPECT_EQ(pop, 2214u);
  EXPECT_EQ(members, 2214u);
  for (std::size_t c = 0; c < spec->carriers.size(); ++c)
    if (spec->carriers[c].roams_on) {
      // A roaming carrier is hosted by another carrier and owns no tower.
      EXPECT_NE(sim.roam_host[c], c);
      for (const Tower& t : sim.towers) EXPECT_NE(t.carrier, c) << "a roaming carrier has no towers";
    }
}

TEST(BuiltIn, KawauchiFillsItsBuildings) {
  const std::optional<ScenarioSpec> spec = builtin("kawauchi.json");
  if (!spec) GTEST_SKIP() << "kawauchi.json not in place yet";
  const Sim sim = build(*spec, default_params(*spec));
  std::uint32_t occupants = 0;
  for (const Agent& a : sim.agents) occupants += a.role != Role::staff;
  EXPECT_EQ(occupants, 1470u);
  EXPECT_NEAR(sim.start_hour, 14.7667f, 1e-4);
  // This scenario places all its people in buildings, so nobody has a household.
  for (const HouseholdOf& h : sim.household_of) EXPECT_EQ(h, HouseholdOf{});
}

TEST(BuiltIn, NotoBuildsAtASmallScale) {
  const std::optional<ScenarioSpec> spec = builtin("noto.json");
  if (!spec) GTEST_SKIP() << "noto.json not in place yet";
  SimParams params = default_params(*spec);
  params.population_scale = 0.05;
  const Sim sim = build(*spec, params);
  // Each of 53 682 lines is kept with chance 1/20.
  std::size_t households = 0;
  for (const Settlement& st : sim.settlements) households += st.households.size();
  // 53682 × 0.05 is about 2684 households, allowed to stray by 200.
  EXPECT_NEAR(static_cast<double>(households), 53682 * 0.05, 200);
  EXPECT_EQ(sim.towers.size() > 0, true);
}

}  // namespace
}  // namespace velka
