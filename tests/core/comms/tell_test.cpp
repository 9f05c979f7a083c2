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
