/*
 * Exercises the supply-truck side of operations: spawn_trucks builds the fleet and fills the
 * depot's stock, and truck_step decides, for one truck, whether to load, where to go, and what to
 * do on arrival. Each test builds a Depot on the hand-made empty world, sets depot stock and the
 * clock sim.t, and calls truck_step on each truck in index order. It then checks the TeamJob,
 * depot stock and shelter fields. A delivery takes two steps: truck_step picks a Deliver job, then
 * arrive() puts the truck at its plan's end, and the next truck_step unloads there.
 */
#include <vector>

#include <gtest/gtest.h>

#include "world.hpp"
#include "ops/ops.hpp"

namespace velka {
namespace {

using test::add_msg;
using test::add_node;
using test::add_site;
using test::add_zone;
using test::arrive;
using test::empty_world;

// A depot at the origin, no trucks yet, a shelter `known` to headquarters and one `unknown` to anybody.
struct Depot {
  // Starts from the empty world; the constructor adds the zone, depot and shelters, and `known`
  // and `unknown` hold those shelters' site indices.
  Sim sim = empty_world();
  std::uint32_t known = 0;
  std::uint32_t unknown = 0;

  Depot() {
    // No liaisons are configured, so the trucks added by each test make up all of sim.teams and
    // team index equals truck index.
    sim.spec.supply.liaisons_per_zone = 0;
    // Truck capacity of 2000 litres and 2000 food caps every Deliver load below, so 2000 appears
    // wherever the depot holds more.
    sim.spec.supply.truck_water_l = 2000;
    sim.spec.supply.truck_food = 2000;
    add_zone(sim);
    sim.depot = add_site(sim, SiteKind::depot, 0, {0, 0});
    known = add_site(sim, SiteKind::shelter, 0, {500, 0});
    unknown = add_site(sim, SiteKind::shelter, 0, {0, 500});
    sim.sites[known].known_to_hq = true;
    sim.sites[known].capacity = 100;
    // The unknown shelter is a hundred times larger, so if size alone chose the destination it
    // would win; the tests check that it never does.
    sim.sites[unknown].capacity = 10000;
  }

  // Returns the new team's index, which the tests pass to truck_step.
  std::uint32_t truck() { return spawn_team(sim, Role::supply_truck, sim.depot, false, false); }
};

TEST(SpawnTrucks, FleetAndArrivalsScaleWithThePopulation) {
  Depot d;
  Sim& sim = d.sim;
  // The truck curve's 4 scaled by 0.5 gives the fleet of 2 checked below, even after two calls.
  sim.params.population_scale = 0.5;
  sim.spec.supply.trucks = Curve{{{0, 4}}};
  sim.spec.supply.water_l_per_h = Curve{{{0, 600}}};
  sim.spec.supply.food_per_h = Curve{{{0, 1200}}};
  sim.dt = 2;
  spawn_trucks(sim);
  spawn_trucks(sim);
  EXPECT_EQ(sim.trucks_spawned, 2u);
  ASSERT_EQ(sim.teams.size(), 2u);
  for (const Team& t : sim.teams) {
    EXPECT_EQ(sim.agents[t.agent].role, Role::supply_truck);
    EXPECT_EQ(t.base, sim.depot);
    EXPECT_EQ(t.zone, kNone16);
  }
  // Stock accrues per call as rate × scale × dt / 60: 600 × 0.5 × 2 / 60 = 10 litres twice gives
  // 20, and food 1200 × 0.5 × 2 / 60 = 20 twice gives 40.
  EXPECT_DOUBLE_EQ(sim.depot_water, 20.0);
  EXPECT_DOUBLE_EQ(sim.depot_food, 40.0);

  // Without a depot neither trucks nor stock appear.
  Depot none;
  none.sim.depot = kNone;
  none.sim.spec.supply.trucks = Curve{{{0, 4}}};
  none.sim.spec.supply.water_l_per_h = Curve{{{0, 600}}};
  spawn_trucks(none.sim);
  EXPECT_TRUE(none.sim.teams.empty());
  EXPECT_EQ(none.sim.depot_water, 0.0);
}

TEST(Trucks, LoadWhatTheDepotHoldsUnlessBothAreBelowTwoHundred) {
  struct Case {
    const char* name;
    double water, food;
    TeamJob job;
  };
  // Loads are what the depot holds, capped at 2000 each; a truck stays idle only when water and
  // food are both under 200, so 200 food alone is enough.
  const Case cases[] = {
      {"little water, plenty of food", 150, 2500, job::Deliver{1, 150, 2000}},
      {"both just below", 199.5, 199.5, job::Idle{}},
      {"food alone is enough", 0, 200, job::Deliver{1, 0, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Depot d;
    Sim& sim = d.sim;
    const std::uint32_t ti = d.truck();
    sim.depot_water = c.water;
    sim.depot_food = c.food;
    sim.t = 60;
    truck_step(sim, ti);
    EXPECT_EQ(sim.teams[ti].job, c.job);
    if (const auto* load = std::get_if<job::Deliver>(&c.job)) {
      EXPECT_DOUBLE_EQ(sim.depot_water, c.water - load->water);
      EXPECT_DOUBLE_EQ(sim.depot_food, c.food - load->food);
      // Site 1 is the chosen shelter, and its supply clock takes the dispatch time 60.
      EXPECT_EQ(sim.sites[d.known].last_supply_at, 60.0f);
    } else {
      EXPECT_EQ(sim.depot_water, c.water);
      EXPECT_EQ(sim.sites[d.known].last_supply_at, 0.0f);
    }
  }
}

TEST(Trucks, ChooseByNeedNeverTwoToOneShelterNeverAnUnknownOne) {
  struct Case {
    const char* name;
    bool shortage;
    std::size_t trucks;
    std::vector<TeamJob> jobs;  // loads left out: water and food of every Deliver are checked apart
  };
  // Sites: 0 depot, 1 known (capacity 100, need 50 per hour), 2 unknown, 3 reported (need level 10).
  const Case cases[] = {
      {"head counts: the larger shelter", false, 1, {job::Deliver{1, 2000, 2000}}},
      {"a shortage report wins", true, 1, {job::Deliver{3, 2000, 2000}}},
      {"three trucks, two shelters", false, 3,
       {job::Deliver{1, 2000, 2000}, job::Deliver{3, 2000, 2000}, job::Idle{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Depot d;
    Sim& sim = d.sim;
    const std::uint32_t reported = add_site(sim, SiteKind::shelter, 0, {-500, 0});
    sim.sites[reported].known_to_ops = true;
    sim.sites[reported].need_level = 10;
    sim.sites[reported].short_reported = c.shortage;
    sim.depot_water = sim.depot_food = 100000;
    for (std::size_t i = 0; i < c.trucks; ++i) d.truck();
    sim.t = 600;
    // Trucks choose in index order, so each later truck sees the shelters earlier ones took.
    for (std::uint32_t ti = 0; ti < sim.teams.size(); ++ti) truck_step(sim, ti);
    std::vector<TeamJob> jobs;
    for (const Team& t : sim.teams) jobs.push_back(t.job);
    EXPECT_EQ(jobs, c.jobs);
    // Planning clears the shortage flag in every case, whether or not that shelter was served.
    EXPECT_FALSE(sim.sites[reported].short_reported);
    EXPECT_EQ(sim.sites[d.unknown].last_supply_at, 0.0f);
  }
}

TEST(Trucks, UnloadReportAndComeBackToPlanAtOnce) {
  Depot d;
  Sim& sim = d.sim;
  const std::uint32_t ti = d.truck();
  const std::uint32_t agent = sim.teams[ti].agent;
  const std::uint32_t need = add_msg(sim, MsgKind::need_food);
  sim.messages[need].site = d.known;
  sim.messages[need].value = 80;
  sim.sites[d.known].known.insert(need);
  sim.depot_water = 3000;
  sim.depot_food = 3000;
  sim.t = 10;
  truck_step(sim, ti);
  ASSERT_EQ(sim.teams[ti].job, TeamJob{(job::Deliver{d.known, 2000, 2000})});

  arrive(sim, agent);
  sim.t = 30;
  // The next planning round is set well past t = 50, so the immediate redispatch below cannot come
  // from the round.
  sim.next_supply_plan = 370;
  truck_step(sim, ti);
  const Site& s = sim.sites[d.known];
  EXPECT_DOUBLE_EQ(s.water_l, 2000);
  EXPECT_DOUBLE_EQ(s.food, 2000);
  EXPECT_DOUBLE_EQ(s.water_received, 2000);
  EXPECT_EQ(s.deliveries, 1u);
  EXPECT_EQ(s.last_supply_at, 30.0f);
  EXPECT_EQ(sim.counters.deliveries, 1u);
  EXPECT_TRUE(sim.ops_known.contains(need));
  EXPECT_TRUE(s.known_to_ops);
  EXPECT_EQ(s.need_level, 80.0f);
  EXPECT_TRUE(sim.known[agent].contains(need));
  // After unloading, the job becomes Return and a plan heads back to the depot.
  EXPECT_EQ(sim.teams[ti].job, TeamJob{job::Return{}});
  const Plan& back = std::get<Plan>(sim.plan[agent]);
  EXPECT_EQ(back.goal, PlanGoal::to_site(sim.depot));

  // Back at the depot before the planning round: it goes out again at once,
  // with what is left, to the shelter that reported the shortage.
  arrive(sim, agent);
  sim.t = 50;
  truck_step(sim, ti);
  EXPECT_EQ(sim.teams[ti].job, TeamJob{(job::Deliver{d.known, 1000, 1000})});
  // The second load is the 3000 − 2000 = 1000 left of each kind, which empties the depot.
  EXPECT_DOUBLE_EQ(sim.depot_water, 0);
}

TEST(Trucks, AnUnreachableShelterHasItsClockReset) {
  Depot d;
  Sim& sim = d.sim;
  sim.sites[d.known].pos = {800, 0};
  const std::uint32_t n0 = add_node(sim, {0, 0});
  const std::uint32_t n1 = add_node(sim, {8000, 0});
  // No road joins n0 and n1, so the depot cannot reach the shelter placed on n1.
  sim.sites[sim.depot].node = n0;
  const std::uint32_t cut_off = add_site(sim, SiteKind::shelter, 0, {8000, 0});
  sim.sites[cut_off].node = n1;
  sim.sites[cut_off].known_to_ops = true;
  sim.sites[cut_off].capacity = 110;
  sim.sites[cut_off].short_reported = true;
  sim.depot_water = sim.depot_food = 5000;
  const std::uint32_t ti = d.truck();
  sim.t = 100;
  truck_step(sim, ti);
  EXPECT_EQ(sim.teams[ti].job, TeamJob{job::Idle{}});
  // The failed attempt still sets the shelter's supply clock to t, leaves its shortage flag set
  // and takes no stock.
  EXPECT_EQ(sim.sites[cut_off].last_supply_at, 100.0f);
  EXPECT_TRUE(sim.sites[cut_off].short_reported);
  EXPECT_EQ(sim.depot_water, 5000.0);

  // Its need counts again from the failed attempt: 55/h for 6 h loses to 50/h for 7.7 h.
  sim.sites[cut_off].short_reported = false;
  sim.t = 460;
  truck_step(sim, ti);
  EXPECT_EQ(sim.teams[ti].job, TeamJob{(job::Deliver{d.known, 2000, 2000})});
}

TEST(Trucks, WaitForThePlanningRound) {
  Depot d;
  Sim& sim = d.sim;
  sim.depot_water = sim.depot_food = 5000;
  const std::uint32_t ti = d.truck();
  sim.next_supply_plan = 360;
  // One minute before next_supply_plan the truck waits; at exactly 360 it is dispatched, so the
  // round starts inclusively.
  sim.t = 359;
  truck_step(sim, ti);
  EXPECT_EQ(sim.teams[ti].job, TeamJob{job::Idle{}});
  sim.t = 360;
  truck_step(sim, ti);
  EXPECT_TRUE(std::holds_alternative<job::Deliver>(sim.teams[ti].job));
}

}  // namespace
}  // namespace velka
