/*
 * Tests spawning of responders, how rescue teams choose, reach and finish jobs, and how trapped
 * victims are found, freed or die. rescue_world, Village and Field build small worlds. Spawning,
 * victim, passer-by and rescue routines are then called directly at set times. Results are read
 * from team jobs and timers, victim status and times, messages, counters and events. Several cases
 * compare the generator before and after a call to pin down exactly how many draws it makes.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comms/proximity.hpp"
#include "world.hpp"
#include "ops/ops.hpp"

namespace velka {
namespace {

using namespace test;

// Two zones; headquarters far from and near the origin; no liaisons, trucks or helicopters.
Sim rescue_world() {
  // Site 0 is zone 0's headquarters at (9000, 0) and site 1 is zone 1's at (100, 0); tests below
  // refer to them by these indices.
  Sim sim = empty_world();
  sim.spec.supply.liaisons_per_zone = 0;
  add_zone(sim, "東");
  add_zone(sim, "西");
  add_site(sim, SiteKind::hq, 0, {9000, 0}, "遠い本部");
  add_site(sim, SiteKind::hq, 1, {100, 0}, "近い本部");
  return sim;
}

// The cases fit this rule: curve value × population_scale floored at 0.05 ×
// rescue_capacity_factor, rounded. So 2 × 0.25 = 0.5 gives 1, and 40 × 0.05 = 2. A curve rising
// from 0 to 10 over ten hours gives 5 at 300 minutes. A second spawn_responders call adds nothing.
TEST(Spawning, TeamCountsFollowTheCurveAndTheScaleFactors) {
  struct Case {
    const char* name;
    Curve teams;
    double scale, factor;
    float t;
    std::size_t expected;
  };
  const Case cases[] = {
      {"two teams", Curve{{{0, 2}}}, 1, 1, 0, 2},
      {"factor 0.25 rounds 0.5 up", Curve{{{0, 2}}}, 1, 0.25, 0, 1},
      {"scale floored at 0.05", Curve{{{0, 40}}}, 0.01, 1, 0, 2},
      {"curve half way at hour 5", Curve{{{0, 0}, {10, 10}}}, 1, 1, 300, 5},
      {"nothing yet", Curve{{{0, 0}, {10, 10}}}, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = rescue_world();
    sim.spec.rescue.teams = c.teams;
    sim.params.population_scale = c.scale;
    sim.params.rescue_capacity_factor = c.factor;
    sim.t = c.t;
    spawn_responders(sim);
    spawn_responders(sim);
    EXPECT_EQ(sim.teams.size(), c.expected);
    EXPECT_EQ(sim.teams_spawned, c.expected);
  }
}

// With three teams, a fire station in zone 0 supplies the first team (zone 0) even with no local
// teams asked for, and two teams when two are asked. The rest start at site 1, the headquarters
// nearest the origin, with no zone. A hospital does not count as a station, and each crew starts
// at its base's position.
TEST(Spawning, LocalTeamsComeFirstFromTheFireStations) {
  struct Case {
    const char* name;
    std::uint32_t local_teams;
    bool station;
    std::vector<std::uint32_t> bases;
    std::vector<std::uint16_t> zones;
  };
  // Sites: 0 far hq (zone 0), 1 near hq (zone 1), 2 fire station (zone 0).
  const Case cases[] = {
      {"no local teams asked, a station present", 0, true, {2, 1, 1}, {0, kNone16, kNone16}},
      {"two local teams, one station", 2, true, {2, 2, 1}, {0, 0, kNone16}},
      {"no station: all from the base nearest the origin", 2, false, {1, 1, 1}, {kNone16, kNone16, kNone16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = rescue_world();
    sim.spec.rescue.teams = Curve{{{0, 3}}};
    sim.spec.rescue.local_teams = c.local_teams;
    add_site(sim, c.station ? SiteKind::fire : SiteKind::hospital, 0, {5000, 5000});
    spawn_responders(sim);
    ASSERT_EQ(sim.teams.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sim.teams[i].base, c.bases[i]) << "team " << i;
      EXPECT_EQ(sim.teams[i].zone, c.zones[i]) << "team " << i;
      EXPECT_EQ(sim.agents[sim.teams[i].agent].pos, sim.sites[c.bases[i]].pos);
    }
  }
}

// Naming sites[0].id as the base sends all teams, helicopters included, from the far headquarters.
// The helicopter curve gives 2 at hour 1, and they are spawned after the ground team.
TEST(Spawning, HelicoptersAndTheNamedBase) {
  Sim sim = rescue_world();
  sim.spec.rescue.teams = Curve{{{0, 1}}};
  sim.spec.rescue.local_teams = 0;
  sim.spec.rescue.helicopters = Curve{{{0, 0}, {1, 2}}};
  sim.spec.rescue.base = sim.sites[0].id;
  sim.t = 60;
  spawn_responders(sim);
  ASSERT_EQ(sim.teams.size(), 3u);
  EXPECT_EQ(sim.helis_spawned, 2u);
  for (const Team& t : sim.teams) EXPECT_EQ(t.base, 0u);
  EXPECT_FALSE(sim.teams[0].heli);
  EXPECT_TRUE(sim.teams[1].heli && sim.teams[2].heli);
}

// spawn_team makes exactly one draw, which sets has_app against staff_adoption; car navigation is
// decided by the team index. The crew copies jitter, pace, carrier, is_ios and anpi_hq_at from
// person 0 but not family_outside, and starts with a full battery at base site 1.
TEST(SpawnTeam, OneDrawACopiedCrewAndCarUnitsByTeamIndex) {
  Sim sim = rescue_world();
  sim.params.staff_adoption = 0.5;
  sim.params.carnav_adoption = 0.5;
  sim.params.carnav_connected = 0.3;
  const std::uint32_t first = add_person(sim, {1, 2});
  Agent& f = sim.agents[first];
  f.jitter = 0.25f;
  f.pace = 0.75f;
  f.carrier = 2;
  f.is_ios = true;
  f.family_outside = true;
  f.anpi_hq_at = 7;
  f.battery = 0.1f;
  const std::uint32_t known = add_msg(sim, MsgKind::road_cut);
  ops_learn(sim, known);

  // Team index k: h = (k × 2654435761) mod 1000 is 0, 761, 522, 283 for k = 0..3;
  // a unit when 500 > h, connected when 300 > 7h mod 1000 (0, -, -, 981).
  struct Case {
    bool heli;
    bool carnav, connected;
  };
  const Case cases[] = {{false, true, true}, {false, false, false}, {false, false, false}, {false, true, false},
                        {true, false, false}};
  // Index 4 hashes to 44, below 500, yet as a helicopter it gets no car navigation.
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    Rng expected = sim.rng;
    const bool app = expected.uniform_f64() < 0.5;
    const std::uint32_t ti = spawn_team(sim, Role::rescue_team, 1, k == 0, cases[k].heli);
    EXPECT_EQ(sim.rng, expected);  // exactly one draw
    EXPECT_EQ(ti, k);
    const Team& t = sim.teams[ti];
    const Agent& a = sim.agents[t.agent];
    EXPECT_EQ(a.has_app, app);
    EXPECT_EQ(a.has_carnav, cases[k].carnav);
    EXPECT_EQ(a.carnav_connected, cases[k].connected);
    EXPECT_EQ(a.jitter, 0.25f);
    EXPECT_EQ(a.pace, 0.75f);
    EXPECT_EQ(a.carrier, 2);
    EXPECT_TRUE(a.is_ios);
    EXPECT_EQ(a.anpi_hq_at, 7.0f);
    EXPECT_FALSE(a.family_outside);
    EXPECT_EQ(a.battery, 1.0f);
    EXPECT_EQ(a.role, Role::rescue_team);
    EXPECT_EQ(a.team, ti);
    EXPECT_EQ(a.site, 1u);
    EXPECT_EQ(a.post, 1u);
    EXPECT_EQ(a.zone, 1);
    EXPECT_EQ(a.settlement, kNone);
    EXPECT_TRUE(a.anpi_registered && a.settled && a.has_car && a.has_phone);
    EXPECT_TRUE(sim.known[t.agent].contains(known));
    EXPECT_EQ(sim.known.size(), sim.agents.size());
    EXPECT_EQ(sim.anpi_posted.size(), sim.agents.size());
    // Only a team spawned with the fourth argument true is tied to its base's zone.
    EXPECT_EQ(t.zone, k == 0 ? 1 : kNone16);
    EXPECT_EQ(t.heli, cases[k].heli);
    EXPECT_EQ(t.busy_until, 0.0f);
    EXPECT_EQ(t.job_until, kNever);
    EXPECT_EQ(t.visited_at, std::vector<float>(sim.sites.size(), kLongAgo));
  }
}

// A crew that arrives later starts with a copy of what operations know: it
// neither counts as one more reception of each message nor dates a warning.
TEST(SpawnTeam, KnowsWhatOperationsKnowWithoutHearingItAgain) {
  Sim sim = rescue_world();
  add_person(sim, {1, 2});
  const std::uint32_t warning = add_msg(sim, MsgKind::tsunami_warning);
  const std::uint32_t cut = add_msg(sim, MsgKind::road_cut);
  const std::uint32_t unknown = add_msg(sim, MsgKind::need_water);
  ops_learn(sim, warning);
  ops_learn(sim, cut);
  learn(sim, 0, cut, Via::in_person);
  std::vector<std::uint32_t> reach;
  for (const Message& m : sim.messages) reach.push_back(m.reach);
  sim.t = 90;

  // Reach is compared for every message afterwards, so copying ops_known into a new crew must not
  // raise any message's reach.
  for (const Role role : {Role::rescue_team, Role::supply_truck, Role::liaison}) {
    const std::uint32_t agent = sim.teams[spawn_team(sim, role, 1, false, false)].agent;
    EXPECT_EQ(sim.known[agent], sim.ops_known) << static_cast<int>(role);
    EXPECT_FALSE(sim.known[agent].contains(unknown));
    EXPECT_EQ(sim.agents[agent].warned_at, kNever) << static_cast<int>(role);
  }
  for (std::size_t m = 0; m < sim.messages.size(); ++m) EXPECT_EQ(sim.messages[m].reach, reach[m]) << m;
}

// One settlement "浜" with a trapped person at the origin.
struct Village {
  Sim sim = empty_world();
  std::uint32_t s = 0;

  Village() {
    add_zone(sim);
    s = add_settlement(sim, 0, {0, 0}, 100, "浜");
  }

  // Steps victims_step while sim.t < until, advancing by dt, so the last step runs just before
  // until.
  void run(float until) {
    for (; sim.t < until; sim.t += sim.dt) victims_step(sim);
  }
};

// Over two days, a living neighbour at 10 m finds the victim and learns its message, while one at
// 30 m does not and the dead resident never counts. Only a light victim is freed: ended_at is
// neighbor_rescue_at rounded up with ceil, and the person turns normal, heads for a shelter and
// resumes 30 minutes later. A heavy victim stays trapped with neighbor_rescue_at kNever.
TEST(Victims, NeighboursFreeOnlyLightVictimsTheyFind) {
  struct Case {
    const char* name;
    bool heavy;
    float neighbour_m;
    VictimStatus after_two_days;
    bool found;
  };
  const Case cases[] = {
      {"light, neighbour at 10 m", false, 10, VictimStatus::freed_by_neighbors, true},
      {"heavy, neighbour at 10 m", true, 10, VictimStatus::trapped, true},
      {"light, neighbour at 30 m", false, 30, VictimStatus::trapped, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Village w;
    Sim& sim = w.sim;
    const std::uint32_t vi = add_victim(sim, w.s, {0, 0}, c.heavy);
    const std::uint32_t far = add_resident(sim, w.s, {0, 25});
    const std::uint32_t near = add_resident(sim, w.s, {c.neighbour_m, 0});
    sim.agents[far].state = AgentState::dead;
    w.run(2880);
    const Victim& v = sim.victims[vi];
    ASSERT_NE(v.msg, kNone);
    EXPECT_EQ(sim.messages[v.msg].text, "浜で倒壊家屋に閉じ込め");
    EXPECT_EQ(sim.messages[v.msg].victim, vi);
    EXPECT_EQ(sim.messages[v.msg].settlement, w.s);
    EXPECT_TRUE(sim.known[v.agent].contains(v.msg));
    EXPECT_EQ(v.finder, c.found ? near : kNone);
    EXPECT_EQ(sim.known[near].contains(v.msg), c.found);
    EXPECT_EQ(v.status, c.after_two_days);
    const Agent& a = sim.agents[v.agent];
    if (c.after_two_days == VictimStatus::freed_by_neighbors) {
      EXPECT_EQ(v.ended_at, std::ceil(v.neighbor_rescue_at));
      EXPECT_GT(v.neighbor_rescue_at, v.found_at);
      EXPECT_EQ(sim.counters.rescued_by_neighbors, 1u);
      EXPECT_EQ(a.state, AgentState::normal);
      EXPECT_FALSE(a.settled);
      EXPECT_EQ(a.evac_choice, EvacChoice::shelter);
      EXPECT_EQ(a.resume_at, v.ended_at + 30);
    } else {
      EXPECT_EQ(v.neighbor_rescue_at, kNever);
      EXPECT_EQ(a.state, AgentState::trapped);
    }
  }
}

// The victim's deadline is 90 (1.5 hours), so it dies at that step. A team on its way gives the
// too-late reason, and headquarters or operations knowing a found victim gives the no-team reason.
// A message known beyond the victim but never reaching anyone in charge gives the report reason,
// found or not. No one else knowing gives the nobody-found reason, even when operations knew.
TEST(Victims, DeathEventGivesTheReason) {
  struct Case {
    const char* name;
    std::uint32_t extra_reach;  // people besides the victim who know the message
    bool found, hq, ops, team;
    const char* reason;
  };
  const Case cases[] = {
      {"nobody found the person", 0, false, false, false, false, "誰にも発見されず"},
      {"nobody found, operations knew", 0, false, false, true, false, "誰にも発見されず"},
      {"found, report never arrived", 1, true, false, false, false, "要救助の情報が本部・救助機関に届かず"},
      {"heard of but not found, report never arrived", 1, false, false, false, false,
       "要救助の情報が本部・救助機関に届かず"},
      {"headquarters knew, no team", 1, true, true, false, false, "本部は把握していたが救助隊が割り当てられず"},
      {"operations knew, no team", 1, true, false, true, false, "本部は把握していたが救助隊が割り当てられず"},
      {"a team was on its way", 1, true, true, true, true, "救助隊が到着・救出する前に"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Village w;
    Sim& sim = w.sim;
    const std::uint32_t vi = add_victim(sim, w.s, {0, 0}, true, 90);
    // The step at t = 1 creates the victim's message that the cases then spread.
    sim.t = 1;
    victims_step(sim);
    Victim& v = sim.victims[vi];
    const std::uint32_t m = v.msg;
    if (c.extra_reach) learn(sim, add_person(sim, {0, 5000}), m, Via::talk);
    if (c.found) v.found_at = 10;
    if (c.hq) hq_learn(sim, 0, m);
    if (c.ops) ops_learn(sim, m);
    if (c.team) v.team = 0;
    sim.t = 90;
    victims_step(sim);
    EXPECT_EQ(v.status, VictimStatus::dead);
    EXPECT_EQ(v.ended_at, 90.0f);
    EXPECT_EQ(sim.agents[v.agent].state, AgentState::dead);
    EXPECT_EQ(sim.counters.trapped_dead, 1u);
    ASSERT_EQ(sim.events.size(), 1u);
    const SimEvent& e = sim.events[0];
    EXPECT_EQ(e.kind, EventKind::rescue_too_late);
    EXPECT_EQ(e.severity, 3);
    EXPECT_EQ(e.label, "救助が間に合わない");
    EXPECT_EQ(e.count, 1u);
    EXPECT_EQ(e.text, std::string("浜: ") + c.reason + "（閉じ込めから1.5時間）");
    sim.t = 91;
    victims_step(sim);
    EXPECT_EQ(sim.events.size(), 1u);
  }
}

// A passer-by must be alive and strictly closer than 20 m to a victim not yet found. With dt = 30
// the chance is certain, and the generator moves only when a chance is taken.
TEST(PassersBy, TheFirstPersonOnTheirFeetWithinTwentyMetresGetsOneChance) {
  struct Case {
    const char* name;
    float distance;
    bool alive;
    float found_before;
    bool found_now;
  };
  const Case cases[] = {
      {"at 19 m", 19, true, kNever, true},
      {"at 20 m", 20, true, kNever, false},
      {"a dead passer-by", 5, false, kNever, false},
      {"already found", 5, true, 50, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Village w;
    Sim& sim = w.sim;
    sim.dt = 30;  // a certain find for whoever gets the chance
    const std::uint32_t vi = add_victim(sim, w.s, {1, 1}, true);
    sim.victims[vi].found_at = c.found_before;
    const std::uint32_t p = add_person(sim, {1 + c.distance, 1});
    if (!c.alive) sim.agents[p].state = AgentState::dead;
    sim.t = 100;
    ProximityGrids grids;
    grids.rebuild(sim);
    const Rng before = sim.rng;
    passers_by(sim, grids);
    const Victim& v = sim.victims[vi];
    EXPECT_EQ(v.found_at == 100.0f, c.found_now);
    EXPECT_EQ(v.finder, c.found_now ? p : kNone);
    EXPECT_EQ(sim.rng == before, !c.found_now);
  }

  // A crowd gives one chance per tick, not one per person.
  Village w;
  Sim& sim = w.sim;
  sim.dt = 1;
  add_victim(sim, w.s, {1, 1}, true);
  for (int i = 0; i < 5; ++i) add_person(sim, {3.0f + i, 1});
  ProximityGrids grids;
  grids.rebuild(sim);
  Rng expected = sim.rng;
  expected.uniform_f32();
  passers_by(sim, grids);
  EXPECT_EQ(sim.rng, expected);
}

// A rescue team at the origin, commanded by operations, and a village 4 km east.
struct Field {
  Sim sim = empty_world();
  std::uint32_t s = 0;
  std::uint32_t team = 0;
  std::uint32_t agent = 0;

  // The seed makes each Field's draws repeatable, and the team is based at site 0, the
  // headquarters at the origin.
  explicit Field(bool heli = false, std::uint64_t seed = 1) {
    sim.rng = Rng(seed);
    add_zone(sim);
    add_site(sim, SiteKind::hq, 0, {0, 0});
    s = add_settlement(sim, 0, {4000, 0}, 300, "谷");
    sim.settlements[s].collapse = 0.3;
    team = spawn_team(sim, Role::rescue_team, 0, false, heli);
    agent = sim.teams[team].agent;
  }

  // Adds a victim and a trapped message at the same spot, links each to the other and hands the
  // message to operations.
  std::uint32_t reported_victim(Vec2 pos, bool heavy, float deadline = kNever) {
    const std::uint32_t vi = add_victim(sim, s, pos, heavy, deadline);
    const std::uint32_t m = add_msg(sim, MsgKind::trapped, 0, pos);
    sim.messages[m].victim = vi;
    sim.victims[vi].msg = m;
    ops_learn(sim, m);
    return vi;
  }
};

// Heavy victims come before light ones whatever the distance, and a heavy one with
// neighbor_rescue_at set is passed over. So the team takes the heavy victim 9 km away. A
// helicopter's plan is two points straight to the target at speed 2500, flagged on_foot.
TEST(AssignRescue, HeavyVictimsFirstAndHelicoptersFlyStraight) {
  for (const bool heli : {false, true}) {
    SCOPED_TRACE(heli ? "helicopter" : "team");
    Field f(heli);
    Sim& sim = f.sim;
    const std::uint32_t light = f.reported_victim({100, 0}, false);
    const std::uint32_t freed_soon = f.reported_victim({50, 0}, true);
    sim.victims[freed_soon].neighbor_rescue_at = 500;
    const std::uint32_t heavy = f.reported_victim({9000, 0}, true);
    sim.t = 10;
    assign_rescue(sim, f.team);
    EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Rescue{heavy}});
    EXPECT_EQ(sim.victims[heavy].team, f.team);
    EXPECT_EQ(sim.victims[light].team, kNone);
    const Plan& p = std::get<Plan>(sim.plan[f.agent]);
    EXPECT_EQ(p.goal.tag, PlanGoal::team_target);
    EXPECT_EQ(p.points.back(), (Vec2{9000, 0}));
    if (heli) {
      EXPECT_EQ(p.points.size(), 2u);
      EXPECT_EQ(p.speed, 2500.0f);
      EXPECT_TRUE(p.on_foot);
    }
  }
}

// Each round resets the team to idle and asks again, stopping at the first job that is not
// CheckFake. Exactly 30 of the 100 false requests are answered, in ascending id order and
// identically for both seeds, and the list matches fake_dispatched.
TEST(AssignRescue, SevenInTenFalseRequestsAreIgnoredByTheirIdsAlone) {
  std::vector<std::vector<std::uint32_t>> answered_by_seed;
  for (const std::uint64_t seed : {1u, 2u}) {
    Field f(false, seed);
    Sim& sim = f.sim;
    for (int i = 0; i < 100; ++i) ops_learn(sim, add_msg(sim, MsgKind::fake_rescue, 0, {200, 0}));
    std::vector<std::uint32_t> answered;
    for (int round = 0; round < 100; ++round) {
      sim.teams[f.team].job = job::Idle{};
      sim.plan.set(f.agent, Idle{});
      assign_rescue(sim, f.team);
      const auto* check = std::get_if<job::CheckFake>(&sim.teams[f.team].job);
      if (!check) break;
      answered.push_back(check->message);
    }
    EXPECT_EQ(answered, sim.fake_dispatched);
    EXPECT_TRUE(std::is_sorted(answered.begin(), answered.end()));
    EXPECT_EQ(answered.size(), 30u);
    // Ids 0, 1 and 2 hash to 0, 61 and 22 (below 70); id 3 hashes to 83.
    ASSERT_FALSE(answered.empty());
    EXPECT_EQ(answered.front(), 3u);
    answered_by_seed.push_back(answered);
  }
  EXPECT_EQ(answered_by_seed[0], answered_by_seed[1]);
}

// The crew knows the only road is cut. If it stays passable on foot, the team walks at 60: a
// zero-length step to node 0, the edge to node 1, then 10 m off-road; it also leaves its site.
// Otherwise the team stays idle and busy until 100 + 30 = 130, and a retry at 110 does not push
// that later.
TEST(AssignRescue, WalksInWhereDrivingFails) {
  struct Case {
    const char* name;
    bool foot_ok;
    bool walks;
  };
  const Case cases[] = {{"cut road passable on foot", true, true}, {"cut road closed to all", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    Sim& sim = f.sim;
    const std::uint32_t n0 = add_node(sim, {0, 0});
    const std::uint32_t n1 = add_node(sim, {4000, 0});
    const std::uint32_t e = add_road(sim, n0, n1, 0, kNever, c.foot_ok);
    const std::uint32_t cut = add_msg(sim, MsgKind::road_cut);
    sim.edges[e].cut_msg = cut;
    learn(sim, f.agent, cut, Via::in_person);
    const std::uint32_t vi = f.reported_victim({4010, 0}, true);
    sim.t = 100;
    rescue_team_step(sim, f.team);
    if (c.walks) {
      EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Rescue{vi}});
      const Plan& p = std::get<Plan>(sim.plan[f.agent]);
      EXPECT_EQ(p.points, (std::vector<Vec2>{{0, 0}, {0, 0}, {4000, 0}, {4010, 0}}));
      EXPECT_EQ(p.legs, (std::vector<std::uint32_t>{kNone, e, kNone}));
      EXPECT_EQ(p.speed, 60.0f);
      EXPECT_TRUE(p.on_foot);
      EXPECT_EQ(sim.agents[f.agent].site, kNone);
    } else {
      EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Idle{}});
      EXPECT_TRUE(is_idle(sim.plan[f.agent]));
      EXPECT_EQ(sim.teams[f.team].busy_until, 130.0f);
      EXPECT_EQ(sim.victims[vi].team, kNone);
      // Waiting out the rest does not push it further.
      sim.t = 110;
      rescue_team_step(sim, f.team);
      EXPECT_EQ(sim.teams[f.team].busy_until, 130.0f);
    }
  }
}

// Where a crew can drive is worked out once per start, way of travel and set of
// roads believed cut, and reused; what the crew learns in between must count.
TEST(AssignRescue, ReachFollowsTheRoadsTheCrewBelievesCut) {
  Field f;
  Sim& sim = f.sim;
  const std::uint32_t n0 = add_node(sim, {0, 0});
  const std::uint32_t n1 = add_node(sim, {4000, 0});
  const std::uint32_t e = add_road(sim, n0, n1, 0, kNever, false);
  const std::uint32_t cut = add_msg(sim, MsgKind::road_cut);
  sim.edges[e].cut_msg = cut;
  const std::uint32_t vi = f.reported_victim({4010, 0}, true);
  // Resets the team to idle at the origin with the victim unassigned, steps it at t and reports
  // whether it set off to rescue.
  auto sets_off = [&](float t) {
    sim.teams[f.team].job = job::Idle{};
    sim.teams[f.team].busy_until = 0;
    sim.victims[vi].team = kNone;
    sim.plan.set(f.agent, Idle{});
    sim.agents[f.agent].pos = {0, 0};
    sim.t = t;
    rescue_team_step(sim, f.team);
    return sim.teams[f.team].job == TeamJob{job::Rescue{vi}};
  };
  EXPECT_TRUE(sets_off(100)) << "the cut is not known to the crew";
  learn(sim, f.agent, cut, Via::in_person);
  EXPECT_FALSE(sets_off(200)) << "the crew knows the road is cut, on foot too";
  const std::uint32_t open = add_msg(sim, MsgKind::road_open);
  sim.edges[e].open_msg = open;
  learn(sim, f.agent, open, Via::in_person);
  EXPECT_TRUE(sets_off(300)) << "the crew heard the road reopened";
}

// Search starts from hour 24 (1440): at 1439 the team idles, and at 1469 it searches the
// settlement for 360 minutes. A find rate of 1000 per hour makes the find at 1500 certain, and the
// message reaches operations and headquarters at that moment. The rescue takes 2 hours from
// arrival at 1510, ending at 1630, then the team rests 30 minutes to 1660.
TEST(RescueTeam, SearchFindsAnUnreportedVictimAndRescuesIt) {
  Field f;
  Sim& sim = f.sim;
  sim.spec.rescue.search_from_h = 24;
  sim.spec.rescue.search_find_per_h = 1000;
  sim.spec.rescue.duration_h = {2, 2};
  const std::uint32_t vi = add_victim(sim, f.s, {4000, 30}, true);
  victims_step(sim);  // its message exists, known to nobody in charge
  const std::uint32_t m = sim.victims[vi].msg;

  sim.t = 1439;
  rescue_team_step(sim, f.team);
  EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Idle{}});
  sim.t = 1469;
  rescue_team_step(sim, f.team);
  ASSERT_EQ(sim.teams[f.team].job, TeamJob{job::Search{f.s}});
  EXPECT_EQ(sim.teams[f.team].job_until, 1469.0f + 360.0f);
  EXPECT_EQ(sim.settlements[f.s].search_effort, 1.0f);

  arrive(sim, f.agent);
  sim.t = 1500;
  rescue_team_step(sim, f.team);
  EXPECT_EQ(sim.counters.found_by_search, 1u);
  EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Rescue{vi}});
  const Victim& v = sim.victims[vi];
  EXPECT_EQ(v.team, f.team);
  EXPECT_EQ(v.found_at, 1500.0f);
  EXPECT_EQ(v.finder, f.agent);
  EXPECT_EQ(sim.messages[m].ops_at, 1500.0f);
  EXPECT_EQ(sim.messages[m].hq_at, 1500.0f);
  const Plan& walk = std::get<Plan>(sim.plan[f.agent]);
  EXPECT_EQ(walk.speed, 60.0f);
  EXPECT_EQ(walk.points.back(), (Vec2{4000, 30}));

  arrive(sim, f.agent);
  sim.t = 1510;
  rescue_team_step(sim, f.team);
  EXPECT_EQ(sim.teams[f.team].job_until, 1630.0f);
  sim.t = 1630;
  rescue_team_step(sim, f.team);
  EXPECT_EQ(v.status, VictimStatus::rescued_by_team);
  EXPECT_EQ(sim.counters.rescued_by_team, 1u);
  EXPECT_EQ(sim.agents[v.agent].state, AgentState::normal);
  EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Idle{}});
  EXPECT_EQ(sim.teams[f.team].busy_until, 1660.0f);
}

// Reaching a victim who died or was freed meanwhile ends the job, and no team rescue is counted.
TEST(RescueTeam, ArrivalEndsWithoutCountingWhenTheVictimIsGone) {
  struct Case {
    const char* name;
    VictimStatus status;
  };
  const Case cases[] = {{"died on the way", VictimStatus::dead}, {"freed by neighbours", VictimStatus::freed_by_neighbors}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    Sim& sim = f.sim;
    const std::uint32_t vi = f.reported_victim({300, 0}, true);
    sim.t = 5;
    assign_rescue(sim, f.team);
    arrive(sim, f.agent);
    sim.victims[vi].status = c.status;
    sim.t = 20;
    rescue_team_step(sim, f.team);
    EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Idle{}});
    EXPECT_EQ(sim.counters.rescued_by_team, 0u);
  }
}

// Checking a false request takes 60 minutes (40 to 100) and is counted and reported once; at 100
// the team goes idle with no second count.
TEST(RescueTeam, FalseRequestCostsAnHourAndAnEvent) {
  Field f;
  Sim& sim = f.sim;
  sim.teams[f.team].job = job::CheckFake{add_msg(sim, MsgKind::fake_rescue, 0, {10, 10})};
  sim.t = 40;
  rescue_team_step(sim, f.team);
  EXPECT_EQ(sim.teams[f.team].job_until, 100.0f);
  EXPECT_EQ(sim.counters.fake_dispatches, 1u);
  ASSERT_EQ(sim.events.size(), 1u);
  EXPECT_EQ(sim.events[0].kind, EventKind::fake_dispatch);
  EXPECT_EQ(sim.events[0].text, "SNSの救助要請で出動したが要救助者はいなかった");
  sim.t = 100;
  rescue_team_step(sim, f.team);
  EXPECT_EQ(sim.teams[f.team].job, TeamJob{job::Idle{}});
  EXPECT_EQ(sim.counters.fake_dispatches, 1u);
}

}  // namespace
}  // namespace velka
