/*
 * Tests the message-knowledge functions: new_msg builds a message record and files its id in the
 * kind, postable, boardable and priority sets, while hq_learn, ops_learn and put_internet stamp
 * the first time a message reached headquarters, operations or the internet and update shelters
 * and agents. Every test starts from a fresh small_world, so ids begin at 0 and the clock reads
 * 100. Repeating a learn call must change neither times nor random draws. Roster messages take one
 * uniform draw per listed person, so tests replay a copied Rng to predict each family's
 * notification time.
 */
#include "sim/knowledge.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "sim/sim.hpp"

namespace velka {
namespace {

// Three people (the first two with family outside), two zones, one shelter, clock at 100 min.
Sim small_world() {
  Sim sim;
  sim.t = 100;
  sim.rng = Rng(7);
  // Each agent gets matching entries in plan, reported, known, anpi_carry and anpi_posted, so
  // these per-agent vectors stay the same length as agents.
  for (int i = 0; i < 3; ++i) {
    Agent a;
    a.family_outside = i < 2;
    sim.agents.push_back(a);
    sim.plan.emplace_back();
    sim.reported.emplace_back();
    sim.known.emplace_back();
    sim.anpi_carry.emplace_back();
    sim.anpi_posted.push_back(0);
  }
  sim.zones.resize(2);
  sim.sites.resize(1);
  return sim;
}

std::uint32_t roster_of_all(Sim& sim) {
  // new_msg leaves site as kNone, so the shelter and the listed people are filled in afterwards;
  // the roster lists all three agents in order 0, 1, 2.
  const std::uint32_t m = new_msg(sim, MsgKind::roster, 0, "名簿", {});
  sim.messages[m].site = 0;
  sim.messages[m].roster = {0, 1, 2};
  return m;
}

TEST(NewMsg, FillsTheRecordAndTheClassificationSets) {
  struct Case {
    MsgKind kind;
    bool aggregation;
    bool counted, postable, boardable, official, fake;
  };
  // Roster appears twice because whether it is counted, postable or boardable follows
  // params.roster_aggregation; with aggregation off it sits only in its by_kind set. The official
  // and fake flags follow the kind alone.
  const Case cases[] = {
      {MsgKind::tsunami_warning, true, true, true, true, true, false},
      {MsgKind::official, true, true, true, true, true, false},
      {MsgKind::road_open, true, true, true, true, true, false},
      {MsgKind::fake_rescue, true, true, true, true, false, true},
      {MsgKind::trapped, false, true, true, true, false, false},
      {MsgKind::roster, true, true, true, false, false, false},
      {MsgKind::roster, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.kind)) + (c.aggregation ? " aggregated" : " plain"));
    Sim sim = small_world();
    sim.params.roster_aggregation = c.aggregation;
    // The fire message takes id 0, so the case's message gets id 1; no case is fire, so the fire
    // count checked at the end stays 1.
    new_msg(sim, MsgKind::fire, 1, "first", {});  // ids follow the table
    const std::uint32_t id = new_msg(sim, c.kind, 1, "text", {3, 4});
    ASSERT_EQ(id, 1u);
    const Message& m = sim.messages[id];
    EXPECT_EQ(m.id, id);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.text, "text");
    EXPECT_EQ(m.pos, (Vec2{3, 4}));
    EXPECT_EQ(m.zone, 1);
    EXPECT_EQ(m.created_at, 100.0f);
    EXPECT_EQ(m.counted, c.counted);
    EXPECT_EQ(m.official, c.official);
    EXPECT_EQ(m.fake, c.fake);
    EXPECT_EQ(m.site, kNone);
    EXPECT_EQ(m.edge, kNone);
    EXPECT_EQ(m.hq_at, kNever);
    EXPECT_EQ(m.ops_at, kNever);
    EXPECT_EQ(m.internet_at, kNever);

    EXPECT_TRUE(sim.by_kind[index_of(c.kind)].contains(id));
    EXPECT_EQ(sim.postable.contains(id), c.postable);
    EXPECT_EQ(sim.boardable.contains(id), c.boardable);
    // A boardable message must sit in exactly one priority set, the one priority_of gives for its
    // kind; a message that is not boardable sits in none.
    for (std::size_t p = 0; p < kPriorities; ++p)
      EXPECT_EQ(sim.by_priority[p].contains(id), c.boardable && p == priority_of(c.kind)) << p;
    EXPECT_EQ(sim.by_kind[index_of(MsgKind::fire)].count, c.kind == MsgKind::fire ? 2u : 1u);
  }
}

TEST(HqLearn, OutOfRangeZoneAndRepeatsChangeNothing) {
  Sim sim = small_world();
  const std::uint32_t m = new_msg(sim, MsgKind::road_cut, 0, "cut", {});
  hq_learn(sim, 2, m);  // two zones: index 2 is out of range
  EXPECT_EQ(sim.messages[m].hq_at, kNever);
  EXPECT_EQ(sim.zones[0].known.count + sim.zones[1].known.count, 0u);

  // The first valid zone stamps hq_at with the current clock, 100.
  hq_learn(sim, 1, m);
  EXPECT_EQ(sim.messages[m].hq_at, 100.0f);
  sim.t = 200;
  hq_learn(sim, 1, m);
  hq_learn(sim, 0, m);  // a second headquarters keeps the first time
  // Zone 0 still records the message in its known set, even though hq_at is not renewed.
  EXPECT_TRUE(sim.zones[0].known.contains(m));
  EXPECT_EQ(sim.messages[m].hq_at, 100.0f);
}

// Only need_water, need_food, surplus and roster messages that name a shelter mark it
// reported_to_hq; a fire at the shelter, or a need with no shelter, does not.
TEST(HqLearn, ShelterMessagesMarkTheShelterReported) {
  const struct {
    MsgKind kind;
    bool about_site;
    bool reported;
  } cases[] = {
      {MsgKind::need_water, true, true}, {MsgKind::need_food, true, true}, {MsgKind::surplus, true, true},
      {MsgKind::roster, true, true},     {MsgKind::fire, true, false},     {MsgKind::need_water, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(name_of(c.kind)));
    Sim sim = small_world();
    const std::uint32_t m = new_msg(sim, c.kind, 0, "x", {});
    if (c.about_site) sim.messages[m].site = 0;
    hq_learn(sim, 0, m);
    EXPECT_EQ(sim.sites[0].reported_to_hq, c.reported);
  }
}

TEST(HqLearn, RosterDrawsOncePerListedPersonAndTellsFamiliesWithin12To36Hours) {
  Sim sim = small_world();
  sim.agents[1].anpi_family_at = 50;  // already known earlier: kept
  sim.agents[2].anpi_hq_at = 30;
  const std::uint32_t m = roster_of_all(sim);
  // The copied Rng replays the expected draws: one uniform per listed person, in roster order,
  // whether or not that person's family is waiting.
  Rng expected = sim.rng;
  const float u0 = expected.uniform_f32();
  expected.uniform_f32();
  expected.uniform_f32();  // drawn for the third person although nobody waits for them

  hq_learn(sim, 0, m);
  EXPECT_EQ(sim.rng, expected);
  EXPECT_EQ(sim.agents[0].anpi_hq_at, 100.0f);
  EXPECT_EQ(sim.agents[1].anpi_hq_at, 100.0f);
  EXPECT_EQ(sim.agents[2].anpi_hq_at, 30.0f);
  // Family delay is 720 + u × 1440 minutes, so 12 to 36 hours; with u0 = 0.5 it gives 100 + 720 +
  // 720 = 1540.
  EXPECT_EQ(sim.agents[0].anpi_family_at, 100.0f + 720.0f + u0 * 1440.0f);
  // Agent 1's earlier family time of 50 is kept, and agent 2 has no family outside, so its time
  // stays kNever while its earlier hq time of 30 is kept.
  EXPECT_EQ(sim.agents[1].anpi_family_at, 50.0f);
  EXPECT_EQ(sim.agents[2].anpi_family_at, kNever);

  // The second headquarters finds hq_at set: no draws, no changes.
  const Rng before = sim.rng;
  sim.t = 500;
  hq_learn(sim, 1, m);
  EXPECT_EQ(sim.rng, before);
  EXPECT_EQ(sim.agents[0].anpi_hq_at, 100.0f);
}

TEST(OpsLearn, FirstTimeAndShelterState) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    MsgKind kind;
    float value;
    float level_before;
    bool short_before;
    float level_after;
    bool short_after;
  } cases[] = {
      {"need raises the level", MsgKind::need_water, 40, 10, false, 40, true},
      {"need keeps a higher level", MsgKind::need_food, 5, 10, false, 10, true},
      {"need with NaN keeps the level", MsgKind::need_water, nan, 10, false, 10, true},
      {"need over a NaN level takes the value", MsgKind::need_water, 7, nan, false, 7, true},
      {"surplus clears the shortage", MsgKind::surplus, 3, 10, true, 10, false},
      {"roster sets the level", MsgKind::roster, 3, 10, true, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = small_world();
    sim.sites[0].need_level = c.level_before;
    sim.sites[0].short_reported = c.short_before;
    const std::uint32_t m = new_msg(sim, c.kind, 0, "x", {});
    sim.messages[m].site = 0;
    sim.messages[m].value = c.value;
    ops_learn(sim, m);
    EXPECT_TRUE(sim.ops_known.contains(m));
    EXPECT_EQ(sim.messages[m].ops_at, 100.0f);
    EXPECT_TRUE(sim.sites[0].known_to_ops);
    EXPECT_EQ(sim.sites[0].need_level, c.level_after);
    EXPECT_EQ(sim.sites[0].short_reported, c.short_after);
  }
}

TEST(OpsLearn, RepeatIsANoOp) {
  Sim sim = small_world();
  const std::uint32_t m = new_msg(sim, MsgKind::need_water, 0, "x", {});
  sim.messages[m].site = 0;
  sim.messages[m].value = 5;
  ops_learn(sim, m);
  // short_reported is cleared by hand before the repeat, so a second update would be visible; it
  // stays false because the repeat returns early.
  sim.t = 300;
  sim.sites[0].short_reported = false;
  ops_learn(sim, m);
  EXPECT_EQ(sim.messages[m].ops_at, 100.0f);
  EXPECT_FALSE(sim.sites[0].short_reported);
  EXPECT_EQ(sim.ops_known.count, 1u);
}

TEST(PutInternet, RosterTellsFamiliesWithinSixHoursOnce) {
  Sim sim = small_world();
  sim.agents[1].anpi_family_at = 101;  // earlier than anything the internet can bring
  const std::uint32_t m = roster_of_all(sim);
  Rng expected = sim.rng;
  const float u0 = expected.uniform_f32();
  expected.uniform_f32();
  expected.uniform_f32();

  put_internet(sim, m);
  EXPECT_EQ(sim.rng, expected);
  EXPECT_TRUE(sim.internet.contains(m));
  EXPECT_EQ(sim.messages[m].internet_at, 100.0f);
  // The internet delay is u × 360 minutes, at most six hours; with u0 = 0.25 the family learns at
  // 190.
  EXPECT_EQ(sim.agents[0].anpi_family_at, 100.0f + u0 * 360.0f);
  EXPECT_EQ(sim.agents[1].anpi_family_at, 101.0f);
  EXPECT_EQ(sim.agents[2].anpi_family_at, kNever);
  EXPECT_EQ(sim.agents[0].anpi_hq_at, kNever);  // the internet is not headquarters

  sim.t = 900;
  put_internet(sim, m);
  // The repeat at t = 900 makes no draws and keeps internet_at at 100.
  EXPECT_EQ(sim.rng, expected);
  EXPECT_EQ(sim.messages[m].internet_at, 100.0f);
}

TEST(PutInternet, OtherKindsDrawNothing) {
  Sim sim = small_world();
  const std::uint32_t m = new_msg(sim, MsgKind::road_cut, 0, "x", {});
  sim.messages[m].roster = {0};  // a stray list on another kind is not a roster
  const Rng before = sim.rng;
  put_internet(sim, m);
  EXPECT_EQ(sim.rng, before);
  EXPECT_EQ(sim.agents[0].anpi_family_at, kNever);
}

}  // namespace
}  // namespace velka
