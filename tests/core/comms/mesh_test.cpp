/*
 * Tests the short-range mesh between phones: the link model, the exchange of messages and safety
 * notices between two agents, safety notices registered in a car, and the per-tick contact step.
 * Each test builds a fresh Sim through mesh_world and places agents with the helpers from
 * world.hpp. It then checks link figures, the contents of `known` and `anpi_carry`, and the mesh
 * counters. Fixed ranges, discovery times and throughput keep every expected number in the tables
 * computable by hand. The contact-step test also checks that equal seeds give equal runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "world.hpp"

namespace velka {
namespace {

using namespace test_comms;

// Fixed figures behind the link tables. The budget is usable_s × mesh_kbps × 1000 / 8 bytes, e.g.
// 51 × 12500 = 637500.
Sim mesh_world() {
  Sim sim = world();
  sim.params.mesh_range_m = 40;
  sim.params.mesh_range_indoor_m = 15;
  sim.params.carnav_range_m = 80;
  sim.params.discovery_s = 10;
  sim.params.discovery_ios_s = 60;
  sim.params.discovery_ios_pair_s = 600;
  sim.params.mesh_setup_s = 4;
  sim.params.mesh_kbps = 100;
  return sim;
}

// The table's usable_s fits contact minus half the discovery time minus the 4 s setup. Two
// Androids give 60 − 5 − 4 = 51. Either iPhone case gives 60 − 30 − 4 = 26. meet_p is 1 −
// exp(−contact/discovery), with 600 s used when both ends are iPhones.
TEST(MeshLink, RangeContactAndBudget) {
  struct Case {
    const char* name;
    float distance;
    bool a_ios, b_ios;
    bool a_indoors, b_indoors;
    bool same_site;
    bool a_car;
    float a_speed;
    bool in_range;
    double range_m, contact_s, meet_p, usable_s, budget;
  } cases[] = {
      {"two Androids at 30 m", 30, false, false, false, false, false, false, 0,  //
       true, 40, 60, 1 - std::exp(-6.0), 51, 637500},
      {"two iPhones", 30, true, true, false, false, false, false, 0,  //
       true, 40, 60, 1 - std::exp(-0.1), 26, 325000},
      {"one iPhone", 30, true, false, false, false, false, false, 0,  //
       true, 40, 60, 1 - std::exp(-1.0), 26, 325000},
      {"indoors, different houses, 15 m", 15, false, false, true, true, false, false, 0,  //
       false, 9, 60, 1 - std::exp(-6.0), 51, 637500},
      {"indoors, different houses, 12 m", 12, false, false, true, true, false, false, 0,  //
       false, 9, 60, 1 - std::exp(-6.0), 51, 637500},
      {"indoors 8 m apart: within 10 m no wall is assumed", 8, false, false, true, true, false, false, 0,  //
       true, 15, 60, 1 - std::exp(-6.0), 51, 637500},
      {"indoors, one house, 10 m", 10, false, false, true, true, false, false, 0,  //
       true, 15, 60, 1 - std::exp(-6.0), 51, 637500},
      {"indoors at one site, 14 m", 14, false, false, true, true, true, false, 0,  //
       true, 15, 60, 1 - std::exp(-6.0), 51, 637500},
      {"outdoors to indoors, no walls twice", 14, false, false, false, true, false, false, 0,  //
       true, 15, 60, 1 - std::exp(-6.0), 51, 637500},
      {"a car passing at 500 m/min is missed", 30, false, false, false, false, false, true, 500,  //
       true, 40, 40 * 1.4 / (500 / 60.0), 1 - std::exp(-6.72 / 10), 6.72 - 3.36 - 4, 0},
  };
  // A starts at the origin and b lies `distance` metres along x. For the passing car, contact is
  // 40 × 1.4 / (500/60) = 6.72 s. Its usable time 6.72 − 3.36 − 4 is negative, so the budget is 0.
  for (const Case& c : cases) {
    Sim sim = mesh_world();
    const std::uint32_t a = c.a_car ? car(sim, {0, 0}) : app_phone(sim, {0, 0}, c.a_ios);
    const std::uint32_t b = app_phone(sim, {c.distance, 0}, c.b_ios);
    sim.agents[a].indoors = c.a_indoors;
    sim.agents[b].indoors = c.b_indoors;
    if (c.same_site) sim.agents[a].site = sim.agents[b].site = site(sim, {0, 0});
    if (c.a_speed > 0) moving(sim, a, c.a_speed);
    const MeshLink l = mesh_link(sim, grids(sim), a, b);
    EXPECT_EQ(l.in_range, c.in_range) << c.name;
    EXPECT_NEAR(l.range_m, c.range_m, 1e-9) << c.name;
    EXPECT_NEAR(l.contact_s, c.contact_s, 1e-3) << c.name;
    EXPECT_NEAR(l.meet_p, c.meet_p, 1e-3) << c.name;
    EXPECT_NEAR(l.usable_s, c.usable_s, 1e-3) << c.name;
    EXPECT_NEAR(l.budget, c.budget, 1.0) << c.name;
  }
}

// Both phones already know m and carry the same single notice, so nothing is new in either
// direction. Such an exchange adds no counter and does not stamp last_mesh_at.
TEST(MeshExchange, SameKnowledgeAndNoticesCountNothing) {
  Sim sim = mesh_world();
  const std::uint32_t a = app_phone(sim, {0, 0});
  const std::uint32_t b = app_phone(sim, {5, 0});
  const std::uint32_t m = msg(sim, MsgKind::official);
  learn(sim, a, m, Via::broadcast);
  learn(sim, b, m, Via::broadcast);
  sim.anpi_carry[a] = sim.anpi_carry[b] = {a};
  // A budget of 1e9 bytes is large enough that nothing is truncated.
  mesh_exchange(sim, a, b, 1e9);
  EXPECT_EQ(sim.counters, Counters{});
  EXPECT_EQ(sim.agents[a].last_mesh_at, kLongAgo);
}

TEST(MeshExchange, BothWaysWithNoticesMergedAndRostersPriced) {
  Sim sim = mesh_world();
  sim.t = 30;
  const std::uint32_t a = app_phone(sim, {0, 0});
  const std::uint32_t b = app_phone(sim, {5, 0});
  const std::uint32_t x = person(sim, {50, 0});  // neighbours whose notices ride along
  const std::uint32_t y = person(sim, {60, 0});
  const std::uint32_t posted = person(sim, {70, 0});
  sim.anpi_posted[posted] = 1;
  const std::uint32_t roster = msg(sim, MsgKind::roster);
  // A roster with 100 entries. Its size sets its byte cost in the mesh_bytes check.
  sim.messages[roster].roster.assign(100, x);
  const std::uint32_t cut = msg(sim, MsgKind::road_cut);
  learn(sim, a, roster, Via::in_person);
  learn(sim, b, cut, Via::in_person);
  sim.anpi_carry[a] = {a, x, posted};
  sim.anpi_carry[b] = {b, y};

  mesh_exchange(sim, a, b, 1e9);
  EXPECT_TRUE(sim.known[b].contains(roster));
  EXPECT_TRUE(sim.known[a].contains(cut));
  // Both carry lists become the union in id order (a, b, x, y and posted were made in that order).
  // The already posted notice reaches b's list, not a's.
  EXPECT_EQ(sim.anpi_carry[a], (std::vector<std::uint32_t>{a, b, x, y, posted}));
  EXPECT_EQ(sim.anpi_carry[b], (std::vector<std::uint32_t>{a, b, x, y}));
  EXPECT_EQ(sim.counters.mesh_exchanges, 1u);
  EXPECT_EQ(sim.counters.mesh_transfers, 2u);
  EXPECT_EQ(sim.counters.mesh_truncated, 0u);
  // A roster of 100 people is 2000 + 100 × 40 bytes; four notices of 1500.
  EXPECT_EQ(sim.counters.mesh_bytes, 6000u + 2000u + 4 * 1500u);
  // The road cut's first mesh spread is stamped on the message, and the meeting is stamped on the
  // receiving agent.
  EXPECT_EQ(sim.messages[cut].mesh_at, 30.0f);
  EXPECT_EQ(sim.agents[b].last_mesh_at, 30.0f);
}

// With a 5000-byte budget, only one of the two messages fits. The byte checks show the warning
// costs 4000 and the trapped report 2000, so whichever goes first leaves too little room for the
// other. Each case counts one truncation.
TEST(MeshExchange, TruncationOrder) {
  struct Case {
    const char* name;
    bool priority;
    float warning_at, trapped_at;
    bool warning_goes, trapped_goes;
  } cases[] = {
      {"priority: the warning first", true, 20, 10, true, false},
      {"no priority: the older trapped message first, then the warning does not fit", false, 20, 10, false, true},
      {"no priority: the older warning first", false, 5, 10, true, false},
  };
  for (const Case& c : cases) {
    Sim sim = mesh_world();
    sim.params.priority = c.priority;
    const std::uint32_t a = app_phone(sim, {0, 0});
    const std::uint32_t b = app_phone(sim, {5, 0});
    // Made in creation order, so ids follow the minutes.
    std::uint32_t warning, trap;
    // Creation order makes the lower id the older message. The no-priority cases depend on that
    // order.
    if (c.warning_at < c.trapped_at) {
      warning = msg(sim, MsgKind::tsunami_warning, c.warning_at);
      trap = msg(sim, MsgKind::trapped, c.trapped_at);
    } else {
      trap = msg(sim, MsgKind::trapped, c.trapped_at);
      warning = msg(sim, MsgKind::tsunami_warning, c.warning_at);
    }
    learn(sim, a, warning, Via::broadcast);
    learn(sim, a, trap, Via::in_person);
    mesh_exchange(sim, a, b, 5000);
    EXPECT_EQ(sim.known[b].contains(warning), c.warning_goes) << c.name;
    EXPECT_EQ(sim.known[b].contains(trap), c.trapped_goes) << c.name;
    EXPECT_EQ(sim.counters.mesh_truncated, 1u) << c.name;
    EXPECT_EQ(sim.counters.mesh_bytes, c.warning_goes ? 4000u : 2000u) << c.name;
  }
}

TEST(MeshExchange, SafetyNoticeOnlyPostedOnceThenNotForwarded) {
  Sim sim = mesh_world();
  const std::uint32_t owner = app_phone(sim, {0, 0});
  const std::uint32_t gateway = app_phone(sim, {5, 0});
  const std::uint32_t other = app_phone(sim, {10, 0});
  const std::uint32_t third = app_phone(sim, {15, 0});
  sim.agents[owner].family_outside = true;
  // Mask 1 serves carrier 0 only, while the loop below puts three phones on carrier 2.
  tower(sim, {0, 0}, 1);
  // Only the gateway has a data link: the others are out of coverage by carrier.
  for (std::uint32_t i : {owner, other, third}) sim.agents[i].carrier = 2;
  sim.agents[owner].next_sync_at = 0;

  // Only the owner has family_outside, so only the owner's own notice is created. Because the
  // owner is offline, the notice goes to the carry list.
  phones_tick(sim);  // first sync registers everyone's own notice, offline
  ASSERT_EQ(sim.anpi_carry[owner], std::vector<std::uint32_t>{owner});
  mesh_exchange(sim, owner, other, 1e9);  // the notice goes to two phones
  mesh_exchange(sim, owner, gateway, 1e9);
  // Carrying a notice is not posting it. anpi_posted stays false until some phone with a data link
  // syncs.
  EXPECT_FALSE(sim.anpi_posted[owner]);

  sim.t = 10;  // the gateway's next sync posts it and its list empties
  phones_tick(sim);
  EXPECT_TRUE(sim.anpi_posted[owner]);
  EXPECT_TRUE(sim.anpi_carry[gateway].empty());
  EXPECT_LT(sim.agents[owner].anpi_family_at, kNever);

  const auto transfers = sim.counters.mesh_transfers;
  const auto bytes = sim.counters.mesh_bytes;
  // `other` still holds the owner's notice. Because it is now posted, the notice does not pass on
  // to `third` and counts no transfer.
  mesh_exchange(sim, other, third, 1e9);  // the posted notice rides no further
  EXPECT_EQ(std::count(sim.anpi_carry[third].begin(), sim.anpi_carry[third].end(), owner), 0);
  EXPECT_EQ(sim.counters.mesh_transfers, transfers);
  EXPECT_EQ(sim.counters.mesh_bytes, bytes + 1500u);  // only `third`'s own notice moved
}

// Only household members near the car are registered and added to the driver's list: aboard at 3 m
// is, outside at 25 m is not. A member already registered (`done`) is skipped. A non-member
// (`stranger`) is left alone even at 1 m.
TEST(CarNotices, FamilyOnBoardIsRegisteredInTheCar) {
  Sim sim = mesh_world();
  const std::uint32_t driver = car(sim, {0, 0});
  const std::uint32_t aboard = person(sim, {3, 0});
  const std::uint32_t outside = person(sim, {25, 0});
  const std::uint32_t done = person(sim, {2, 0});
  sim.agents[done].anpi_registered = true;
  const std::uint32_t stranger = person(sim, {1, 0});
  sim.settlements.push_back({});
  sim.settlements[0].households.push_back({{0, 0}, {aboard, outside, done, driver}});
  // household_of links each member to household 0 of settlement 0. The stranger has no entry.
  for (std::uint32_t i : {driver, aboard, outside, done}) sim.household_of[i] = {0, 0};

  carnav_notices(sim, grids(sim));
  EXPECT_EQ(sim.anpi_carry[driver], (std::vector<std::uint32_t>{driver, aboard}));
  EXPECT_TRUE(sim.agents[aboard].anpi_registered);
  EXPECT_FALSE(sim.agents[outside].anpi_registered);
  EXPECT_FALSE(sim.agents[stranger].anpi_registered);
  EXPECT_TRUE(sim.anpi_carry[done].empty());
}

// A street of app phones 20 m apart, each knowing one message of its own.
Sim street(double adoption_every, bool cars, std::uint64_t seed) {
  // There are 40 agents 20 m apart. Every adoption_every-th agent has the app, and 0 means none
  // do. Every fourth agent from index 1 has car navigation and moves at 300 m/min. With
  // adoption_every 2, the cars fall on odd indices and so have no app.
  Sim sim = mesh_world();
  sim.rng = Rng(seed);
  for (int i = 0; i < 40; ++i) {
    const Vec2 at{static_cast<float>(i) * 20.0f, 0};
    const bool has_app = adoption_every > 0 && i % static_cast<int>(adoption_every) == 0;
    const std::uint32_t p = has_app ? app_phone(sim, at) : person(sim, at);
    if (cars && i % 4 == 1) {
      sim.agents[p].has_carnav = true;
      moving(sim, p, 300);
    }
    learn(sim, p, msg(sim, MsgKind::official), Via::in_person);
  }
  return sim;
}

TEST(ContactsStep, NoDevicesNoExchangesAndEqualSeedsRepeat) {
  // With neither app phones nor moving car navigation, thirty ticks produce no mesh exchange, no
  // missed meeting and no navigation exchange.
  Sim none = street(0, false, 3);
  for (int t = 0; t < 30; ++t) contacts_tick(none);
  EXPECT_EQ(none.counters.mesh_exchanges, 0u);
  EXPECT_EQ(none.counters.mesh_missed, 0u);
  EXPECT_EQ(none.counters.nav_exchanges, 0u);

  // Two streets built with the same seed and ticked in lockstep must end with equal counters,
  // knowledge and Rng state.
  Sim a = street(2, true, 3), b = street(2, true, 3);
  for (int t = 0; t < 30; ++t) {
    contacts_tick(a);
    contacts_tick(b);
  }
  EXPECT_GT(a.counters.mesh_exchanges, 0u);
  EXPECT_GT(a.counters.nav_exchanges, 0u);
  EXPECT_EQ(a.counters, b.counters);
  EXPECT_EQ(a.known, b.known);
  EXPECT_EQ(a.rng, b.rng);
}

}  // namespace
}  // namespace velka
