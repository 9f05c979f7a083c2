/*
 * Exercises residents_step, the per-tick decision pass, on hand-built worlds. It covers tsunami
 * flight for coastal residents, leaders' household rounds, first evacuation choices and acting on
 * them, the pick made by go_to_shelter, settled people's own moves, the end of waits, and people
 * placed at sites. A decision shows up as a Plan in the plan slot, read through plan_of, or as
 * changes to fields such as evac_choice, settled, post, tsunami_stage and resume_at. An agent who
 * is still on a trip or inside an unexpired wait gets no new decision. Several tests then call
 * move_step to carry a plan to its end and check the arrival.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.hpp"
#include "people.hpp"

namespace velka {
namespace {

using namespace people;

const Plan* plan_of(const Sim& sim, std::uint32_t a) { return std::get_if<Plan>(&sim.plan[a]); }

// A coastal resident who has already decided to stay home, so that only the
// tsunami flight can move it.
struct Coast {
  Sim sim = world();
  std::uint32_t s = 0, a = 0;
  // self is the chance of fleeing unprompted and warned the chance of fleeing at the first
  // warning; the values 0 and 1 make each outcome certain.
  Coast(double self, double warned) {
    sim.spec.behavior.self_evac_tsunami = self;
    sim.spec.behavior.warned_evac_tsunami = warned;
    s = add_settlement(sim, {0, 0});
    a = add_resident(sim, s, {0, 0});
    sim.agents[a].coastal = true;
    sim.agents[a].settled = true;
    // The resident is settled with stay_home, so the ordinary evacuation choice makes no plan and
    // only the flight can move them.
    sim.agents[a].evac_choice = EvacChoice::stay_home;
  }
};

TEST(TsunamiFlight, FleesOnlyAtItsOwnChanceOrAtTheFirstWarning) {
  Coast c(0.0, 1.0);
  residents_step(c.sim);
  // The first step uses up the resident's own chance and sets the stage to own; with self = 0 no
  // flight follows.
  EXPECT_EQ(c.sim.agents[c.a].tsunami_stage, TsunamiStage::own);
  EXPECT_EQ(plan_of(c.sim, c.a), nullptr) << "no flight without a warning";

  c.sim.t = 5;
  // resume_at is cleared so the resident gets a turn; without a warning the stage stays own.
  c.sim.agents[c.a].resume_at = 0;
  residents_step(c.sim);
  EXPECT_EQ(c.sim.agents[c.a].tsunami_stage, TsunamiStage::own) << "the second chance waits for a warning";

  c.sim.t = 10;
  // A warned_at before t makes the warning known, and warned = 1 then forces the flight.
  c.sim.agents[c.a].warned_at = 8;
  residents_step(c.sim);
  ASSERT_NE(plan_of(c.sim, c.a), nullptr);
  const Plan& p = *plan_of(c.sim, c.a);
  EXPECT_EQ(p.goal.tag, PlanGoal::point);
  // The flight ends 40 m from the settlement's flee_to point at (0,1000).
  EXPECT_NEAR(std::sqrt(dist2(p.points.back(), c.sim.settlements[c.s].flee_to)), 40.0f, 1e-3f);
  EXPECT_EQ(c.sim.agents[c.a].tsunami_stage, TsunamiStage::warned);
  const float resume = c.sim.agents[c.a].resume_at;
  // After fleeing, the resident's own moves pause for 3 to 6 hours.
  EXPECT_GE(resume, 10 + 180.0f);
  EXPECT_LT(resume, 10 + 360.0f);
}

TEST(TsunamiFlight, ThoseWhoFledAtOnceUseNoSecondChance) {
  Coast c(1.0, 1.0);
  residents_step(c.sim);
  ASSERT_NE(plan_of(c.sim, c.a), nullptr);
  EXPECT_EQ(c.sim.agents[c.a].tsunami_stage, TsunamiStage::own);
  c.sim.dt = 1000;  // reach the flight's end at once
  move_step(c.sim);
  EXPECT_TRUE(c.sim.agents[c.a].evacuated);
  // A warning that arrives after the resident has evacuated uses no second chance, so the stage
  // stays own.
  c.sim.agents[c.a].warned_at = 0;
  c.sim.agents[c.a].resume_at = 0;
  c.sim.t = 20;
  c.sim.dt = 1;
  residents_step(c.sim);
  EXPECT_EQ(c.sim.agents[c.a].tsunami_stage, TsunamiStage::own);
}

TEST(TsunamiFlight, APersonOnTheWayDecidesWhenTheTripEnds) {
  Coast c(0.0, 1.0);
  residents_step(c.sim);  // own chance used, no flight
  c.sim.t = 5;
  c.sim.agents[c.a].warned_at = 5;
  // A trip is under way, so residents_step leaves the stage alone even though the resident has
  // been warned.
  plan_move(c.sim, c.a, kNone, PlanGoal::to_point(), {100, 0});
  residents_step(c.sim);
  EXPECT_EQ(c.sim.agents[c.a].tsunami_stage, TsunamiStage::own) << "still on the way";
  // An expired Wait (until 3, with t at 5) counts as the end of the trip, which lets the warned
  // decision run and start a flight.
  c.sim.plan.set(c.a, Wait{3, Wait::nothing});
  residents_step(c.sim);
  EXPECT_EQ(c.sim.agents[c.a].tsunami_stage, TsunamiStage::warned);
  ASSERT_NE(plan_of(c.sim, c.a), nullptr);
  EXPECT_EQ(plan_of(c.sim, c.a)->goal.tag, PlanGoal::point);
}

// A leader in a settlement with a shelter and three households.
struct Rounds {
  Sim sim = world();
  std::uint32_t s = 0, shelter = 0, leader = 0;
  // Three households: the leader's at the origin and two others 50 m to either side. The shelter
  // at (300,0) is the settlement's only one.
  explicit Rounds(bool coastal) {
    s = add_settlement(sim, {0, 0});
    shelter = add_site(sim, SiteKind::shelter, {300, 0});
    sim.settlements[s].shelters = {shelter};
    leader = add_resident(sim, s, {0, 0});
    add_resident(sim, s, {50, 0});
    add_resident(sim, s, {-50, 0});
    Agent& a = sim.agents[leader];
    a.leader = true;
    a.coastal = coastal;
    a.evacuated = true;  // no tsunami flight in the way
    a.settled = true;
    a.resume_at = 1e9f;  // own moves paused: only rounds can move him
  }
  // Returns whether residents_step gave the leader a Plan at time t, which is whether a round
  // began.
  bool round_at(float t) {
    sim.t = t;
    residents_step(sim);
    return plan_of(sim, leader) != nullptr;
  }
};

TEST(LeaderRounds, RunInTheirWindowOnly) {
  struct Case {
    const char* name;
    bool coastal;
    float start_hour;
    float t;
    bool round;
  };
  // Rounds start at minute 20 for inland leaders and minute 270 for coastal ones, and end after 36
  // h, inclusive. They run only between 06:00 and 21:59 on the clock, which is start_hour plus t.
  const Case cases[] = {
      {"inland leader before minute 20", false, 12, 19, false},
      {"inland leader at minute 20", false, 12, 20, true},
      {"coastal leader at minute 269", true, 12, 269, false},
      {"coastal leader at minute 270", true, 12, 270, true},
      {"at the end of rounds_h", false, 0, 36 * 60, true},
      {"after rounds_h", false, 0, 36 * 60 + 1, false},
      {"at 05:59", false, 5, 59, false},
      {"at 06:00", false, 5, 60, true},
      {"at 21:59", false, 21, 59, true},
      {"at 22:00", false, 21, 60, false},
  };
  for (const Case& c : cases) {
    Rounds r(c.coastal);
    r.sim.start_hour = c.start_hour;
    EXPECT_EQ(r.round_at(c.t), c.round) << c.name;
  }
}

TEST(LeaderRounds, EveryTenthVisitIsToTheMainShelter) {
  for (const std::uint32_t done : {0u, 8u, 9u, 10u, 19u}) {
    Rounds r(false);
    r.sim.rounds[r.leader].count = done;
    // Each value of done is the count before the visit. When done % 10 == 9 the visit goes to the
    // main shelter, so 9 and 19 go there while 0, 8 and 10 go to households.
    ASSERT_TRUE(r.round_at(100));
    const Plan& p = *plan_of(r.sim, r.leader);
    if (done % 10 == 9) {
      EXPECT_EQ(p.goal, PlanGoal::to_site(r.shelter)) << done;
    } else {
      EXPECT_EQ(p.goal.tag, PlanGoal::household) << done;
      const Household& h = r.sim.settlements[r.s].households[p.goal.payload];
      // A household visit aims at home + (4,4), not at the home point itself.
      EXPECT_EQ(p.points.back(), (h.home + Vec2{4, 4}));
    }
    // count grows by one for a visit of either kind.
    EXPECT_EQ(r.sim.rounds[r.leader].count, done + 1);
  }
}

TEST(LeaderRounds, NoRoundsInASettlementOfOneHousehold) {
  Rounds r(false);
  // Only the leader's own household is left, so there is nobody to visit and no rounds record is
  // created.
  r.sim.settlements[r.s].households.resize(1);
  EXPECT_FALSE(r.round_at(100));
  EXPECT_TRUE(r.sim.rounds.empty());
}

TEST(LeaderRounds, AnExpiredWaitGivesWayToTheRound) {
  Rounds r(false);
  r.sim.plan.set(r.leader, Wait{150, Wait::go_home});
  // A wait that is still running blocks the round and creates no rounds record.
  EXPECT_FALSE(r.round_at(100)) << "a waiting leader waits";
  EXPECT_TRUE(r.sim.rounds.empty());
  // At t = 150 the wait has ended, and the round runs in its place.
  ASSERT_TRUE(r.round_at(150));
  EXPECT_EQ(plan_of(r.sim, r.leader)->goal.tag, PlanGoal::household) << "not home: the wait's action is dropped";
}

// Many residents of one settlement taking their first decision.
TEST(Evacuation, ChoicesSplitByEvacuationAndCarRatios) {
  Sim sim = world();
  const std::uint32_t s = add_settlement(sim, {0, 0});
  sim.spec.settlements[s].evac_ratio = 0.8;
  sim.spec.settlements[s].car_ratio = 0.5;
  const int n = 6000;
  // 6000 coastal residents, each in a household of their own, keep sampling error inside the
  // tolerances below.
  for (int i = 0; i < n; ++i) sim.agents[add_resident(sim, s, {0, 0})].coastal = true;
  sim.spec.behavior.self_evac_tsunami = 0;  // keep the flight out of it
  sim.spec.behavior.warned_evac_tsunami = 0;
  residents_step(sim);
  // Counts are indexed by the value of evac_choice: 0 is home, 1 is shelter and 2 is car, matching
  // the checks below.
  int by[3] = {0, 0, 0};
  for (const Agent& a : sim.agents) {
    ASSERT_LE(static_cast<int>(a.evac_choice), 2);
    by[static_cast<int>(a.evac_choice)] += 1;
    // Every first decision schedules the next own move at least a minute ahead.
    EXPECT_GE(a.resume_at, 1.0f);
  }
  EXPECT_NEAR(by[1] / double(n), 0.475, 0.025);  // shelter
  EXPECT_NEAR(by[2] / double(n), 0.475, 0.025);  // car
  EXPECT_NEAR(by[0] / double(n), 0.05, 0.012);   // home
}

TEST(Evacuation, ActingOnTheChoice) {
  struct Case {
    const char* name;
    EvacChoice choice;
    bool with_shelter;
    Vec2 pos;  // home at the origin
    PlanGoal::Tag goal;
    EvacChoice after;
  };
  // A shelter choice with no shelter falls back to stay_home. A car with no shelter parks beside
  // the house. stay_home away from home heads home.
  const Case cases[] = {
      {"to the shelter", EvacChoice::shelter, true, {0, 0}, PlanGoal::site, EvacChoice::shelter},
      {"no shelter: stays home", EvacChoice::shelter, false, {0, 0}, PlanGoal::home, EvacChoice::stay_home},
      {"car, no shelter: beside the house", EvacChoice::car, false, {0, 0}, PlanGoal::point, EvacChoice::car},
      {"home, away: goes home", EvacChoice::stay_home, true, {40, 0}, PlanGoal::home, EvacChoice::stay_home},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t s = add_settlement(sim, {0, 0});
    if (c.with_shelter) sim.settlements[s].shelters = {add_site(sim, SiteKind::shelter, {500, 0})};
    const std::uint32_t a = add_resident(sim, s, {0, 0});
    sim.agents[a].pos = c.pos;
    sim.agents[a].evac_choice = c.choice;
    residents_step(sim);
    EXPECT_TRUE(sim.agents[a].settled) << c.name;
    EXPECT_EQ(sim.agents[a].evac_choice, c.after) << c.name;
    const Plan* p = plan_of(sim, a);
    // Staying home while already at home needs no plan.
    if (c.goal == PlanGoal::home && c.pos == Vec2{0, 0}) {
      EXPECT_EQ(p, nullptr) << c.name;
    } else {
      ASSERT_NE(p, nullptr) << c.name;
      EXPECT_EQ(p->goal.tag, c.goal) << c.name;
    }
    if (c.choice == EvacChoice::car) {
      // The car parks at home + (8,8).
      EXPECT_EQ(p->points.back(), (Vec2{8, 8})) << c.name;
    }
  }
}

TEST(GoToShelter, TakesTheFirstWithRoomAndTheMainOneWhenAllAreFull) {
  struct Case {
    const char* name;
    std::uint32_t cap1, present1;
    std::optional<std::uint32_t> peak1;
    std::uint32_t present2;
    int chosen;  // 0 or 1
  };
  // A shelter counts as full at 130% of its capacity, but never below 20 people, and a recorded
  // peak above that raises the limit. A capacity of 5 gives 6.5, so the floor applies: 19 fit and
  // 20 do not. When every shelter is full, the first one listed is taken.
  const Case cases[] = {
      {"room in the first", 100, 129, {}, 0, 0},
      {"first at 130 %", 100, 130, {}, 0, 1},
      {"a small shelter holds 20", 5, 19, {}, 0, 0},
      {"a small shelter full at 20", 5, 20, {}, 0, 1},
      {"the recorded peak raises the limit", 100, 150, 200, 0, 0},
      {"all full: the first", 100, 130, {}, 130, 0},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t s = add_settlement(sim, {0, 0});
    const std::uint32_t a = add_site(sim, SiteKind::shelter, {300, 0});
    const std::uint32_t b = add_site(sim, SiteKind::shelter, {-300, 0});
    sim.sites[a].capacity = c.cap1;
    sim.sites[a].present = c.present1;
    sim.sites[a].peak_observed = c.peak1;
    sim.sites[b].present = c.present2;
    sim.settlements[s].shelters = {a, b};
    const std::uint32_t p = add_resident(sim, s, {0, 0});
    ASSERT_TRUE(go_to_shelter(sim, p)) << c.name;
    const std::uint32_t want = c.chosen == 0 ? a : b;
    // go_to_shelter sets post to the chosen shelter along with the plan.
    EXPECT_EQ(sim.agents[p].post, want) << c.name;
    EXPECT_EQ(plan_of(sim, p)->goal, PlanGoal::to_site(want)) << c.name;
  }
}

TEST(GoToShelter, FailsWithoutSettlementOrShelters) {
  Sim sim = world();
  const std::uint32_t s = add_settlement(sim, {0, 0});
  const std::uint32_t resident = add_resident(sim, s, {0, 0});
  const std::uint32_t stranger = add_person(sim, {0, 0});
  // A resident of a settlement without shelters and a person with no settlement both get false,
  // and the resident's post stays kNone.
  EXPECT_FALSE(go_to_shelter(sim, resident));
  EXPECT_FALSE(go_to_shelter(sim, stranger));
  EXPECT_EQ(sim.agents[resident].post, kNone);
}

// The mean pause between a settled person's own moves is a day over
// `trips_per_day`.
TEST(SettledMoves, NoTripsADayMeansAHundredDaysBetweenMoves) {
  Sim sim = world();
  sim.spec.behavior.trips_per_day = 0;
  const int n = 3000;
  for (int i = 0; i < n; ++i) sim.agents[add_person(sim, {0, 0})].settled = true;
  sim.start_hour = 0;  // night: no trip follows the draw
  residents_step(sim);
  double sum = 0;
  for (const Agent& a : sim.agents) sum += a.resume_at;
  // 100 days × 1440 minutes = 144000, so zero trips a day means one own move per hundred days;
  // 3000 draws keep the mean within 6%.
  EXPECT_NEAR(sum / n, 144000.0, 144000.0 * 0.06);
}

TEST(SettledMoves, ComeBackIntoTheAreaAtTheExitAndGoToThePost) {
  Sim sim = world();
  const std::uint32_t node = add_node(sim, {5000, 0});
  // The exit's node is at (5000,0), and travel_h is left empty.
  sim.exits.push_back({.id = "e", .name = "出口", .node = node, .travel_h = {}});
  const std::uint32_t post = add_site(sim, SiteKind::shelter, {4000, 0});
  const std::uint32_t a = add_person(sim, {0, 0});
  sim.agents[a].settled = true;
  sim.agents[a].exit = 0;
  sim.agents[a].post = post;
  // A come_back wait that ends at t = 10, which the test reaches by setting t to 10.
  sim.plan.set(a, Wait{10, Wait::come_back});
  sim.t = 10;
  residents_step(sim);
  // exit is cleared to kNone16 once the person is back in the area.
  EXPECT_EQ(sim.agents[a].exit, kNone16);
  ASSERT_NE(plan_of(sim, a), nullptr);
  // The trip starts at the exit's node, not at the person's recorded position.
  EXPECT_EQ(plan_of(sim, a)->points.front(), (Vec2{5000, 0}));
  EXPECT_EQ(plan_of(sim, a)->goal, PlanGoal::to_site(post));
}

TEST(PlacedPeople, BuildingOccupantsGoToOpenGroundThenLeaveOrTakeAShelter) {
  Sim sim = world();
  const std::uint32_t building = add_site(sim, SiteKind::building, {0, 0}, "庁舎");
  const std::uint32_t park = add_site(sim, SiteKind::open, {200, 0}, "公園");
  add_site(sim, SiteKind::open, {-200, 0}, "広場");  // as near: the first wins
  const std::uint32_t shelter = add_site(sim, SiteKind::shelter, {600, 0});
  const std::uint32_t a = add_at(sim, building, Role::student);
  residents_step(sim);
  // A person placed in a building gets the building choice and stays unsettled until they reach
  // open ground.
  EXPECT_EQ(sim.agents[a].evac_choice, EvacChoice::building);
  EXPECT_FALSE(sim.agents[a].settled);
  ASSERT_NE(plan_of(sim, a), nullptr);
  EXPECT_EQ(plan_of(sim, a)->goal, PlanGoal::to_site(park));
  const float resume = sim.agents[a].resume_at;
  // Their own moves resume 60 to 180 minutes later.
  EXPECT_GE(resume, 60.0f);
  EXPECT_LT(resume, 180.0f);

  // No exits: the nearest shelter becomes the person's post.
  sim.plan.set(a, Idle{});
  // Arrival at the park is set up by hand: the person is idle there at resume time.
  sim.agents[a].site = park;
  sim.t = resume;
  residents_step(sim);
  EXPECT_TRUE(sim.agents[a].settled);
  // With no exits, the nearest shelter becomes the person's post.
  EXPECT_EQ(sim.agents[a].post, shelter);
  EXPECT_EQ(plan_of(sim, a)->goal, PlanGoal::to_site(shelter));
}

// A short stay ends at its own time, however far off the person's next own
// move is: a visitor goes home after it, one of the shelter's own people who
// looked in at home goes back.
TEST(Waits, EndAtTheirOwnTimeBeforeTheNextOwnMove) {
  struct Case {
    const char* name;
    Wait::Then then;
    float now;
    bool acts;
  };
  const Case cases[] = {
      {"a visitor after the stay", Wait::go_home, 50, true},
      {"home for a while, then back", Wait::go_to_shelter, 50, true},
      {"a stay not over yet", Wait::go_home, 30, false},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t s = add_settlement(sim, {0, 0});
    const std::uint32_t shelter = add_site(sim, SiteKind::shelter, {500, 0});
    sim.settlements[s].shelters = {shelter};
    const std::uint32_t a = add_resident(sim, s, {0, 0});
    Agent& p = sim.agents[a];
    p.settled = true;
    p.evac_choice = EvacChoice::stay_home;
    p.resume_at = 3000;  // the next own move is two days off
    // The visitor stands at the shelter; in the go_to_shelter case the person is at home with the
    // shelter as post.
    if (c.then == Wait::go_home) {
      p.pos = sim.sites[shelter].pos;
      p.site = shelter;
    } else {
      p.post = shelter;
    }
    sim.plan.set(a, Wait{40, c.then});
    // The wait ends at 40, so t = 50 acts on it and t = 30 does not.
    sim.t = c.now;
    residents_step(sim);
    const Plan* plan = plan_of(sim, a);
    if (!c.acts) {
      EXPECT_EQ(plan, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(plan, nullptr) << c.name;
    EXPECT_EQ(plan->goal, c.then == Wait::go_home ? PlanGoal::to_home() : PlanGoal::to_site(shelter)) << c.name;
    EXPECT_EQ(sim.agents[a].resume_at, 3000.0f) << c.name << ": the own moves keep their pace";
  }
}

// Someone who took the nearest shelter as theirs lives there: own moves start
// and end at that shelter, never at the building they came from.
TEST(PlacedPeople, ThoseWhoTookAShelterStayWithIt) {
  struct Case {
    const char* name;
    bool at_signal_spot;  ///< back from a call rather than idle at the shelter
  };
  const Case cases[] = {{"an own move at the shelter", false}, {"the call over at a signal spot", true}};
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t building = add_site(sim, SiteKind::building, {0, 0}, "講義棟");
    const std::uint32_t shelter = add_site(sim, SiteKind::shelter, {600, 0});
    const std::uint32_t spot = add_site(sim, SiteKind::signal_spot, {900, 0}, "電波の届く丘");
    const std::uint32_t a = add_at(sim, c.at_signal_spot ? spot : shelter, Role::student);
    // home points at the building so the test can show it is never the target of a trip.
    sim.agents[a].home = sim.sites[building].pos;
    sim.agents[a].settled = true;
    sim.agents[a].post = shelter;
    // A wait until 0 is already over, so its go_to_shelter action runs in this step.
    if (c.at_signal_spot) sim.plan.set(a, Wait{0, Wait::go_to_shelter});
    residents_step(sim);
    const Plan* p = plan_of(sim, a);
    if (c.at_signal_spot) {
      ASSERT_NE(p, nullptr) << c.name;
      EXPECT_EQ(p->goal, PlanGoal::to_site(shelter)) << c.name;
    } else {
      EXPECT_EQ(p, nullptr) << c.name << ": no trip back to the building";
      EXPECT_EQ(sim.agents[a].site, shelter) << c.name;
      EXPECT_GT(sim.agents[a].resume_at, sim.t) << c.name << ": the next own move is still drawn";
    }
  }
}

// A coastal household that drives only as far as its own front door has not
// fled the sea.
TEST(CarEvacuation, ACarParkedBesideACoastalHomeIsNoEvacuation) {
  Coast c(0.0, 0.0);
  c.sim.agents[c.a].settled = false;
  c.sim.agents[c.a].evac_choice = EvacChoice::car;
  residents_step(c.sim);  // no shelters: the car is parked beside the house
  ASSERT_NE(plan_of(c.sim, c.a), nullptr);
  EXPECT_EQ(plan_of(c.sim, c.a)->goal, PlanGoal::to_point());
  c.sim.dt = 1000;
  move_step(c.sim);
  // (8,8) is about 11.3 m from home, inside the 20 m a flight point needs, so evacuated stays
  // false.
  EXPECT_EQ(c.sim.agents[c.a].pos, (Vec2{8, 8}));
  EXPECT_FALSE(c.sim.agents[c.a].evacuated);
}

}  // namespace
}  // namespace velka
