/*
 * Exercises move_step, the arrival handling it triggers and deposit_at_shelter on small hand-built
 * worlds from people.hpp. Plans are written straight into the plan slot with points, road legs,
 * goal, speed and mode, and one move_step advances them. When a trip ends, the slot holds a Wait,
 * an Idle or a new Plan depending on the goal, which plan_of and std::get_if tell apart. Cut roads
 * are tested as a mover enters each leg. A stopped mover is backed up to the junction, one
 * road_cut message per edge is stored in the edge's cut_msg, and the mover learns that message and
 * re-plans. The arrival cases cover exits, shelters, headquarters, homes, flight points and
 * household visits.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "people.hpp"

namespace velka {
namespace {

using namespace people;

// Returns null unless the agent's plan slot holds a Plan, so it also shows when a mover has
// stopped, is waiting or is idle.
const Plan* plan_of(const Sim& sim, std::uint32_t a) { return std::get_if<Plan>(&sim.plan[a]); }

bool knows(const Sim& sim, std::uint32_t a, std::uint32_t msg) { return sim.known[a].contains(msg); }

// Three 200 m roads in a row from the origin eastwards, and a mover at their
// start.
struct Road {
  Sim sim = world();
  std::vector<std::uint32_t> edges;
  std::uint32_t mover = 0;
  // Nodes and edges are added in order, so edges[k] is the road from x = 200k to x = 200(k+1),
  // named with k+1.
  Road() {
    std::uint32_t prev = add_node(sim, {0, 0});
    for (int k = 1; k <= 3; ++k) {
      const std::uint32_t n = add_node(sim, {200.0f * k, 0});
      edges.push_back(add_road(sim, prev, n, "県道" + std::to_string(k)));
      prev = n;
    }
    mover = add_person(sim, {0, 0});
  }
  // cut_from = 0 makes the road cut from the simulation's start. cause feeds the message text, and
  // foot_ok lets pedestrians pass.
  void cut(std::size_t k, bool foot_ok) {
    sim.edges[edges[k]].cut_from = 0;
    sim.edges[edges[k]].foot_ok = foot_ok;
    sim.edges[edges[k]].cause = "土砂崩れ";
  }
  // A plan along the three roads at `speed`, as the road planner lays it out.
  void set_off(float speed, bool on_foot, std::uint32_t who) {
    Plan p;
    p.points = {{0, 0}, {200, 0}, {400, 0}, {600, 0}};
    // legs holds one edge id per segment between consecutive points; this is how move_step finds
    // the road to test for a cut.
    p.legs = edges;
    p.goal = PlanGoal::to_point();
    p.speed = speed;
    p.on_foot = on_foot;
    p.started_at = sim.t;
    sim.plan.set(who, p);
    sim.agents[who].pos = {0, 0};
  }
};

TEST(Movement, ACarCrossesTwoLegsAndStopsPartWayIntoTheThird) {
  Road r;
  r.set_off(500, false, r.mover);
  // The car covers 500 m in the step: legs 0 and 1 take 400 m, which leaves 100 m along leg 2, at
  // x = 500.
  move_step(r.sim);
  const Plan* p = plan_of(r.sim, r.mover);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->leg, 2u);
  EXPECT_FLOAT_EQ(p->along, 100.0f);
  EXPECT_FLOAT_EQ(r.sim.agents[r.mover].pos.x, 500.0f);
  EXPECT_FALSE(r.sim.agents[r.mover].indoors);
}

TEST(Movement, EveryLegIsTestedForACutAsTheCarEntersIt) {
  for (std::size_t k = 0; k < 3; ++k) {
    Road r;
    r.cut(k, false);
    r.set_off(500, false, r.mover);
    move_step(r.sim);
    // The car stops at the start of the cut leg, so for k = 0 it never leaves the origin.
    EXPECT_FLOAT_EQ(r.sim.agents[r.mover].pos.x, 200.0f * k) << "backed up to the junction before leg " << k;
    const std::uint32_t msg = r.sim.edges[r.edges[k]].cut_msg;
    ASSERT_NE(msg, kNone) << k;
    EXPECT_TRUE(knows(r.sim, r.mover, msg)) << k;
    // The text joins the road's name and the cut's cause; a road with neither gets a generic text,
    // as a later test checks.
    EXPECT_EQ(r.sim.messages[msg].text, "県道" + std::to_string(k + 1) + "が通行不能（土砂崩れ）");
    EXPECT_EQ(r.sim.messages[msg].edge, r.edges[k]);
    // The message is placed at the cut edge's midpoint, 200k + 100.
    EXPECT_EQ(r.sim.messages[msg].pos, (Vec2{200.0f * k + 100.0f, 0}));
    // Re-planned to the same destination from the junction.
    ASSERT_NE(plan_of(r.sim, r.mover), nullptr) << k;
    // Re-planning keeps the destination, so the last point is still (600,0).
    EXPECT_EQ(plan_of(r.sim, r.mover)->points.back(), (Vec2{600, 0}));
  }
}

TEST(Movement, ACutRoadStopsCarsAndStopsPedestriansOnlyWhereImpassableOnFoot) {
  struct Case {
    const char* name;
    bool on_foot, foot_ok;
    bool stops;
  };
  const Case cases[] = {
      {"pedestrian, passable on foot", true, true, false},
      {"pedestrian, impassable", true, false, true},
      {"car, passable on foot", false, true, true},
  };
  for (const Case& c : cases) {
    Road r;
    r.cut(0, c.foot_ok);
    // At speed 100 an unhindered mover ends the step at x = 100, so a position of 0 means it was
    // stopped at the first junction.
    r.set_off(100, c.on_foot, r.mover);
    move_step(r.sim);
    // cut_msg is set only when someone is actually stopped; a pedestrian on a cut that is passable
    // on foot leaves it unset.
    EXPECT_EQ(r.sim.edges[r.edges[0]].cut_msg != kNone, c.stops) << c.name;
    EXPECT_FLOAT_EQ(r.sim.agents[r.mover].pos.x, c.stops ? 0.0f : 100.0f) << c.name;
  }
}

TEST(Movement, ACutIsReportedOnceAndResidentsLoseNothingOnTheRecord) {
  Road r;
  r.cut(1, false);
  r.sim.edges[r.edges[1]].name.clear();
  r.sim.edges[r.edges[1]].cause.clear();
  // A second resident on the same plan runs into the same cut in the same step.
  const std::uint32_t second = add_person(r.sim, {0, 0});
  r.set_off(500, false, r.mover);
  r.set_off(500, false, second);
  move_step(r.sim);
  // There are two hits but only one road_cut message, because the second hit finds the edge's
  // message already made.
  EXPECT_EQ(r.sim.by_kind[index_of(MsgKind::road_cut)].count, 1u);
  const std::uint32_t msg = r.sim.edges[r.edges[1]].cut_msg;
  EXPECT_EQ(r.sim.messages[msg].text, "道路が通行不能");
  EXPECT_TRUE(knows(r.sim, r.mover, msg));
  EXPECT_TRUE(knows(r.sim, second, msg));
  // Residents who hit an unknown cut are neither counted nor logged as an event; the rescue-team
  // test below is the case that records them.
  EXPECT_EQ(r.sim.counters.unknown_cut_hits, 0u);
  EXPECT_TRUE(r.sim.events.empty());
}

TEST(Movement, ARescueTeamThatRunsIntoACutLosesTimeOnTheRecord) {
  Sim sim = world();
  const std::uint32_t a = add_node(sim, {0, 0});
  const std::uint32_t b = add_node(sim, {2000, 0});
  const std::uint32_t c = add_node(sim, {4000, 0});
  const std::uint32_t ab = add_road(sim, a, b, "国道249号");
  // The second road is uncut, but the only route to (4000,0) runs through the cut one.
  add_road(sim, b, c);
  sim.edges[ab].cut_from = 0;
  sim.edges[ab].foot_ok = false;
  const std::uint32_t crew = add_person(sim, {0, 0}, Role::rescue_team);
  sim.teams.push_back(Team{.visited_at = {}, .job = job::Rescue{0}, .agent = crew});
  sim.agents[crew].team = 0;
  sim.t = 100;
  // The plan is made at t = 100 and the cut is met at t = 125. Those 25 minutes are counted as
  // wasted vehicle minutes and appear in the event text.
  ASSERT_TRUE(plan_move(sim, crew, kNone, PlanGoal::to_team_target(), {4000, 0}));
  sim.t = 125;
  move_step(sim);

  EXPECT_EQ(sim.counters.unknown_cut_hits, 1u);
  EXPECT_DOUBLE_EQ(sim.counters.wasted_vehicle_min, 25.0);
  ASSERT_EQ(sim.events.size(), 1u);
  const SimEvent& e = sim.events[0];
  EXPECT_EQ(e.kind, EventKind::unknown_road_cut);
  EXPECT_EQ(e.severity, 1);
  EXPECT_EQ(e.label, "寸断を知らず車両が立ち往生");
  EXPECT_EQ(e.text, "救助隊が国道249号の寸断に行き当たり迂回（25分ロス）");
  const std::uint32_t msg = sim.edges[ab].cut_msg;
  // Operations and zone 0 learn of the cut, not only the crew.
  EXPECT_TRUE(sim.ops_known.contains(msg));
  EXPECT_TRUE(sim.zones[0].known.contains(msg));
  // The only way on is the cut road: the team waits and takes new orders.
  EXPECT_TRUE(is_idle(sim.plan[crew]));
  // 245 is the hit time of 125 plus 120 minutes.
  EXPECT_FLOAT_EQ(sim.agents[crew].resume_at, 245.0f);
  // The team's job is reset to Idle, so it can take new orders.
  EXPECT_TRUE(std::holds_alternative<job::Idle>(sim.teams[0].job));
}

// A short trip that ends within the tick.
void arrive_by(Sim& sim, std::uint32_t a, PlanGoal goal, Vec2 dest) {
  Plan p;
  p.points = {sim.agents[a].pos, dest};
  // A single kNone leg ties the segment to no edge, so no cut check applies; speed 1000 ends the
  // trip within the step.
  p.legs = {kNone};
  p.goal = goal;
  p.speed = 1000;
  p.on_foot = true;
  sim.plan.set(a, p);
  move_step(sim);
}

TEST(Arrivals, AtTheExitForGoodOrForAWhile) {
  for (const bool leaving : {true, false}) {
    Sim sim = world();
    // The travel_h curve is a flat 1 hour, used for the trip out and the trip back.
    sim.exits.push_back({.id = "e", .name = "出口", .node = add_node(sim, {50, 0}), .travel_h = Curve{{{0, 1}}}});
    const std::uint32_t a = add_person(sim, {0, 0});
    sim.agents[a].leaving = leaving;
    sim.t = 600;
    arrive_by(sim, a, PlanGoal::to_exit(0), {50, 0});
    EXPECT_EQ(sim.agents[a].exit, 0u);
    const Wait* w = std::get_if<Wait>(&sim.plan[a]);
    ASSERT_NE(w, nullptr);
    // A person who is leaving waits forever with nothing to follow; anyone else is given a drawn
    // time to come back.
    if (leaving) {
      EXPECT_EQ(w->until, kNever);
      EXPECT_EQ(w->then, Wait::nothing);
    } else {
      // Two to six hours outside plus an hour out and an hour back.
      EXPECT_GE(w->until, 600 + 240.0f);
      // The bounds are 600 + 240 and 600 + 480: two hours outside plus two hours of travel at the
      // low end, six plus two at the high end.
      EXPECT_LT(w->until, 600 + 480.0f);
      EXPECT_EQ(w->then, Wait::come_back);
    }
  }
}

TEST(Arrivals, ALeadersListIsHandedInAtAShelterOrHeadquartersAndLostElsewhere) {
  for (const SiteKind kind : {SiteKind::shelter, SiteKind::hq, SiteKind::open}) {
    Sim sim = world();
    const std::uint32_t site = add_site(sim, kind, {30, 0});
    const std::uint32_t met = add_person(sim, {500, 0});
    const std::uint32_t leader = add_person(sim, {0, 0});
    sim.agents[leader].settled = true;
    sim.agents[leader].post = site;
    // The leader has done seven visits and has one met person to hand in.
    sim.rounds[leader] = Round{.count = 7, .met = {met}};
    sim.t = 50;
    arrive_by(sim, leader, PlanGoal::to_site(site), {30, 0});
    EXPECT_EQ(sim.agents[leader].site, site);
    // At every kind of site the count survives and the met list empties; where the names end up
    // depends on the kind.
    EXPECT_EQ(sim.rounds[leader].count, 7u);
    EXPECT_TRUE(sim.rounds[leader].met.empty());
    const bool to_shelter = kind == SiteKind::shelter;
    // Only a shelter records the met people in reported_safe.
    EXPECT_EQ(sim.sites[site].reported_safe,
              to_shelter ? std::vector<std::uint32_t>{met} : std::vector<std::uint32_t>{});
    // Only headquarters stamps the met person's anpi_hq_at with the arrival time; elsewhere it
    // stays kNever.
    EXPECT_EQ(sim.agents[met].anpi_hq_at, kind == SiteKind::hq ? 50.0f : kNever);
    // Shelters and headquarters put the leader indoors; open ground leaves the leader outside.
    EXPECT_EQ(sim.agents[leader].indoors, kind != SiteKind::open);
  }
}

TEST(Arrivals, VisitorsLeaveAShelterAgainWhileItsOwnPeopleStay) {
  struct Case {
    const char* name;
    bool own_post, has_post, settled;
    bool waits;
  };
  const Case cases[] = {
      {"visitor without a post goes home", false, false, true, true},
      {"visitor with another post goes back to it", false, true, true, true},
      {"the shelter's own evacuee stays", true, true, true, false},
      {"someone still evacuating stays", false, false, false, false},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t shelter = add_site(sim, SiteKind::shelter, {30, 0});
    const std::uint32_t other = add_site(sim, SiteKind::shelter, {900, 0});
    const std::uint32_t a = add_person(sim, {0, 0});
    sim.agents[a].settled = c.settled;
    // post decides whether a visitor goes back to a shelter or goes home after the stay.
    if (c.has_post) sim.agents[a].post = c.own_post ? shelter : other;
    sim.t = 10;
    arrive_by(sim, a, PlanGoal::to_site(shelter), {30, 0});
    const Wait* w = std::get_if<Wait>(&sim.plan[a]);
    EXPECT_EQ(w != nullptr, c.waits) << c.name;
    if (!w) continue;
    // An arrival at t = 10 gives a stay that ends 30 to 90 minutes later.
    EXPECT_GE(w->until, 40.0f) << c.name;
    EXPECT_LT(w->until, 100.0f) << c.name;
    EXPECT_EQ(w->then, c.has_post ? Wait::go_to_shelter : Wait::go_home) << c.name;
  }
}

TEST(Arrivals, HomeFromTheShelterForAWhile) {
  Sim sim = world();
  const std::uint32_t a = add_person(sim, {0, 0});
  sim.agents[a].home = {20, 0};
  sim.agents[a].settled = true;
  sim.agents[a].post = add_site(sim, SiteKind::shelter, {900, 0});
  arrive_by(sim, a, PlanGoal::to_home(), {20, 0});
  EXPECT_TRUE(sim.agents[a].indoors);
  const Wait* w = std::get_if<Wait>(&sim.plan[a]);
  ASSERT_NE(w, nullptr);
  // The stay at home lasts 60 to 180 minutes, after which the person returns to the shelter post.
  EXPECT_GE(w->until, 60.0f);
  EXPECT_LT(w->until, 180.0f);
  EXPECT_EQ(w->then, Wait::go_to_shelter);
}

TEST(Arrivals, AFleeingCoastalResidentIsSafeAtThePoint) {
  Sim sim = world();
  const std::uint32_t a = add_person(sim, {0, 0});
  sim.agents[a].coastal = true;
  // A coastal person who reaches a point away from home is marked evacuated and goes idle,
  // outdoors, at that point.
  arrive_by(sim, a, PlanGoal::to_point(), {30, 0});
  EXPECT_TRUE(sim.agents[a].evacuated);
  EXPECT_FALSE(sim.agents[a].indoors);
  EXPECT_TRUE(is_idle(sim.plan[a]));
  EXPECT_EQ(sim.agents[a].pos, (Vec2{30, 0}));
}

// Reaching a point counts as fleeing only away from one's own house: within
// 20 m of it a coastal person is still at home.
TEST(Arrivals, APointBesideTheHouseIsNoRefuge) {
  struct Case {
    const char* name;
    Vec2 point;
    bool evacuated;
  };
  const Case cases[] = {
      {"the car beside the house", {8, 8}, false},
      {"on the doorstep", {0, 0}, false},
      {"just under 20 m", {19.9f, 0}, false},
      {"20 m away", {20, 0}, true},
      {"the high ground", {0, 1000}, true},
  };
  // (8,8) is about 11.3 m from home. The threshold is inclusive, so exactly 20 m counts as fled.
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t a = add_person(sim, {0, 0});
    sim.agents[a].coastal = true;
    arrive_by(sim, a, PlanGoal::to_point(), c.point);
    EXPECT_EQ(sim.agents[a].evacuated, c.evacuated) << c.name;
    EXPECT_FALSE(sim.agents[a].indoors) << c.name;
  }
}

TEST(Arrivals, ALeaderAtAHouseholdListsThoseAtHomeAndTalksWithTrappedOnesToo) {
  Sim sim = world();
  const std::uint32_t s = add_settlement(sim, {0, 0});
  const std::uint32_t leader = add_resident(sim, s, {0, 0});
  const Vec2 home{100, 0};
  const std::uint32_t well = add_person(sim, home);
  const std::uint32_t trapped = add_person(sim, home);
  // This person is 40 m from the household's home, so they count as away and are not met.
  const std::uint32_t away = add_person(sim, home + Vec2{40, 0});
  const std::uint32_t dead = add_person(sim, home);
  sim.agents[trapped].state = AgentState::trapped;
  sim.agents[dead].state = AgentState::dead;
  // All four people are listed in one household, so the test can show which members the visit
  // reaches.
  sim.settlements[s].households.push_back({home, {well, trapped, away, dead}});
  const std::uint32_t news = add_msg(sim, MsgKind::road_cut);
  // The leader carries news and the trapped person carries a trapped report, so the exchange can
  // be checked in both directions.
  learn(sim, leader, news, Via::in_person);
  const std::uint32_t from_trapped = add_msg(sim, MsgKind::trapped);
  learn(sim, trapped, from_trapped, Via::in_person);

  sim.t = 30;
  // Index 1, because add_resident gave the leader's own household index 0; the leader stops at
  // home + (4,4).
  arrive_by(sim, leader, PlanGoal::to_household(1), home + Vec2{4, 4});
  // Only the person who is at home, alive and not trapped goes on the met list.
  EXPECT_EQ(sim.rounds[leader].met, std::vector<std::uint32_t>{well});
  EXPECT_TRUE(knows(sim, well, news));
  EXPECT_TRUE(knows(sim, trapped, news));
  // A trapped person still trades news in person with the visiting leader.
  EXPECT_TRUE(knows(sim, leader, from_trapped));
  EXPECT_FALSE(knows(sim, away, news));
  EXPECT_FALSE(knows(sim, dead, news));
  const Wait* w = std::get_if<Wait>(&sim.plan[leader]);
  ASSERT_NE(w, nullptr);
  // The visit lasts 4 to 12 minutes after t = 30.
  EXPECT_GE(w->until, 34.0f);
  EXPECT_LT(w->until, 42.0f);
  EXPECT_FALSE(sim.agents[leader].indoors);
}

TEST(DepositAtShelter, ArrivalsPinUrgentNewsAndReadTheBoard) {
  Sim sim = world();
  const std::uint32_t shelter = add_site(sim, SiteKind::shelter, {0, 0});
  const std::uint32_t a = add_at(sim, shelter);
  const std::uint32_t warning = add_msg(sim, MsgKind::tsunami_warning);
  const std::uint32_t notice = add_msg(sim, MsgKind::official);
  const std::uint32_t reopened = add_msg(sim, MsgKind::road_open);
  const std::uint32_t fire = add_msg(sim, MsgKind::fire);
  const std::uint32_t pinned = add_msg(sim, MsgKind::need_water);
  for (const std::uint32_t m : {warning, notice, reopened, fire}) learn(sim, a, m, Via::broadcast);
  // pinned is on the board before the arrival, so the test can check that depositing also passes
  // the board's contents to the person.
  sim.sites[shelter].known.insert(pinned);

  deposit_at_shelter(sim, a, shelter);
  const BitSet& board = sim.sites[shelter].known;
  EXPECT_TRUE(board.contains(warning));
  EXPECT_TRUE(board.contains(fire));
  // Warnings and fires are pinned; official notices and road reopenings are not.
  EXPECT_FALSE(board.contains(notice));
  EXPECT_FALSE(board.contains(reopened));
  EXPECT_TRUE(knows(sim, a, pinned));
}

}  // namespace
}  // namespace velka
