/*
 * Tests the operations step on small hand-built worlds: shelters reporting to their headquarters,
 * headquarters syncing with operations, the isolated-settlement and unknown-shelter checks,
 * liaison rounds, deposits at a headquarters and supply-plan timing. Each test starts from
 * empty_world and adds zones, sites, people and messages through the fixture helpers. It then sets
 * the clock and calls ops_step or a single routine, and reads the known-message sets, events and
 * timers. ids_of turns a BitSet into a vector so that whole sets can be compared at once.
 */
#include "ops/ops.hpp"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "world.hpp"

namespace velka {
namespace {

using namespace test;

// The expected lists below are written in ascending id order, so comparisons rely on iter()
// yielding ids in that order.
std::vector<std::uint32_t> ids_of(const BitSet& set) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t id : set.iter()) out.push_back(id);
  return out;
}

// Each case gives the shelter's links from time 0 (kNever means never) and whether its zone has a
// headquarters, then checks what the headquarters learns in one step. A satellite phone passes
// four of the six board items and leaves need_water and official behind. The roster tied to the
// shelter never appears in any case.
TEST(ShelterReports, PassWhatTheBestLinkAllows) {
  struct Case {
    const char* name;
    float starlink_at, satphone_at;
    bool has_hq;
    std::vector<std::uint32_t> hq_learns;
    bool reported;
  };
  // Board: need_water 0, fire 1, road_cut 2, trapped 3, official 4, isolated 5; a roster 6 about the shelter.
  const Case cases[] = {
      {"satellite terminal: the whole board", 0, kNever, true, {0, 1, 2, 3, 4, 5}, false},
      {"satellite phone: four items, most urgent and newest first", kNever, 0, true, {1, 2, 3, 5}, true},
      {"no link: nothing", kNever, kNever, true, {}, false},
      {"zone without headquarters: never reports", 0, 0, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = empty_world();
    const std::uint16_t z = add_zone(sim);
    if (c.has_hq) add_site(sim, SiteKind::hq, z, {0, 0});
    const std::uint32_t sh = add_site(sim, SiteKind::shelter, z, {100, 0});
    sim.sites[sh].starlink_at = c.starlink_at;
    sim.sites[sh].satphone_at = c.satphone_at;
    sim.sites[sh].present = 30;
    for (MsgKind k : {MsgKind::need_water, MsgKind::fire, MsgKind::road_cut, MsgKind::trapped, MsgKind::official,
                      MsgKind::isolated})
      sim.sites[sh].known.insert(add_msg(sim, k));
    sim.messages[add_msg(sim, MsgKind::roster)].site = sh;
    sim.t = 10;

    ops_step(sim);

    EXPECT_EQ(ids_of(sim.zones[z].known), c.hq_learns);
    EXPECT_EQ(sim.sites[sh].reported_to_hq, c.reported);
    // With a headquarters, the next report falls 120 to 240 minutes after t = 10 even when no link
    // carried anything; without one it stays at 0.
    if (c.has_hq) {
      EXPECT_GE(sim.sites[sh].next_report_at, 130.0f);
      EXPECT_LT(sim.sites[sh].next_report_at, 250.0f);
    } else {
      EXPECT_EQ(sim.sites[sh].next_report_at, 0.0f);
    }
    // The headquarters has no link of its own: nothing reaches operations.
    EXPECT_EQ(sim.ops_known.count, 0u);
  }
}

// Only the step length changes what a satellite phone carries: one item at 1 or 3 minutes, two at
// 6 and twenty at 60. The fire (id 7) comes before the trapped person (id 20), and both come ahead
// of the notices. A base station 1000 m away with a 1500 m radius covers the headquarters and
// passes all thirty.
TEST(HeadquartersSync, PassesUpAsMuchAsTheLinkCarries) {
  struct Case {
    const char* name;
    float dt;
    float satphone_at;
    bool tower;
    std::vector<std::uint32_t> ops_learns;  // empty with `all` set means everything
    bool all;
  };
  // Thirty official notices, except a fire (7) and a trapped person (20).
  const Case cases[] = {
      {"no link", 1, kNever, false, {}, false},
      {"satellite phone, 1-minute tick: one item", 1, 0, false, {7}, false},
      {"satellite phone, 3-minute tick: one item", 3, 0, false, {7}, false},
      {"satellite phone, 6-minute tick: two items", 6, 0, false, {7, 20}, false},
      {"satellite phone, hourly tick: twenty items", 60, 0, false, {}, false},
      {"a base station in range: everything", 1, kNever, true, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = empty_world();
    sim.dt = c.dt;
    const std::uint16_t z = add_zone(sim);
    const std::uint32_t hq = add_site(sim, SiteKind::hq, z, {0, 0});
    sim.sites[hq].satphone_at = c.satphone_at;
    if (c.tower) {
      Tower tw;
      tw.pos = {1000, 0};
      tw.radius = 1500;
      tw.up = true;
      sim.towers.push_back(tw);
    }
    // The expected ids 7 and 20 assume message ids equal the loop index in an empty world.
    for (std::uint32_t i = 0; i < 30; ++i)
      hq_learn(sim, z, add_msg(sim, i == 7 ? MsgKind::fire : i == 20 ? MsgKind::trapped : MsgKind::official));

    ops_step(sim);

    // The hourly case checks the count and the two urgent ids, not which notices were chosen.
    if (c.all) {
      EXPECT_EQ(sim.ops_known.count, 30u);
    } else if (c.dt == 60) {
      EXPECT_EQ(sim.ops_known.count, 20u);
      EXPECT_TRUE(sim.ops_known.contains(7) && sim.ops_known.contains(20));
    } else {
      EXPECT_EQ(ids_of(sim.ops_known), c.ops_learns);
    }
  }
}

// Operations know six kinds of message; after one step the headquarters (fixed_at 0) holds only
// road_cut, official and fire, while need_water, trapped and roster stay with operations.
TEST(HeadquartersSync, PassesDownOnlyWhatEveryMunicipalityMustActOn) {
  Sim sim = empty_world();
  const std::uint16_t z = add_zone(sim);
  sim.sites[add_site(sim, SiteKind::hq, z, {0, 0})].fixed_at = 0;
  const std::uint32_t cut = add_msg(sim, MsgKind::road_cut, 1);
  const std::uint32_t need = add_msg(sim, MsgKind::need_water, 1);
  const std::uint32_t notice = add_msg(sim, MsgKind::official, 1);
  const std::uint32_t fire = add_msg(sim, MsgKind::fire, 1);
  const std::uint32_t trapped = add_msg(sim, MsgKind::trapped, 1);
  const std::uint32_t roster = add_msg(sim, MsgKind::roster, 1);
  for (const std::uint32_t m : {cut, need, notice, fire, trapped, roster}) ops_learn(sim, m);

  ops_step(sim);

  EXPECT_EQ(ids_of(sim.zones[z].known), (std::vector<std::uint32_t>{cut, notice, fire}));
}

// Runs with and without hq_appview. The headquarters picks up internet items and social posts
// about its own zone only, and publishes road_cut to the internet but not need_food. Operations
// end up with both posts; the other zone's internet item reaches them only when hq_appview is set.
TEST(HeadquartersSync, AConnectedHeadquartersWatchesItsOwnZoneAndPublishesHazards) {
  for (const bool appview : {true, false}) {
    SCOPED_TRACE(appview ? "app view" : "no app view");
    Sim sim = empty_world();
    sim.params.hq_appview = appview;
    sim.dt = 100000;  // every chance of the tick is certain
    const std::uint16_t z = add_zone(sim);
    const std::uint16_t other = add_zone(sim);
    sim.sites[add_site(sim, SiteKind::hq, z, {0, 0})].fixed_at = 0;
    const std::uint32_t own_web = add_msg(sim, MsgKind::trapped, z);
    const std::uint32_t other_web = add_msg(sim, MsgKind::trapped, other);
    const std::uint32_t own_post = add_msg(sim, MsgKind::fake_rescue, z);
    const std::uint32_t other_post = add_msg(sim, MsgKind::fake_rescue, other);
    const std::uint32_t cut = add_msg(sim, MsgKind::road_cut, z);
    const std::uint32_t need = add_msg(sim, MsgKind::need_food, z);
    put_internet(sim, own_web);
    put_internet(sim, other_web);
    sim.sns_posts.insert(own_post);
    sim.sns_posts.insert(other_post);
    hq_learn(sim, z, cut);
    hq_learn(sim, z, need);

    ops_step(sim);

    EXPECT_EQ(ids_of(sim.zones[z].known), (std::vector<std::uint32_t>{own_web, own_post, cut, need}));
    EXPECT_TRUE(sim.internet.contains(cut));
    EXPECT_FALSE(sim.internet.contains(need));
    EXPECT_TRUE(sim.ops_known.contains(own_post) && sim.ops_known.contains(other_post));
    EXPECT_EQ(sim.ops_known.contains(other_web), appview);
  }
}

// Headquarters at node 0; the settlement's only road is cut from the start.
struct Cutoff {
  Sim sim = empty_world();
  std::uint32_t s = 0;
  std::uint32_t road = 0;

  Cutoff() {
    const std::uint16_t z = add_zone(sim);
    const std::uint32_t n0 = add_node(sim, {0, 0});
    const std::uint32_t n1 = add_node(sim, {3000, 0});
    road = add_road(sim, n0, n1, 0);
    const std::uint32_t hq = add_site(sim, SiteKind::hq, z, {0, 0});
    sim.sites[hq].node = n0;
    // The 120 people show up as the isolation message's value and in the event's count.
    s = add_settlement(sim, z, {3000, 0}, 120, "奥");
    sim.settlements[s].node = n1;
  }

  // Calls ops_step every 60 minutes from the current sim.t up to and including t_end. At learn_at
  // it hands the settlement's isolation message, if one exists, to its zone's headquarters, or to
  // operations when by_ops is set. A later call starts again at the current sim.t, so that time is
  // stepped a second time.
  void run_until(float t_end, float learn_at = kNever, bool by_ops = false) {
    for (float t = sim.t; t <= t_end; t += 60) {
      sim.t = t;
      const std::uint32_t m = sim.settlements[s].isolated_msg;
      // The exact float match works because t moves in whole steps of 60 from 0, so 1200 is
      // reached exactly.
      if (t == learn_at && m != kNone) {
        if (by_ops)
          ops_learn(sim, m);
        else
          hq_learn(sim, sim.messages[m].zone, m);
      }
      ops_step(sim);
    }
  }
};

// isolated_since is already 0 by 120 minutes, but the message appears only by 180. The event comes
// at 2880 (48 hours) unless someone in charge learned the message at 1200, and nothing further is
// raised up to 6000.
TEST(IsolationCheck, MessageAtThreeHoursEventAtTwoDaysWhileNobodyInChargeKnows) {
  struct Case {
    const char* name;
    float learn_at;
    bool by_ops;
    bool event;
  };
  const Case cases[] = {
      {"nobody learns", kNever, false, true},
      {"headquarters learns", 1200, false, false},
      {"operations learn", 1200, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cutoff w;
    w.run_until(120);
    EXPECT_EQ(w.sim.settlements[w.s].isolated_since, 0.0f);
    EXPECT_EQ(w.sim.settlements[w.s].isolated_msg, kNone);
    w.run_until(180);
    const std::uint32_t m = w.sim.settlements[w.s].isolated_msg;
    ASSERT_NE(m, kNone);
    EXPECT_EQ(w.sim.messages[m].kind, MsgKind::isolated);
    EXPECT_EQ(w.sim.messages[m].text, "奥が孤立（約120人）");
    EXPECT_EQ(w.sim.messages[m].value, 120.0f);
    EXPECT_EQ(w.sim.messages[m].settlement, w.s);
    w.run_until(2820, c.learn_at, c.by_ops);
    EXPECT_TRUE(w.sim.events.empty());
    w.run_until(2880);
    ASSERT_EQ(w.sim.events.size(), c.event ? 1u : 0u);
    if (c.event) {
      const SimEvent& e = w.sim.events[0];
      EXPECT_EQ(e.kind, EventKind::isolated_unknown);
      EXPECT_EQ(e.severity, 2);
      EXPECT_EQ(e.label, "孤立集落を把握できていない");
      EXPECT_EQ(e.text, "奥（約120人）が孤立して48時間、本部は把握していない");
      EXPECT_EQ(e.count, 120u);
    }
    w.run_until(6000);
    EXPECT_EQ(w.sim.events.size(), c.event ? 1u : 0u);
  }
}

// Of eight residents, the child, the dead one and the one with exit 0 are skipped, so persons 3 to
// 7 learn the message and reach is 5. Reopening the road at 300 resets isolated_since to kNever
// but keeps the old message on the settlement.
TEST(IsolationCheck, TellsTheFirstFiveAdultsStillThereAndForgetsAReopenedRoad) {
  Cutoff w;
  Sim& sim = w.sim;
  std::vector<std::uint32_t> people;
  for (int i = 0; i < 8; ++i) people.push_back(add_resident(sim, w.s, {3000, 0}));
  sim.agents[people[0]].age_class = AgeClass::child;
  sim.agents[people[1]].state = AgentState::dead;
  sim.agents[people[2]].exit = 0;
  w.run_until(180);
  const std::uint32_t m = sim.settlements[w.s].isolated_msg;
  ASSERT_NE(m, kNone);
  for (std::size_t i = 0; i < people.size(); ++i)
    EXPECT_EQ(sim.known[people[i]].contains(m), i >= 3) << "person " << i;
  EXPECT_EQ(sim.messages[m].reach, 5u);

  sim.edges[w.road].cut_until = 300;
  w.run_until(300);
  EXPECT_EQ(sim.settlements[w.s].isolated_since, kNever);
  EXPECT_EQ(sim.settlements[w.s].isolated_msg, m);
}

// A zone with no hq_site is not checked. A world with no nodes or roads marks nothing even at t =
// 600, and next_isolation_check is left at 60.
TEST(IsolationCheck, SkipsZonesWithoutHeadquartersAndWorldsWithoutRoads) {
  Cutoff w;
  w.sim.zones[0].hq_site = kNone;
  w.run_until(600);
  EXPECT_EQ(w.sim.settlements[w.s].isolated_since, kNever);

  Sim bare = empty_world();
  add_zone(bare);
  add_site(bare, SiteKind::hq, 0, {0, 0});
  add_settlement(bare, 0, {3000, 0});
  bare.t = 600;
  ops_step(bare);
  EXPECT_EQ(bare.settlements[0].isolated_since, kNever);
  EXPECT_EQ(bare.next_isolation_check, 60.0f);
}

// The event needs 4320 minutes (72 hours), at least ten people present and a shelter the
// headquarters does not know. next_report_at is kNever so that no report falls due, and the second
// step shows the event is raised once.
TEST(UnknownShelters, RaisedAfterThreeDaysForTenPeopleNobodyKnows) {
  struct Case {
    const char* name;
    float t;
    std::uint32_t present;
    bool known_to_hq;
    bool event;
  };
  const Case cases[] = {
      {"before 72 h", 4319, 50, false, false},
      {"nine people", 4320, 9, false, false},
      {"ten people at 72 h", 4320, 10, false, true},
      {"known to headquarters", 5000, 50, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = empty_world();
    add_zone(sim);
    const std::uint32_t sh = add_site(sim, SiteKind::shelter, 0, {0, 0}, "寺");
    sim.sites[sh].present = c.present;
    sim.sites[sh].peak = c.present;
    sim.sites[sh].known_to_hq = c.known_to_hq;
    sim.sites[sh].next_report_at = kNever;
    sim.t = c.t;
    ops_step(sim);
    ops_step(sim);
    ASSERT_EQ(sim.events.size(), c.event ? 1u : 0u);
    if (c.event) {
      EXPECT_EQ(sim.events[0].kind, EventKind::shelter_unknown);
      EXPECT_EQ(sim.events[0].label, "避難所を本部が把握していない");
      EXPECT_EQ(sim.events[0].text, "寺（10人）の存在を本部が3日たっても把握していない");
      EXPECT_EQ(sim.events[0].count, 10u);
    }
  }
}

// There are no rescue teams, and three liaisons per zone come from hour 6 (360). Each known
// shelter gets one liaison; the third idles 30 minutes until 390. A shelter is revisited only 720
// minutes after its visit at 400, at 1120, and the shelter the headquarters does not know is never
// visited.
TEST(Liaisons, NeverShareAShelterAndComeBackAfterTwelveHours) {
  Sim sim = empty_world();
  sim.spec.rescue.teams = Curve{{{0, 0}}};
  sim.spec.supply.liaisons_per_zone = 3;
  sim.spec.supply.liaison_from_h = 6;
  const std::uint16_t z = add_zone(sim);
  const std::uint32_t hq = add_site(sim, SiteKind::hq, z, {0, 0});
  const std::uint32_t a = add_site(sim, SiteKind::shelter, z, {500, 0});
  const std::uint32_t b = add_site(sim, SiteKind::shelter, z, {0, 500});
  const std::uint32_t hidden = add_site(sim, SiteKind::shelter, z, {-500, 0});
  sim.sites[a].known_to_hq = true;
  sim.sites[b].known_to_hq = true;
  for (std::uint32_t s : {a, b, hidden}) sim.sites[s].next_report_at = kNever;
  const std::uint32_t board_msg = add_msg(sim, MsgKind::need_food);
  sim.sites[a].known.insert(board_msg);

  sim.t = 359;
  spawn_responders(sim);
  EXPECT_TRUE(sim.teams.empty());
  // Spawning twice at 360 still yields three: the count follows the spec, not the number of calls.
  sim.t = 360;
  spawn_responders(sim);
  spawn_responders(sim);
  ASSERT_EQ(sim.teams.size(), 3u);
  for (const Team& t : sim.teams) {
    EXPECT_EQ(sim.agents[t.agent].role, Role::liaison);
    EXPECT_EQ(t.base, hq);
    EXPECT_EQ(t.zone, z);
  }

  auto jobs = [&] {
    std::vector<TeamJob> out;
    for (const Team& t : sim.teams) out.push_back(t.job);
    return out;
  };
  auto arrive_all = [&] {
    for (const Team& t : sim.teams) arrive(sim, t.agent);
  };
  ops_step(sim);
  EXPECT_EQ(jobs(), (std::vector<TeamJob>{job::ToShelter{a}, job::ToShelter{b}, job::Idle{}}));
  EXPECT_EQ(sim.teams[2].busy_until, 390.0f);

  arrive_all();
  // At the shelter the liaison marks it reported, dates the visit and picks up the shelter's
  // board.
  sim.t = 400;
  ops_step(sim);
  EXPECT_EQ(jobs(), (std::vector<TeamJob>{job::Return{}, job::Return{}, job::Idle{}}));
  EXPECT_TRUE(sim.sites[a].reported_to_hq);
  EXPECT_EQ(sim.teams[0].visited_at[a], 400.0f);
  EXPECT_TRUE(sim.known[sim.teams[0].agent].contains(board_msg));

  arrive_all();
  sim.t = 410;
  ops_step(sim);
  EXPECT_TRUE(sim.zones[z].known.contains(board_msg));  // handed in at the headquarters
  for (float t : {500.0f, 1119.0f}) {
    sim.t = t;
    ops_step(sim);
    EXPECT_EQ(jobs(), (std::vector<TeamJob>{job::Return{}, job::Return{}, job::Idle{}})) << "at " << t;
  }
  sim.t = 1120;
  ops_step(sim);
  EXPECT_EQ(jobs(), (std::vector<TeamJob>{job::ToShelter{a}, job::ToShelter{b}, job::Idle{}}));
  for (const Team& t : sim.teams) EXPECT_EQ(t.visited_at[hidden], kLongAgo);
}

// deposit_at_hq hands the person's messages to the zone and dates them with hq_at. It gives the
// person the headquarters' road_cut but nothing known only to operations, and records anpi_hq_at.
// brief then adds what operations know and counts one reception.
TEST(Deposits, HeadquartersCounterAndBriefing) {
  Sim sim = empty_world();
  const std::uint16_t z = add_zone(sim);
  const std::uint32_t hq = add_site(sim, SiteKind::hq, z, {0, 0});
  const std::uint32_t p = add_person(sim, {0, 0});
  const std::uint32_t carried = add_msg(sim, MsgKind::trapped);
  const std::uint32_t cut = add_msg(sim, MsgKind::road_cut);
  const std::uint32_t roster = add_msg(sim, MsgKind::roster);
  const std::uint32_t ops_only = add_msg(sim, MsgKind::fire);
  learn(sim, p, carried, Via::talk);
  hq_learn(sim, z, cut);
  hq_learn(sim, z, roster);
  ops_learn(sim, ops_only);
  sim.t = 50;

  deposit_at_hq(sim, p, hq);
  EXPECT_TRUE(sim.zones[z].known.contains(carried));
  EXPECT_EQ(sim.messages[carried].hq_at, 50.0f);
  EXPECT_TRUE(sim.known[p].contains(cut));
  EXPECT_FALSE(sim.known[p].contains(roster));  // paperwork stays at the counter
  EXPECT_FALSE(sim.known[p].contains(ops_only));
  EXPECT_EQ(sim.agents[p].anpi_hq_at, 50.0f);

  brief(sim, p);
  EXPECT_TRUE(sim.known[p].contains(ops_only));
  EXPECT_EQ(sim.messages[ops_only].reach, 1u);
}

// Planning every 6 hours, a step at 30 sets the next round to 30 + 360 = 390; a step at 389 leaves
// it there.
TEST(SupplyPlanning, NextRoundSetAtTheEndOfTheTick) {
  Sim sim = empty_world();
  sim.spec.supply.plan_every_h = 6;
  sim.t = 30;
  ops_step(sim);
  EXPECT_EQ(sim.next_supply_plan, 390.0f);
  sim.t = 389;
  ops_step(sim);
  EXPECT_EQ(sim.next_supply_plan, 390.0f);
}

}  // namespace
}  // namespace velka
