/*
 * Tests learn(sim, agent, message, via), which returns true only the first time an agent learns a
 * message. That first learning raises reach, and through Via::mesh it also raises via_mesh and
 * sets mesh_at once. Learning a trapped message can make a nearby, mobile neighbour the victim's
 * finder. Learning a tsunami warning sets the agent's warned_at the first time.
 */
#include <gtest/gtest.h>

#include "../comms/world.hpp"

namespace velka {
namespace {

using namespace test_comms;

TEST(Learn, SecondLearningChangesNothingAndMeshTimeIsTheFirst) {
  Sim sim = world();
  const std::uint32_t a = person(sim, {0, 0});
  const std::uint32_t b = person(sim, {5, 0});
  const std::uint32_t m = msg(sim, MsgKind::official);
  sim.t = 10;
  EXPECT_TRUE(learn(sim, a, m, Via::mesh));
  // Once a has learned the message, another route returns false and leaves all counters as they
  // were.
  EXPECT_FALSE(learn(sim, a, m, Via::mesh));
  EXPECT_FALSE(learn(sim, a, m, Via::talk));
  EXPECT_EQ(sim.messages[m].reach, 1u);
  EXPECT_EQ(sim.messages[m].via_mesh, 1u);
  EXPECT_EQ(sim.messages[m].mesh_at, 10.0f);

  sim.t = 20;
  // b raises reach and via_mesh to 2, but mesh_at keeps the first mesh time, 10.
  EXPECT_TRUE(learn(sim, b, m, Via::mesh));
  EXPECT_EQ(sim.messages[m].reach, 2u);
  EXPECT_EQ(sim.messages[m].via_mesh, 2u);
  EXPECT_EQ(sim.messages[m].mesh_at, 10.0f);
}

TEST(Learn, OnlyTheMeshCountsAsMesh) {
  Sim sim = world();
  const std::uint32_t a = person(sim, {0, 0});
  const std::uint32_t m = msg(sim, MsgKind::official);
  for (Via v : {Via::in_person, Via::talk, Via::board, Via::internet, Via::broadcast, Via::briefing}) {
    // Clearing sim.known[a] lets the same agent learn afresh on each route.
    sim.known[a] = {};
    EXPECT_TRUE(learn(sim, a, m, v));
  }
  EXPECT_EQ(sim.messages[m].via_mesh, 0u);
  EXPECT_EQ(sim.messages[m].mesh_at, kNever);
}

TEST(Learn, NeighbourCloseEnoughFindsTheTrappedPerson) {
  struct Case {
    const char* name;
    float distance;
    Role role;
    AgentState state;
    bool finds;
  } cases[] = {
      {"300 m away walks over in 5 minutes", 300, Role::resident, AgentState::normal, true},
      {"staff count as neighbours", 300, Role::staff, AgentState::normal, true},
      {"just under 500 m", 499, Role::resident, AgentState::normal, true},
      {"600 m is too far", 600, Role::resident, AgentState::normal, false},
      {"500 m is too far", 500, Role::resident, AgentState::normal, false},
      {"a rescue crew is no neighbour", 300, Role::rescue_team, AgentState::normal, false},
      {"a trapped learner cannot walk", 300, Role::resident, AgentState::trapped, false},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    sim.t = 100;
    const std::uint32_t m = trapped(sim, {0, 0});
    const std::uint32_t l = person(sim, {c.distance, 0});
    sim.agents[l].role = c.role;
    sim.agents[l].state = c.state;
    EXPECT_TRUE(learn(sim, l, m, Via::talk)) << c.name;
    const Victim& v = sim.victims[sim.messages[m].victim];
    if (c.finds) {
      EXPECT_EQ(v.finder, l) << c.name;
      // The neighbour walks 60 m a minute: at 300 m and t = 100 the victim is found at 105. Only
      // learners strictly under 500 m, not on a rescue team and not trapped become finders.
      EXPECT_FLOAT_EQ(v.found_at, 100 + c.distance / 60) << c.name;
    } else {
      EXPECT_EQ(v.finder, kNone) << c.name;
      EXPECT_EQ(v.found_at, kNever) << c.name;
    }
  }
}

TEST(Learn, FirstFinderStaysAndTheVictimDoesNotFindItself) {
  Sim sim = world();
  const std::uint32_t m = trapped(sim, {0, 0});
  const std::uint32_t victim_agent = sim.victims[0].agent;
  // The trapped person learning their own message is not their own finder.
  EXPECT_TRUE(learn(sim, victim_agent, m, Via::in_person));
  EXPECT_EQ(sim.victims[0].finder, kNone);

  const std::uint32_t first = person(sim, {300, 0});
  const std::uint32_t second = person(sim, {60, 0});
  learn(sim, first, m, Via::talk);
  sim.t = 50;
  learn(sim, second, m, Via::talk);
  // The first finder at 300 m and t = 0 keeps found_at = 5, even though the second, at 60 m, would
  // arrive at 51.
  EXPECT_EQ(sim.victims[0].finder, first);
  EXPECT_FLOAT_EQ(sim.victims[0].found_at, 5);
}

TEST(Learn, WarnedAtIsTheFirstWarning) {
  Sim sim = world();
  const std::uint32_t a = person(sim, {0, 0});
  const std::uint32_t official = msg(sim, MsgKind::official);
  const std::uint32_t w1 = msg(sim, MsgKind::tsunami_warning);
  const std::uint32_t w2 = msg(sim, MsgKind::tsunami_warning);
  sim.t = 3;
  // An official broadcast is not a warning, so warned_at stays kNever; the second warning at 9
  // leaves the first time, 7.
  learn(sim, a, official, Via::broadcast);
  EXPECT_EQ(sim.agents[a].warned_at, kNever);
  sim.t = 7;
  learn(sim, a, w1, Via::broadcast);
  sim.t = 9;
  learn(sim, a, w2, Via::broadcast);
  EXPECT_EQ(sim.agents[a].warned_at, 7.0f);
}

}  // namespace
}  // namespace velka
