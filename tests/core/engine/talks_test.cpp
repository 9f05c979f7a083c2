/*
 * Tests for `talks_step`. People are placed in a proximity grid, and the tests count talks and
 * check which messages spread. `Pairs` lays out pairs far enough apart that each person's only
 * possible partner is the other member of the pair. `talks_at` sets the start hour of day and
 * rebuilds the grids before each count. The tests check the day and night talk rates and the
 * distance and state limits on who can talk.
 */
#include <gtest/gtest.h>

#include "comms/proximity.hpp"
#include "engine/engine.hpp"
#include "people.hpp"

namespace velka {
namespace {

using namespace people;

// Pairs of people 5 m apart, each pair alone in its 40 m cell of the grid.
struct Pairs {
  Sim sim = world();
  ProximityGrids grids;
  explicit Pairs(int n) {
    // 60 an hour is one chance per minute, so in daytime everyone tries on each one-minute tick.
    sim.spec.behavior.talk_per_h = 60;  // every minute in daytime
    for (int i = 0; i < n; ++i) {
      // Pairs sit 1000 m apart, 100 to a row, so no two pairs share a cell.
      const Vec2 at{1000.0f * static_cast<float>(i % 100) + 10, 1000.0f * static_cast<float>(i / 100) + 10};
      add_person(sim, at);
      add_person(sim, at + Vec2{5, 0});
    }
  }
  std::uint64_t talks_at(float start_hour) {
    sim.start_hour = start_hour;
    grids.rebuild(sim);
    sim.counters.talks = 0;
    talks_step(sim, grids);
    return sim.counters.talks;
  }
};

// 2000 pairs make 4000 people, so the expected daytime count is 4000 × 7/8 = 3500 ± 60. Night, and
// any hour before 6.0, is checked at 0.13 to 0.17 of that count. 6.0 itself counts as day.
TEST(Talks, LateAtNightPeopleTalkAtASixthOfTheDaytimeRate) {
  Pairs p(2000);
  const double day = static_cast<double>(p.talks_at(12));
  const double night = static_cast<double>(p.talks_at(23.5f));
  // Everyone tries by day; three picks in a cell of two find the partner 7
  // times in 8.
  EXPECT_NEAR(day, 4000 * 7.0 / 8, 60);
  EXPECT_NEAR(night / day, 0.15, 0.02);
  EXPECT_NEAR(static_cast<double>(p.talks_at(5.99f)) / day, 0.15, 0.02) << "before six";
  EXPECT_NEAR(static_cast<double>(p.talks_at(6.0f)) / day, 1.0, 0.02);
}

TEST(Talks, OnlyPeopleCloserThanTenMetresTalk) {
  struct Case {
    const char* name;
    Vec2 other;
    AgentState state;
    bool talk;
  };
  // 9 m is in range but 10 m is not, a trapped partner never talks, and someone 90 m off lies in
  // another cell.
  const Case cases[] = {
      {"9 m away", {19, 10}, AgentState::normal, true},
      {"10 m away", {20, 10}, AgentState::normal, false},
      {"close but trapped", {12, 10}, AgentState::trapped, false},
      {"alone in the cell", {100, 10}, AgentState::normal, false},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    sim.spec.behavior.talk_per_h = 60;
    const std::uint32_t a = add_person(sim, {10, 10});
    const std::uint32_t b = add_person(sim, c.other);
    sim.agents[b].state = c.state;
    const std::uint32_t mine = add_msg(sim, MsgKind::fire);
    const std::uint32_t theirs = add_msg(sim, MsgKind::road_cut);
    learn(sim, a, mine, Via::in_person);
    learn(sim, b, theirs, Via::in_person);
    ProximityGrids grids;
    grids.rebuild(sim);
    // Twenty tries make a missed talk by chance unlikely when talking is allowed.
    for (int tick = 0; tick < 20; ++tick) talks_step(sim, grids);
    EXPECT_EQ(sim.counters.talks > 0, c.talk) << c.name;
    // A talk goes both ways.
    EXPECT_EQ(sim.known[b].contains(mine), c.talk) << c.name;
    EXPECT_EQ(sim.known[a].contains(theirs), c.talk) << c.name;
  }
}

}  // namespace
}  // namespace velka
