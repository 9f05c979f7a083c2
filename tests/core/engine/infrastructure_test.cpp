/*
 * Checks update_infra and has_power on the two-zone world that small_world builds. update_infra
 * runs first in each case. It fills zone_power_out from each zone's outage curve at sim.t, sets
 * each tower's up flag and rolls its load counters, posts road-reopening messages and refills each
 * zone's fire lines. has_power then reads the zone shares that update_infra left behind. Times are
 * in minutes and curve points are in hours. Towers and buildings compare a key, and homes compare
 * the agent's jitter, against the outage share of their zone.
 */
#include "engine/infrastructure.hpp"

#include <gtest/gtest.h>

#include "core/fixture/world.hpp"
#include "sim/sim.hpp"

// Cases name only the fields they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velka {
namespace {

using fixture::add_person;

// Used as a tower's until: with kNever the service window never closes, as the case at t = 1e6
// expects.
constexpr float kInf = kNever;

// Two zones (the second with an outage curve), one carrier, no people.
Sim small_world() {
  Sim sim;
  sim.spec.zones.resize(2);
  // The power outage share falls linearly from 0.8 at hour 0 to 0.2 at hour 10, so it is 0.5 at
  // hour 5. Zone 0 has no curve and reads as 0.
  sim.spec.zones[1].power_out = Curve{{{0, 0.8}, {10, 0.2}}};
  // A flat cell outage share of 0.9, which tower keys in zone 1 are compared against.
  sim.spec.zones[1].cell_out = Curve{{{0, 0.9}}};
  sim.spec.carriers.push_back({.id = "a", .outage_factor = 1.0});
  // Carrier b scales the share by 1.15: 0.9 × 1.15 = 1.035, capped at 1, so no key below 1 keeps a
  // tower up.
  sim.spec.carriers.push_back({.id = "b", .outage_factor = 1.15});
  // The runtime zones must match the spec's count, since the fire-line test checks every one of
  // them.
  sim.zones.resize(2);
  sim.dt = 1;
  return sim;
}

TEST(UpdateInfra, ZonePowerFollowsTheCurves) {
  Sim sim = small_world();
  sim.t = 300;  // hour 5: halfway down the second zone's curve
  update_infra(sim);
  ASSERT_EQ(sim.zone_power_out.size(), 2u);
  EXPECT_EQ(sim.zone_power_out[0], 0.0f);  // no curve: full power
  EXPECT_FLOAT_EQ(sim.zone_power_out[1], 0.5f);
}

TEST(UpdateInfra, TowersFollowKeysAndServiceWindows) {
  struct Case {
    const char* name;
    Tower tower;
    float t;
    bool up;
  };
  // The service window is half-open, [from, until): 6839.5 is down, 6840 and 14399 are up, and
  // 14400 is down again.
  const Tower ship{.zone = 1, .from = 6840, .until = 14400, .temporary = true};
  // A tower stays up while its key is not below the carrier-scaled share, so 0.9 is up and 0.89 is
  // down. A zone index the scenario lacks (7) counts as having no outage.
  const Case cases[] = {
      {"ship before its window", ship, 6839.5f, false},
      {"ship at its start", ship, 6840, true},
      {"ship at its last tick", ship, 14399, true},
      {"ship at its end", ship, 14400, false},
      {"mobile station serving until the end", {.zone = 1, .from = 60, .until = kInf, .temporary = true}, 1e6f, true},
      {"key above the outage share", {.zone = 1, .carrier = 0, .key = 0.95f}, 0, true},
      {"key equal to the outage share", {.zone = 1, .carrier = 0, .key = 0.9f}, 0, true},
      {"key below the outage share", {.zone = 1, .carrier = 0, .key = 0.89f}, 0, false},
      {"carrier factor capped at 1: all down", {.zone = 1, .carrier = 1, .key = 0.9999f}, 0, false},
      {"zone without outage", {.zone = 0, .carrier = 1, .key = 0.0f}, 0, true},
      {"zone the scenario lacks", {.zone = 7, .carrier = 0, .key = 0.0f}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = small_world();
    sim.towers.push_back(c.tower);
    // Each tower starts in the opposite state, which proves that update_infra sets up rather than
    // leaving it as it was.
    sim.towers[0].up = !c.up;
    sim.towers[0].load = 12;
    sim.towers[0].prev_load = 5;
    sim.t = c.t;
    update_infra(sim);
    EXPECT_EQ(sim.towers[0].up, c.up);
    // Every tick moves load into prev_load and zeroes load, whether the tower ends up or down.
    EXPECT_EQ(sim.towers[0].prev_load, 12u);
    EXPECT_EQ(sim.towers[0].load, 0u);
  }
}

TEST(UpdateInfra, ReopenedRoadGetsOneOpenMessageKnownEverywhere) {
  Sim sim = small_world();
  sim.settlements.push_back({.zone = 0, .pos = {0, 0}});
  sim.settlements.push_back({.zone = 1, .pos = {1000, 0}});
  sim.nodes = {{800, 0}, {1000, 200}, {0, 0}};
  // 106 hours in minutes, that is 6360.
  const float cut_until = 106 * 60.0f;
  sim.edges.push_back({.name = "", .a = 0, .b = 1, .cut_from = 0, .cut_until = cut_until});
  sim.edges.push_back({.name = "国道249号", .a = 2, .b = 0, .cut_from = 0, .cut_until = cut_until});
  sim.edges.push_back({.name = "never cut", .a = 0, .b = 2});

  // Half a minute before cut_until nothing is posted, so a road reopens only once t reaches
  // cut_until.
  sim.t = 6359.5f;
  update_infra(sim);
  EXPECT_TRUE(sim.messages.empty());

  sim.t = 6360;
  update_infra(sim);
  ASSERT_EQ(sim.messages.size(), 2u);
  const Message& unnamed = sim.messages[0];
  EXPECT_EQ(unnamed.kind, MsgKind::road_open);
  EXPECT_EQ(unnamed.text, "道路 通行可能");
  EXPECT_EQ(unnamed.edge, 0u);
  // The message sits at the edge's midpoint: nodes (800,0) and (1000,200) give (900,100).
  EXPECT_EQ(unnamed.pos, (Vec2{900, 100}));
  EXPECT_EQ(unnamed.zone, 1);  // nearest settlement to the midpoint
  // An empty edge name falls back to a fixed word before the shared suffix; a set name takes that
  // word's place.
  EXPECT_EQ(sim.messages[1].text, "国道249号 通行可能");
  // Edge 1 runs from (0,0) to (800,0). Its midpoint (400,0) is 400 m from settlement 0 and 600 m
  // from settlement 1.
  EXPECT_EQ(sim.messages[1].zone, 0);
  EXPECT_EQ(sim.edges[0].open_msg, 0u);
  EXPECT_EQ(sim.edges[1].open_msg, 1u);
  // An edge that was never cut gets no message and keeps kNone.
  EXPECT_EQ(sim.edges[2].open_msg, kNone);
  for (std::uint32_t m : {0u, 1u}) {
    EXPECT_TRUE(sim.ops_known.contains(m));
    EXPECT_TRUE(sim.internet.contains(m));
    EXPECT_TRUE(sim.zones[0].known.contains(m));
    EXPECT_TRUE(sim.zones[1].known.contains(m));
    EXPECT_EQ(sim.messages[m].hq_at, 6360.0f);
    EXPECT_EQ(sim.messages[m].ops_at, 6360.0f);
    EXPECT_EQ(sim.messages[m].internet_at, 6360.0f);
  }

  // A later tick posts nothing new, because open_msg already holds the message; each reopening is
  // announced once.
  sim.t = 7000;
  update_infra(sim);
  EXPECT_EQ(sim.messages.size(), 2u);
}

TEST(UpdateInfra, EmergencyLinesRefillUpToAnHoursWorth) {
  const struct {
    const char* name;
    double scale;
    float dt;
    int ticks;
    double lines;
  } cases[] = {
      {"five minutes gain half a line", 1.0, 5, 1, 0.5},
      {"capped at the hourly rate", 1.0, 5, 20, 6.0},
      {"a tiny population keeps 5% of the lines", 0.01, 60, 3, 0.3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = small_world();
    // At 6 lines per hour, a 5-minute tick adds 6 × 5/60 = 0.5. Twenty ticks would give 10, but
    // the total stops at 6.
    sim.spec.congestion.fire_lines_per_h = 6;
    // With scale 0.01 the expected 0.3 after three hour-long ticks is 6 × 0.05, the hourly cap
    // with the scale counted as at least 5%.
    sim.params.population_scale = c.scale;
    sim.dt = c.dt;
    for (int i = 0; i < c.ticks; ++i) update_infra(sim);
    for (const Zone& z : sim.zones) EXPECT_DOUBLE_EQ(z.fire_lines, c.lines);
  }
}

TEST(HasPower, HomesSitesAndTheOffMap) {
  struct Case {
    const char* name;
    Agent agent;
    bool moving;
    float t;
    bool power;
  };
  // Zone 1 at t = 0 has 80% of homes without power.
  const Agent home{.pos = {10, 10}, .zone = 1, .jitter = 0.85f, .home = {10, 10}};
  Agent at_25m = home;
  at_25m.pos = {35, 10};
  at_25m.zone = 0;  // even with full power in the zone
  // The home case's jitter of 0.85 is above zone 1's 0.8 share; dark_home's 0.5 is below it.
  Agent dark_home = home;
  dark_home.jitter = 0.5f;
  Agent gone = dark_home;
  // Once exit is set, a person who has left the map counts as powered, even with a dark home's
  // jitter.
  gone.exit = 0;
  Agent in_shelter = dark_home;
  in_shelter.site = 0;
  Agent in_building = dark_home;
  in_building.site = 1;  // key 0.25 at x = -1250
  Agent in_lit_building = in_building;
  in_lit_building.zone = 0;
  const Case cases[] = {
      {"at home above the outage share", home, false, 0, true},
      {"at home below the outage share", dark_home, false, 0, false},
      {"moving past home", home, true, 0, false},
      {"25 m from home", at_25m, false, 0, false},
      {"left the area", gone, false, 0, true},
      {"shelter before its power returns", in_shelter, false, 0, false},
      {"shelter after its power returns", in_shelter, false, 120, true},
      {"building above its key", in_building, false, 0, false},
      {"building in a zone with power", in_lit_building, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = small_world();
    sim.t = c.t;
    // The shelter's power returns at minute 120; the cases check t = 0 and t = 120, the second of
    // which already counts as restored.
    sim.sites.push_back({.kind = SiteKind::shelter, .power_at = 120});
    sim.sites.push_back({.kind = SiteKind::building, .pos = {-1250, 0}});
    // update_infra must run before has_power, so that zone_power_out holds the shares at c.t.
    update_infra(sim);
    const std::uint32_t i = add_person(sim, c.agent);
    // Any Plan in the slot marks the person as moving, and a moving person counts as unpowered
    // even when at home.
    if (c.moving) sim.plan.set(i, Plan{});
    EXPECT_EQ(has_power(sim, i), c.power);
  }
}

TEST(HasPower, BuildingKeyAgainstTheOutageShare) {
  Sim sim = small_world();
  sim.sites.push_back({.kind = SiteKind::building, .pos = {1250, 0}});  // key 0.25
  const std::uint32_t i = add_person(sim, {.zone = 1, .site = 0});
  // The zone shares are set directly, without update_infra. A building is powered while its zone's
  // share is at most its key: 0.25 passes and 0.26 fails.
  sim.zone_power_out = {0, 0.25f};
  EXPECT_TRUE(has_power(sim, i));
  sim.zone_power_out = {0, 0.26f};
  EXPECT_FALSE(has_power(sim, i));
}

}  // namespace
}  // namespace velka
