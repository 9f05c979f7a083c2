#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "people.hpp"

namespace velka {
namespace {

using namespace people;

BroadcastSpec broadcast(double t_h, BroadcastKind kind, std::vector<Channel> channels,
                        std::optional<double> expires_h = {}, std::vector<std::string> zones = {}) {
  return {.t_h = t_h,
          .kind = kind,
          .text = "大津波警報",
          .zones = std::move(zones),
          .channels = std::move(channels),
          .expires_h = expires_h};
}

bool knows(const Sim& sim, std::uint32_t a, std::uint32_t msg) { return sim.known[a].contains(msg); }

int knowing(const Sim& sim, std::uint32_t msg) {
  int n = 0;
  for (std::uint32_t i = 0; i < sim.agents.size(); ++i) n += knows(sim, i, msg);
  return n;
}

TEST(Broadcasts, AllThoseDueAreIssuedInScheduleOrderAndKnownToTheAuthoritiesAtOnce) {
  Sim sim = world();
  sim.zones.push_back({.id = "z2", .name = "村", .known = {}});
  sim.spec.broadcasts = {broadcast(0, BroadcastKind::tsunami_warning, {}),
                         broadcast(0, BroadcastKind::tsunami_update, {}, 2.0),
                         broadcast(0.5, BroadcastKind::official, {})};
  const std::uint32_t outside = add_person(sim, {0, 0});
  sim.agents[outside].exit = 0;
  broadcasts_step(sim);
  ASSERT_EQ(sim.issued.size(), 2u);
  const Message& warning = sim.messages[sim.issued[0]];
  const Message& update = sim.messages[sim.issued[1]];
  EXPECT_EQ(warning.kind, MsgKind::tsunami_warning);
  EXPECT_EQ(update.kind, MsgKind::tsunami_warning) << "an update is a warning too";
  EXPECT_EQ(warning.expires_at, kNever);
  EXPECT_EQ(update.expires_at, 120.0f);
  EXPECT_EQ(warning.text, "大津波警報");
  for (const std::uint32_t m : sim.issued) {
    EXPECT_TRUE(sim.internet.contains(m));
    EXPECT_TRUE(sim.ops_known.contains(m));
    EXPECT_TRUE(sim.zones[0].known.contains(m));
    EXPECT_TRUE(sim.zones[1].known.contains(m));
    EXPECT_TRUE(knows(sim, outside, m)) << "people outside the area hear everything at once";
  }
  EXPECT_EQ(sim.agents[outside].warned_at, 0.0f);

  sim.t = 30;
  broadcasts_step(sim);
  ASSERT_EQ(sim.issued.size(), 3u);
  EXPECT_EQ(sim.messages[sim.issued[2]].kind, MsgKind::official);
}

TEST(Broadcasts, NothingIsHeardAfterExpiry) {
  for (const float t : {59.0f, 60.0f}) {
    Sim sim = world();
    sim.spec.broadcasts = {broadcast(0, BroadcastKind::official, {Channel::tv}, 1.0)};
    broadcasts_step(sim);  // issued at minute 0, before anyone is there
    const std::uint32_t outside = add_person(sim, {0, 0});
    sim.agents[outside].exit = 0;
    sim.t = t;
    broadcasts_step(sim);
    EXPECT_EQ(knows(sim, outside, sim.issued[0]), t < 60) << t;
  }
}

// People at home outdoors without mains power, loudspeakers working everywhere,
// in half-hour ticks so that a fresh announcement reaches 3 in 4 outdoors.
struct Street {
  Sim sim = world();
  explicit Street(std::vector<Channel> channels, double radio_share = 0) {
    sim.dt = 30;
    sim.zones[0].musen_ok = 1;
    sim.zone_power_out[0] = 1;
    sim.spec.behavior.radio_without_power = radio_share;
    sim.spec.behavior.broadcast_per_h = 0.5;
    sim.spec.broadcasts = {broadcast(0, BroadcastKind::tsunami_warning, std::move(channels))};
    broadcasts_step(sim);  // issued before the street fills: reception alone is measured
    for (int i = 0; i < 2000; ++i) sim.agents[add_person(sim, {0, 0})].indoors = false;
  }
  int heard_at(float t) {
    sim.t = t;
    broadcasts_step(sim);
    return knowing(sim, sim.issued[0]);
  }
};

TEST(Broadcasts, LoudspeakersFallSilentThreeHoursAfterTheAnnouncement) {
  Street fresh({Channel::musen});
  EXPECT_NEAR(fresh.heard_at(179), 1500, 80);
  Street late({Channel::musen});
  EXPECT_EQ(late.heard_at(180), 0);
}

TEST(Broadcasts, TelevisionNeedsPowerButABatteryRadioDoesNot) {
  Street dark({Channel::tv, Channel::radio});
  EXPECT_EQ(dark.heard_at(1000), 0);
  Street radios({Channel::tv, Channel::radio}, 1.0);
  // 1 − exp(−0.5 × 30 / 60) of those with a radio, every tick, as long as it is
  // on air.
  EXPECT_NEAR(radios.heard_at(1000), 2000 * (1 - std::exp(-0.25)), 80);
}

TEST(Broadcasts, OnlyTheNamedZonesHear) {
  Sim sim = world();
  sim.zones.push_back({.id = "z2", .name = "村", .known = {}});
  sim.spec.broadcasts = {broadcast(0, BroadcastKind::official, {}, {}, {"z2"})};
  const std::uint32_t here = add_person(sim, {0, 0});
  const std::uint32_t there = add_person(sim, {0, 0});
  sim.agents[here].exit = 0;
  sim.agents[there].exit = 0;
  sim.agents[there].zone = 1;
  broadcasts_step(sim);
  EXPECT_FALSE(knows(sim, here, sim.issued[0]));
  EXPECT_TRUE(knows(sim, there, sim.issued[0]));
}

}  // namespace
}  // namespace velka
