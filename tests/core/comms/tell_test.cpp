#include <gtest/gtest.h>

#include <vector>

#include "world.hpp"

namespace velka {
namespace {

using namespace test_comms;

TEST(Tell, MostUrgentFirstNewestWithinAClass) {
  Sim sim = world();
  const std::uint32_t from = person(sim, {0, 0});
  const std::uint32_t to = person(sim, {1, 0});
  const std::uint32_t warning = msg(sim, MsgKind::tsunami_warning, 1);  // priority 5
  const std::uint32_t older = msg(sim, MsgKind::trapped, 2);            // 4
  const std::uint32_t newer = msg(sim, MsgKind::fire, 3);               // 4
  const std::uint32_t open = msg(sim, MsgKind::road_open, 4);           // 1
  for (std::uint32_t m : {warning, older, newer, open}) learn(sim, from, m, Via::in_person);

  std::vector<std::uint32_t> scratch;
  EXPECT_EQ(tell(sim, from, to, 2, scratch), 2u);
  EXPECT_TRUE(sim.known[to].contains(warning));
  EXPECT_TRUE(sim.known[to].contains(newer));
  EXPECT_FALSE(sim.known[to].contains(older));
  EXPECT_FALSE(sim.known[to].contains(open));
  EXPECT_EQ(sim.messages[newer].reach, 2u);

  // Next talk: what is left, still most urgent first.
  EXPECT_EQ(tell(sim, from, to, 1, scratch), 1u);
  EXPECT_TRUE(sim.known[to].contains(older));
  EXPECT_FALSE(sim.known[to].contains(open));
}

TEST(Tell, UrgentNewsInAnOlderWordGoesAheadOfNewerLesserNews) {
  Sim sim = world();
  const std::uint32_t from = person(sim, {0, 0});
  const std::uint32_t to = person(sim, {1, 0});
  const std::uint32_t trapped = msg(sim, MsgKind::trapped, 1);  // id 0, first word
  std::vector<std::uint32_t> officials;
  for (int i = 0; i < 70; ++i) officials.push_back(msg(sim, MsgKind::official, 2));  // reach the second word
  learn(sim, from, trapped, Via::in_person);
  learn(sim, from, officials.back(), Via::in_person);

  std::vector<std::uint32_t> scratch;
  EXPECT_EQ(tell(sim, from, to, 1, scratch), 1u);
  EXPECT_TRUE(sim.known[to].contains(trapped));
  EXPECT_EQ(tell(sim, from, to, 1, scratch), 1u);
  EXPECT_TRUE(sim.known[to].contains(officials.back()));
}

TEST(Tell, EqualKnowledgeAndRostersPassNothing) {
  Sim sim = world();
  sim.params.roster_aggregation = true;
  const std::uint32_t from = person(sim, {0, 0});
  const std::uint32_t to = person(sim, {1, 0});
  const std::uint32_t roster = msg(sim, MsgKind::roster);
  const std::uint32_t official = msg(sim, MsgKind::official);
  std::vector<std::uint32_t> scratch;
  for (std::uint32_t who : {from, to}) learn(sim, who, official, Via::broadcast);
  EXPECT_EQ(tell(sim, from, to, 5, scratch), 0u);

  learn(sim, from, roster, Via::in_person);
  EXPECT_EQ(tell(sim, from, to, 5, scratch), 0u);
  EXPECT_FALSE(sim.known[to].contains(roster));
}

// Two people telling each other in one go must end as two tellings in turn.
TEST(Tell, EachOtherEndsAsTwoTellingsInTurn) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> a, b;
    std::uint32_t limit;
    std::uint32_t floor;
  } cases[] = {
      {"one knows more", {0, 1, 2, 70, 71}, {1}, 3, 0},
      {"each knows something, in several words", {0, 65, 130, 199}, {1, 66, 131, 200, 201}, 2, 0},
      {"the same sets", {3, 4, 150}, {3, 4, 150}, 5, 0},
      {"the listener knows all and more", {5}, {5, 6, 7, 140}, 1, 0},
      {"old words below the floor", {0, 1, 129}, {2, 128, 130}, 5, 64},
      {"nobody knows anything", {}, {}, 5, 0},
      {"one knows nothing", {}, {10, 11, 12, 13, 14, 15}, 4, 0},
  };
  constexpr MsgKind kinds[] = {MsgKind::official, MsgKind::trapped, MsgKind::fire,   MsgKind::road_cut,
                               MsgKind::roster,   MsgKind::need_water, MsgKind::tsunami_warning};
  for (const Case& c : cases) {
    Sim in_turn = world();
    Sim at_once = world();
    std::uint32_t a = 0, b = 0;
    for (Sim* sim : {&in_turn, &at_once}) {
      sim->params.roster_aggregation = true;
      a = person(*sim, {0, 0});
      b = person(*sim, {1, 0});
      for (std::uint32_t i = 0; i < 210; ++i) msg(*sim, kinds[i % std::size(kinds)], static_cast<float>(i));
      for (const std::uint32_t m : c.a) learn(*sim, a, m, Via::in_person);
      for (const std::uint32_t m : c.b) learn(*sim, b, m, Via::in_person);
      sim->msg_floor = c.floor;
    }
    std::vector<std::uint32_t> scratch;
    tell(in_turn, a, b, c.limit, scratch);
    tell(in_turn, b, a, c.limit, scratch);
    tell_each_other(at_once, a, b, c.limit, scratch);

    EXPECT_EQ(at_once.known[a], in_turn.known[a]) << c.name;
    EXPECT_EQ(at_once.known[b], in_turn.known[b]) << c.name;
    for (std::uint32_t m = 0; m < 210; ++m) EXPECT_EQ(at_once.messages[m].reach, in_turn.messages[m].reach) << c.name;
  }
}

TEST(Tell, FloorDropsWholeOldWordsOnly) {
  Sim sim = world();
  const std::uint32_t from = person(sim, {0, 0});
  const std::uint32_t to = person(sim, {1, 0});
  // 130 messages: ids 0..63 made at minute 0, the rest at minute 3000.
  for (std::uint32_t i = 0; i < 130; ++i) learn(sim, from, msg(sim, MsgKind::official, i < 70 ? 0.0f : 3000.0f), Via::broadcast);

  sim.t = 2880;  // exactly two days: nothing is older than that yet
  advance_msg_floor(sim);
  EXPECT_EQ(sim.msg_floor, 0u);
  sim.t = 2881;
  advance_msg_floor(sim);
  EXPECT_EQ(sim.msg_floor, 70u);
  sim.t = 100;  // the floor never goes back
  advance_msg_floor(sim);
  EXPECT_EQ(sim.msg_floor, 70u);

  std::vector<std::uint32_t> scratch;
  EXPECT_EQ(tell(sim, from, to, 200, scratch), 130u - 64u);
  EXPECT_FALSE(sim.known[to].contains(63));
  EXPECT_TRUE(sim.known[to].contains(64));  // old, but in the floor's word
  EXPECT_TRUE(sim.known[to].contains(129));
}

}  // namespace
}  // namespace velka
