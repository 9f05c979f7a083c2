#include "sim/routing.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/build.hpp"
#include "sim/sim.hpp"

namespace velka {
namespace {

constexpr LatLon kOrigin{37.5, 137.5};

LatLon at(float x_m, float y_m) { return Projection::at_origin(kOrigin).unproject({x_m, y_m}); }

RoadSpec road(std::string a, std::string b, double length_m, double speed_kmh) {
  RoadSpec r;
  r.a = a;
  r.b = b;
  r.length_m = length_m;
  r.speed_kmh = speed_kmh;
  return r;
}

ScenarioSpec scenario_with(std::vector<RoadNodeSpec> nodes, std::vector<RoadSpec> roads) {
  ScenarioSpec s;
  s.id = "roads";
  s.start = "2024-01-01T16:10:00+09:00";
  s.duration_h = 24;
  s.origin = kOrigin;
  s.zones.push_back({});
  s.zones[0].id = "z";
  s.road_nodes = std::move(nodes);
  s.roads = std::move(roads);
  return s;
}

// Two ways from n0 to n3: over n1, short but slow (4 + 4 km at 20 km/h), and
// over n2, long but fast (7 + 7 km at 100 km/h). A car takes the fast way, a
// walker the short one. The first fast road can be cut for everyone (message 7,
// reopened by 8); the first slow road can be cut but stays open on foot
// (message 9). Node n4 lies apart, reached by no road.
Sim diamond() {
  ScenarioSpec spec = scenario_with(
      {{"n0", at(0, 0)}, {"n1", at(4000, 1000)}, {"n2", at(4000, -6000)}, {"n3", at(8000, 0)}, {"n4", at(8000, 8000)}},
      {road("n0", "n1", 4000, 20), road("n1", "n3", 4000, 20), road("n0", "n2", 7000, 100),
       road("n2", "n3", 7000, 100)});
  Result<Sim> sim = Sim::create(spec, {});
  EXPECT_TRUE(sim.has_value()) << sim.error();
  Sim out = std::move(*sim);
  out.edges[2].cut_msg = 7;
  out.edges[2].open_msg = 8;
  out.edges[2].foot_ok = false;
  out.edges[0].cut_msg = 9;
  out.edges[0].foot_ok = true;
  out.t = 42;
  return out;
}

enum class Mover { car, walker, elderly, team };

std::uint32_t add_mover(Sim& sim, Mover kind, Vec2 pos) {
  const AgeClass age = kind == Mover::elderly ? AgeClass::elderly : AgeClass::adult;
  const Role role = kind == Mover::team ? Role::rescue_team : Role::resident;
  const std::uint32_t a = new_agent(sim, role, 0, kNone, age, false, pos);
  sim.agents[a].has_car = kind == Mover::car;
  sim.agents[a].site = 0;
  return a;
}

const Plan& plan_of(const Sim& sim, std::uint32_t a) { return std::get<Plan>(sim.plan[a]); }

TEST(NearestNode, SearchesRingsOfCellsOutward) {
  Sim one = *Sim::create(scenario_with({{"n", at(0, 0)}}, {}), {});
  const Vec2 n = one.nodes[0];
  EXPECT_EQ(nearest_node(one, n + Vec2{5000, 0}), 0u);
  EXPECT_EQ(nearest_node(one, n + Vec2{-3000, 4000}), 0u);
  EXPECT_EQ(nearest_node(one, n + Vec2{125000, 0}), 0u) << "the 63rd ring still counts";
  EXPECT_EQ(nearest_node(one, n + Vec2{130000, 0}), std::nullopt);

  Sim none = *Sim::create(scenario_with({}, {}), {});
  EXPECT_EQ(nearest_node(none, {0, 0}), std::nullopt);

  Sim d = diamond();
  for (std::uint32_t i = 0; i < d.nodes.size(); ++i) EXPECT_EQ(nearest_node(d, d.nodes[i] + Vec2{30, -20}), i);

  // Found first, one ring out in a corner cell, 4.2 km away; but the next ring
  // may still hold nearer nodes, and does: 3.05 km.
  Sim two = *Sim::create(scenario_with({{"corner", at(-1990, -1990)}, {"beyond", at(4050, 1000)}}, {}), {});
  EXPECT_EQ(nearest_node(two, {1000, 1000}), 1u);
}

TEST(NearestNode, TiesGoToTheLowerIndexWhicheverCellComesFirst) {
  // Exactly mirrored about the origin: index 0 lies west, in a cell that is
  // searched only in the second ring.
  const double d = 0.0078125;
  Sim sim = *Sim::create(
      scenario_with({{"west", {kOrigin.lat, kOrigin.lon - d}}, {"east", {kOrigin.lat, kOrigin.lon + d}}}, {}), {});
  ASSERT_EQ(sim.nodes[0].x, -sim.nodes[1].x);
  EXPECT_EQ(nearest_node(sim, {0, 0}), 0u);
}

TEST(Route, CarsRankByCarSpeedWalkersByLength) {
  Sim sim = diamond();
  const std::uint32_t car = add_mover(sim, Mover::car, {});
  const std::uint32_t walker = add_mover(sim, Mover::walker, {});
  const std::optional<Route> by_car = route(sim, car, 0, 3, Travel::vehicle);
  ASSERT_TRUE(by_car);
  EXPECT_EQ(by_car->nodes, (std::vector<std::uint32_t>{0, 2, 3}));
  EXPECT_EQ(by_car->edges, (std::vector<std::uint32_t>{2, 3}));
  const std::optional<Route> on_foot = route(sim, walker, 0, 3, Travel::foot);
  ASSERT_TRUE(on_foot);
  EXPECT_EQ(on_foot->nodes, (std::vector<std::uint32_t>{0, 1, 3}));
  EXPECT_EQ(on_foot->edges, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(route(sim, car, 0, 4, Travel::vehicle), std::nullopt);
  EXPECT_EQ(route(sim, walker, 3, 0, Travel::foot)->nodes, (std::vector<std::uint32_t>{3, 1, 0}));
}

// Ways once found are kept for the same question asked again: what each mover
// believes when it asks must still decide the way, however the questions interleave.
TEST(Route, RepeatedQuestionsFollowWhatEachMoverBelievesNow) {
  Sim sim = diamond();
  sim.edges[3].cut_from = 0;  // the second fast road is cut too, so far unreported
  const std::uint32_t cars[] = {add_mover(sim, Mover::car, {}), add_mover(sim, Mover::car, {})};
  const std::vector<std::uint32_t> fast{0, 2, 3}, slow{0, 1, 3}, none{};
  struct Step {
    const char* what;
    std::size_t car;
    std::uint32_t learns;  // kNone: nothing new
    std::vector<std::uint32_t> nodes;  // empty: no way at all
  };
  const Step steps[] = {
      {"knows of no cut", 0, kNone, fast},
      {"learns the first fast road is cut", 0, 7, slow},
      {"another car knows of no cut", 1, kNone, fast},
      {"the first hears it reopened", 0, 8, fast},
      {"the other learns of the second fast road, reported since", 1, 11, slow},
      {"the first knows nothing of that report", 0, kNone, fast},
      {"the other learns the slow road is cut too", 1, 9, none},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.learns == 11) sim.edges[3].cut_msg = 11;
    if (step.learns != kNone) sim.known[cars[step.car]].insert(step.learns);
    const std::optional<Route> found = route(sim, cars[step.car], 0, 3, Travel::vehicle);
    if (step.nodes.empty()) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      ASSERT_TRUE(found);
      EXPECT_EQ(found->nodes, step.nodes);
    }
  }
}

// The part of the roads found from one start serves the later starts inside
// it; a start outside it, or other beliefs, get their own.
TEST(Reachable, EachStartGetsItsOwnPartOfTheRoads) {
  Sim sim = diamond();
  const std::uint32_t blocked = add_mover(sim, Mover::car, {});  // both ways out of n0 believed cut
  const std::uint32_t unaware = add_mover(sim, Mover::car, {});
  const std::uint32_t walker = add_mover(sim, Mover::walker, {});
  for (const std::uint32_t a : {blocked, walker}) {
    sim.known[a].insert(7);
    sim.known[a].insert(9);
  }
  struct Ask {
    std::uint32_t mover;
    std::uint32_t start;
    Travel how;
    std::vector<char> nodes;  // per node n0 to n4
  };
  const Ask asks[] = {
      {blocked, 0, Travel::vehicle, {1, 0, 0, 0, 0}},   {blocked, 3, Travel::vehicle, {0, 1, 1, 1, 0}},
      {blocked, 1, Travel::vehicle, {0, 1, 1, 1, 0}},   {blocked, 4, Travel::vehicle, {0, 0, 0, 0, 1}},
      {unaware, 1, Travel::vehicle, {1, 1, 1, 1, 0}},   {blocked, 0, Travel::vehicle, {1, 0, 0, 0, 0}},
      {walker, 2, Travel::foot, {1, 1, 1, 1, 0}},       {blocked, 2, Travel::vehicle, {0, 1, 1, 1, 0}},
  };
  for (std::size_t i = 0; i < std::size(asks); ++i) {
    const Ask& ask = asks[i];
    EXPECT_EQ(*reachable(sim, ask.mover, ask.start, ask.how), ask.nodes) << "ask " << i;
  }
}

TEST(PlanMove, FollowsTheRoadsTheMoverBelievesOpen) {
  // What the driver knows about the fast road decides the way; whether the road
  // is cut right now does not.
  struct Case {
    const char* what;
    std::vector<std::uint32_t> known;
    std::vector<std::uint32_t> legs;  // kNone marks the off-road ends
  };
  const Case cases[] = {
      {"unaware of the cut", {}, {kNone, 2, 3, kNone}},
      {"knows the cut", {7}, {kNone, 0, 1, kNone}},
      {"knows it reopened", {7, 8}, {kNone, 2, 3, kNone}},
      {"heard only of the reopening", {8}, {kNone, 2, 3, kNone}},
  };
  for (const auto& c : cases) {
    Sim sim = diamond();
    const std::uint32_t a = add_mover(sim, Mover::car, sim.nodes[0] + Vec2{-100, 0});
    for (std::uint32_t m : c.known) sim.known[a].insert(m);
    const Vec2 dest = sim.nodes[3] + Vec2{100, 0};
    ASSERT_TRUE(plan_move(sim, a, kNone, PlanGoal::to_point(), dest)) << c.what;
    const Plan& p = plan_of(sim, a);
    EXPECT_EQ(p.legs, c.legs) << c.what;
    ASSERT_EQ(p.points.size(), 5u) << c.what;
    EXPECT_EQ(p.points.front(), sim.agents[a].pos);
    EXPECT_EQ(p.points[1], sim.nodes[0]);
    EXPECT_EQ(p.points[3], sim.nodes[3]);
    EXPECT_EQ(p.points.back(), dest);
    EXPECT_EQ(p.speed, 500.0f) << "a flat speed, whatever the roads";
    EXPECT_FALSE(p.on_foot);
    EXPECT_EQ(p.goal, PlanGoal::to_point());
    EXPECT_EQ(p.leg, 0u);
    EXPECT_EQ(p.along, 0.0f);
    EXPECT_EQ(p.started_at, 42.0f);
    EXPECT_EQ(sim.agents[a].site, kNone) << "has left its site";
  }
}

TEST(PlanMove, AGoalBehindBelievedCutsStopsCarsButNotWalkersOnFootPaths) {
  Sim sim = diamond();
  const Vec2 from = sim.nodes[0] + Vec2{-100, 0};
  const Vec2 dest = sim.nodes[3] + Vec2{100, 0};
  const std::uint32_t car = add_mover(sim, Mover::car, from);
  const std::uint32_t walker = add_mover(sim, Mover::walker, from);
  for (std::uint32_t a : {car, walker}) {
    sim.known[a].insert(7);
    sim.known[a].insert(9);
  }
  sim.plan.set(car, Wait{500, Wait::go_home});
  EXPECT_FALSE(plan_move(sim, car, kNone, PlanGoal::to_home(), dest));
  EXPECT_EQ(sim.plan[car], Activity(Wait{500, Wait::go_home})) << "the old plan stays";
  EXPECT_EQ(sim.agents[car].site, 0u) << "and the car stays where it is";

  ASSERT_TRUE(plan_move(sim, walker, kNone, PlanGoal::to_home(), dest));
  EXPECT_EQ(plan_of(sim, walker).legs, (std::vector<std::uint32_t>{kNone, 0, 1, kNone}));
  EXPECT_EQ(plan_of(sim, walker).speed, 70.0f);
  EXPECT_TRUE(plan_of(sim, walker).on_foot);

  // A node no road reaches cannot be aimed at by anyone.
  EXPECT_FALSE(plan_move(sim, walker, 4, PlanGoal::to_site(3), sim.nodes[4]));
  EXPECT_EQ(plan_of(sim, walker).goal, PlanGoal::to_home());
}

TEST(PlanMove, ShortTripsAndTripsWithoutRoadsGoStraight) {
  struct Case {
    const char* what;
    Mover mover;
    bool roads;
    Vec2 offset;  // destination relative to the start
    float speed;
    bool on_foot;
  };
  const Case cases[] = {
      {"driver, 1500 m", Mover::car, true, {1500, 0}, 70, false},
      {"walker, 1 km", Mover::walker, true, {0, 1000}, 70, true},
      {"elderly walker, 1 km", Mover::elderly, true, {1000, 0}, 45, true},
      {"driver, 3 km, no roads", Mover::car, false, {3000, 0}, 400, false},
      {"team, 3 km, no roads", Mover::team, false, {0, -3000}, 400, false},
      {"walker, 3 km, no roads", Mover::walker, false, {3000, 0}, 70, true},
  };
  for (const auto& c : cases) {
    Sim sim = c.roads ? diamond() : *Sim::create(scenario_with({}, {}), {});
    const Vec2 from{10, 10};
    const std::uint32_t a = add_mover(sim, c.mover, from);
    ASSERT_TRUE(plan_move(sim, a, kNone, PlanGoal::to_exit(1), from + c.offset)) << c.what;
    const Plan& p = plan_of(sim, a);
    EXPECT_EQ(p.points, (std::vector<Vec2>{from, from + c.offset})) << c.what;
    EXPECT_EQ(p.legs, (std::vector<std::uint32_t>{kNone})) << c.what;
    EXPECT_EQ(p.speed, c.speed) << c.what;
    EXPECT_EQ(p.on_foot, c.on_foot) << c.what;
    EXPECT_EQ(p.goal, PlanGoal::to_exit(1)) << c.what;
  }
}

TEST(PlanMove, StartAndGoalAtOneNodeGiveTwoOffRoadLegs) {
  Sim sim = diamond();
  const Vec2 n0 = sim.nodes[0];
  const std::uint32_t a = add_mover(sim, Mover::walker, n0 + Vec2{-1000, 500});
  const Vec2 dest = n0 + Vec2{700, -300};  // 1.9 km from the start, both nearest to n0
  ASSERT_TRUE(plan_move(sim, a, kNone, PlanGoal::to_point(), dest));
  EXPECT_EQ(plan_of(sim, a).points, (std::vector<Vec2>{sim.agents[a].pos, n0, dest}));
  EXPECT_EQ(plan_of(sim, a).legs, (std::vector<std::uint32_t>{kNone, kNone}));
}

TEST(PlanMove, AGivenGoalNodeIsAimedAtInsteadOfTheNearest) {
  Sim sim = diamond();
  const std::uint32_t a = add_mover(sim, Mover::walker, sim.nodes[0]);
  const Vec2 dest = sim.nodes[3];
  ASSERT_TRUE(plan_move(sim, a, 2, PlanGoal::to_site(5), dest));
  EXPECT_EQ(plan_of(sim, a).legs, (std::vector<std::uint32_t>{kNone, 2, kNone}));
  EXPECT_EQ(plan_of(sim, a).points[2], sim.nodes[2]);
}

}  // namespace
}  // namespace velka
