#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "people.hpp"

namespace velka {
namespace {

using namespace people;

constexpr LatLon kOrigin{37.4, 137.2};

TEST(Fires, PeopleWithinFourHundredMetresSeeAFireWhenItStarts) {
  Sim sim = world();
  sim.proj = Projection::at_origin(kOrigin);
  sim.spec.hazards.fires = {{.name = "朝市通り", .pos = kOrigin, .from_h = 1}};
  struct Case {
    const char* name;
    Vec2 pos;
    AgentState state;
    bool outside;
    bool sees;
  };
  const Case cases[] = {
      {"399 m away", {399, 0}, AgentState::normal, false, true},
      {"400 m away", {0, -400}, AgentState::normal, false, false},
      {"trapped nearby", {10, 0}, AgentState::trapped, false, false},
      {"left the area", {10, 0}, AgentState::normal, true, false},
  };
  for (const Case& c : cases) {
    const std::uint32_t a = add_person(sim, c.pos);
    sim.agents[a].state = c.state;
    if (c.outside) sim.agents[a].exit = 0;
  }
  sim.t = 59;
  fires_step(sim);
  EXPECT_TRUE(sim.messages.empty());
  sim.t = 60;
  fires_step(sim);
  ASSERT_EQ(sim.messages.size(), 1u);
  EXPECT_EQ(sim.messages[0].kind, MsgKind::fire);
  EXPECT_EQ(sim.messages[0].text, "朝市通りで火災");
  for (std::uint32_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(sim.known[i].contains(0), cases[i].sees) << cases[i].name;
}

TEST(Fires, StartInListOrder) {
  Sim sim = world();
  sim.proj = Projection::at_origin(kOrigin);
  sim.spec.hazards.fires = {{.name = "A", .pos = kOrigin, .from_h = 2}, {.name = "B", .pos = kOrigin, .from_h = 1}};
  sim.t = 60;
  fires_step(sim);
  EXPECT_EQ(sim.fire_cursor, 0u) << "the later fire listed first holds the other back";
  sim.t = 120;
  fires_step(sim);
  ASSERT_EQ(sim.messages.size(), 2u);
  EXPECT_EQ(sim.messages[0].text, "Aで火災");
  EXPECT_EQ(sim.messages[1].text, "Bで火災");
}

TEST(Tsunami, ArrivalCountsThoseStillInTheInundationAreaOnce) {
  Sim sim = world();
  const std::uint32_t s = add_settlement(sim, {0, 0}, "輪島");
  const std::uint32_t calm = add_settlement(sim, {5000, 0}, "町野");
  sim.settlements[s].tsunami_at = 20;
  sim.settlements[calm].tsunami_at = 20;
  auto resident = [&](std::uint32_t where, bool inundation) {
    const std::uint32_t a = add_resident(sim, where, {0, 0});
    sim.agents[a].in_inundation = inundation;
    return a;
  };
  sim.agents[resident(s, true)].warned_at = 5;  // warned, stayed
  resident(s, true);                            // never warned
  sim.agents[resident(s, true)].evacuated = true;
  sim.agents[resident(s, true)].state = AgentState::dead;
  sim.agents[resident(s, true)].exit = 0;
  resident(s, false);
  sim.agents[resident(calm, true)].evacuated = true;
  sim.agents[resident(s, true)].warned_at = 30;  // warned only after the wave

  sim.t = 19;
  tsunami_step(sim);
  EXPECT_FALSE(sim.settlements[s].tsunami_reported);
  sim.t = 20;
  tsunami_step(sim);
  EXPECT_TRUE(sim.settlements[s].tsunami_reported);
  EXPECT_TRUE(sim.settlements[calm].tsunami_reported);
  EXPECT_EQ(sim.counters.tsunami_exposed, 3u);
  EXPECT_EQ(sim.counters.tsunami_exposed_unwarned, 2u);
  ASSERT_EQ(sim.events.size(), 1u) << "nobody was left at the calm settlement";
  const SimEvent& e = sim.events[0];
  EXPECT_EQ(e.kind, EventKind::tsunami_exposed);
  EXPECT_EQ(e.severity, 3);
  EXPECT_EQ(e.label, "津波到達時に浸水域に残留");
  EXPECT_EQ(e.text, "輪島: 3人が浸水域に残留（うち警報未受信 2人）");
  EXPECT_EQ(e.count, 3u);
  sim.t = 21;
  tsunami_step(sim);
  EXPECT_EQ(sim.events.size(), 1u);
}

}  // namespace
}  // namespace velka
