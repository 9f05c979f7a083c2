/*
 * Tests for what the viewer reads from a world. `frame` writes an 8-byte header, the clock as a
 * float and then the count of people. It then writes 12 bytes per person, x, y and a flag word,
 * all little-endian. `agent_flags` fills the flag word, with bits depending on the clock and the
 * focus set by `set_focus`. `FrameMemo` lets repeated frames reuse packed bytes but must match a
 * fresh frame. `status` returns only the events and series past the caller's offsets, plus the
 * newest messages, road and site views. Focus round-trips through JSON.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

#include "frame/frame.hpp"

namespace velka {
namespace {

// A hand-made world: nothing is built, every figure the views read is set here.
std::uint32_t add_person(Sim& sim, Agent a, Activity act = Idle{}) {
  // Every per-person table grows together, so one index addresses the same person in each.
  sim.agents.push_back(a);
  sim.plan.push_back(std::move(act));
  sim.reported.emplace_back();
  sim.known.emplace_back();
  sim.anpi_carry.emplace_back();
  sim.anpi_posted.push_back(0);
  return static_cast<std::uint32_t>(sim.agents.size() - 1);
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  // The top byte is cast first so that shifting it by 24 stays in unsigned 32-bit arithmetic.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A plan with one leg of 100 m at the given speed, in metres per minute.
Plan moving_at(float speed) {
  Plan p;
  p.points = {{0, 0}, {100, 0}};
  p.legs = {kNone};
  p.speed = speed;
  return p;
}

TEST(Frame, EmptyWorldIsEightBytes) {
  Sim sim;
  sim.t = 90.5f;
  const auto bytes = frame(sim);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(std::bit_cast<float>(u32_at(bytes, 0)), 90.5f);
  EXPECT_EQ(u32_at(bytes, 4), 0u);
}

// The second person's slot starts at 8 + 12 = 20: x at 20, y at 24, flags at 28. The liaison role,
// value 5, sits in bits 8 to 11.
TEST(Frame, PacksPositionThenFlagsLittleEndian) {
  Sim sim;
  Agent a;
  a.pos = {-12.5f, 3.25f};
  a.role = Role::liaison;
  add_person(sim, Agent{});
  add_person(sim, a);
  const auto bytes = frame(sim);
  ASSERT_EQ(bytes.size(), 8u + 12u * 2);
  EXPECT_EQ(u32_at(bytes, 4), 2u);
  EXPECT_EQ(std::bit_cast<float>(u32_at(bytes, 20)), -12.5f);
  EXPECT_EQ(std::bit_cast<float>(u32_at(bytes, 24)), 3.25f);
  EXPECT_EQ(u32_at(bytes, 28), 5u << 8);
}

// The clock is 100 and site 0 keeps its default kind while site 1 is an HQ. Each case checks only
// the bits in its mask, and no flag may use bit 17 or higher.
TEST(Frame, FlagWordBitByBit) {
  struct Case {
    const char* name;
    Agent agent;
    Activity act;
    std::uint32_t mask;  // the bits under test
    std::uint32_t want;
  };
  auto agent = [](auto&& change) {
    Agent a;
    change(a);
    return a;
  };
  const std::vector<Case> cases = {
      {"phone with charge", agent([](Agent& a) { a.has_phone = true; a.battery = 0.5f; }), Idle{}, flag::phone, flag::phone},
      {"battery exactly empty", agent([](Agent& a) { a.has_phone = true; a.battery = 0; }), Idle{}, flag::phone, 0},
      {"dead with a charged phone",
       agent([](Agent& a) { a.has_phone = true; a.battery = 1; a.state = AgentState::dead; }), Idle{},
       flag::phone | flag::dead, flag::dead},
      {"trapped", agent([](Agent& a) { a.state = AgentState::trapped; }), Idle{}, flag::trapped | flag::dead, flag::trapped},
      {"meshed 10 min ago", agent([](Agent& a) { a.last_mesh_at = 90; }), Idle{}, flag::meshed, flag::meshed},
      {"meshed 10.01 min ago", agent([](Agent& a) { a.last_mesh_at = 89.99f; }), Idle{}, flag::meshed, 0},
      {"family knows now", agent([](Agent& a) { a.anpi_family_at = 100; }), Idle{}, flag::anpi, flag::anpi},
      {"family knows later", agent([](Agent& a) { a.anpi_family_at = 100.5f; }), Idle{}, flag::anpi, 0},
      {"left by an exit", agent([](Agent& a) { a.exit = 0; }), Idle{}, flag::offmap, flag::offmap},
      {"coastal, not yet safe", agent([](Agent& a) { a.coastal = true; }), Idle{}, flag::coastal_pending,
       flag::coastal_pending},
      {"coastal and evacuated", agent([](Agent& a) { a.coastal = true; a.evacuated = true; }), Idle{},
       flag::coastal_pending, 0},
      {"driving at 500 m/min", agent([](Agent& a) { a.has_carnav = true; }), moving_at(500),
       flag::nav | flag::moving, flag::nav | flag::moving},
      {"walking at 70 m/min", agent([](Agent& a) { a.has_carnav = true; }), moving_at(70), flag::nav, 0},
      {"parked in the car",
       agent([](Agent& a) { a.has_carnav = true; a.evac_choice = EvacChoice::car; a.settled = true; }), Idle{},
       flag::nav, flag::nav},
      {"car chosen but still unsettled",
       agent([](Agent& a) { a.has_carnav = true; a.evac_choice = EvacChoice::car; }), Idle{}, flag::nav, 0},
      {"responder standing", agent([](Agent& a) { a.has_carnav = true; a.role = Role::rescue_team; }), Idle{},
       flag::nav, flag::nav},
      {"driver trapped", agent([](Agent& a) { a.has_carnav = true; a.state = AgentState::trapped; }),
       moving_at(500), flag::nav, 0},
      {"at a shelter", agent([](Agent& a) { a.site = 0; }), Idle{}, flag::at_shelter, flag::at_shelter},
      {"at a non-shelter site", agent([](Agent& a) { a.site = 1; }), Idle{}, flag::at_shelter, 0},
      {"role in bits 8-11", agent([](Agent& a) { a.role = Role::supply_truck; }), Idle{}, 0xF00u, 4u << 8},
  };
  for (const Case& c : cases) {
    Sim sim;
    sim.t = 100;
    sim.sites.resize(2);
    sim.sites[1].kind = SiteKind::hq;
    add_person(sim, c.agent, c.act);
    const std::uint32_t f = agent_flags(sim, 0);
    EXPECT_EQ(f & c.mask, c.want) << c.name;
    EXPECT_EQ(f >> 17, 0u) << c.name;
  }
}

// Message 65 lies past the first 64 bits of the sets, and 1000 is beyond every set, so neither
// person gets the bit for it. With no focus, nobody gets the bit.
TEST(Frame, FocusBit) {
  Sim sim;
  const std::uint32_t knows = add_person(sim, Agent{});
  const std::uint32_t other = add_person(sim, Agent{});
  sim.messages.resize(70);
  sim.by_kind[index_of(MsgKind::fire)].insert(65);  // in the second word
  sim.by_kind[index_of(MsgKind::official)].insert(3);
  sim.known[knows].insert(65);
  sim.known[other].insert(3);

  struct Case {
    std::optional<Focus> focus;
    bool knows_bit, other_bit;
  };
  const std::vector<Case> cases = {
      {Focus::of_kind(MsgKind::fire), true, false},
      {Focus::of_kind(MsgKind::official), false, true},
      {Focus::of_kind(MsgKind::tsunami_warning), false, false},
      {Focus::of_message(65), true, false},
      {Focus::of_message(1000), false, false},  // beyond every known set
      {std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    set_focus(sim, c.focus);
    EXPECT_EQ((agent_flags(sim, knows) & flag::focus) != 0, c.knows_bit);
    EXPECT_EQ((agent_flags(sim, other) & flag::focus) != 0, c.other_bit);
  }
}

// The memo may skip a person's known set only while neither the set nor the
// focus changed: each change below must show in the next frame.
TEST(Frame, MemoKeepsTheBytesOfAFreshFrame) {
  Sim sim;
  add_person(sim, Agent{});
  add_person(sim, Agent{});
  sim.messages.resize(200);
  sim.by_kind[index_of(MsgKind::fire)].insert(3);
  struct Change {
    const char* name;
    std::function<void(Sim&)> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [](Sim&) {}},
      {"a person learns a message of another kind", [](Sim& s) { s.known[0].insert(70); }},
      {"a person learns the focused kind", [](Sim& s) { s.by_kind[0].insert(70); }},
      {"the kind gains a message someone knew", [](Sim& s) { s.known[1].insert(150); s.by_kind[0].insert(150); }},
      {"focus on another kind", [](Sim& s) { set_focus(s, Focus::of_kind(MsgKind::fire)); }},
      {"a person learns it", [](Sim& s) { s.known[1].insert(3); }},
      {"focus on a message", [](Sim& s) { set_focus(s, Focus::of_message(70)); }},
      {"a responder appears knowing it", [](Sim& s) { s.known[add_person(s, Agent{})].insert(70); }},
      {"the clock moves and a person is trapped", [](Sim& s) { s.t += 5; s.agents[0].state = AgentState::trapped; }},
      {"focus cleared", [](Sim& s) { set_focus(s, std::nullopt); }},
      {"focus back on the first kind", [](Sim& s) { set_focus(s, Focus::of_kind(MsgKind::tsunami_warning)); }},
  };
  FrameMemo memo;
  for (const Change& c : changes) {
    c.apply(sim);
    EXPECT_EQ(frame(sim, memo), frame(sim)) << c.name;
    EXPECT_EQ(frame(sim, memo), frame(sim)) << c.name << ", asked again";
  }
}

// A crowd larger than one piece of the frame: every person's slot holds his
// own position and flags, whoever packed the piece.
TEST(Frame, EveryPersonInHisOwnSlotInALargeCrowd) {
  Sim sim;
  sim.messages.resize(10);
  constexpr std::uint32_t kPeople = 50000;
  for (std::uint32_t i = 0; i < kPeople; ++i) {
    Agent a;
    a.pos = {static_cast<float>(i), -static_cast<float>(i % 977)};
    a.role = static_cast<Role>(i % 6);
    a.has_phone = i % 3 == 0;
    a.battery = 1;
    a.state = i % 11 == 0 ? AgentState::trapped : AgentState::normal;
    const std::uint32_t id = i % 7 == 0 ? add_person(sim, a, moving_at(80)) : add_person(sim, a);
    if (i % 5 == 0) sim.known[id].insert(4);
  }
  set_focus(sim, Focus::of_message(4));
  FrameMemo memo;
  for (int poll = 0; poll < 2; ++poll) {
    const auto bytes = frame(sim, memo);
    ASSERT_EQ(bytes.size(), 8u + 12u * kPeople);
    for (std::uint32_t i = 0; i < kPeople; ++i) {
      const std::size_t at = 8 + 12 * static_cast<std::size_t>(i);
      ASSERT_EQ(std::bit_cast<float>(u32_at(bytes, at)), sim.agents[i].pos.x) << i;
      ASSERT_EQ(std::bit_cast<float>(u32_at(bytes, at + 4)), sim.agents[i].pos.y) << i;
      ASSERT_EQ(u32_at(bytes, at + 8), agent_flags(sim, i)) << i;
    }
    EXPECT_EQ(bytes, frame(sim));
  }
}

// Minutes are truncated into day, hour and minute: 1439.5 is day 0 at 23:59, and 1500 is day 1 at
// 01:00.
TEST(Status, ClockLabel) {
  const std::vector<std::pair<float, std::string>> cases = {
      {0, "0日 00:00"}, {59.9f, "0日 00:59"}, {1439.5f, "0日 23:59"}, {1500, "1日 01:00"}, {10 * 1440 + 5, "10日 00:05"}};
  for (const auto& [t, want] : cases) EXPECT_EQ(clock_label(t), want) << t;
}

TEST(Status, FreshWorld) {
  Sim sim;
  sim.end_t = 600;
  const Status st = status(sim, 0, 0);
  EXPECT_EQ(st.t, 0);
  EXPECT_EQ(st.label, "0日 00:00");
  EXPECT_FALSE(st.done);
  EXPECT_TRUE(st.events.empty());
  EXPECT_TRUE(st.series.empty());
  EXPECT_TRUE(st.messages.empty());
}

TEST(Status, OnlyWhatTheCallerLacks) {
  Sim sim;
  sim.events.resize(4);
  sim.series.resize(3);
  for (int i = 0; i < 4; ++i) sim.events[i].count = i;
  struct Case {
    std::uint64_t events_from, series_from;
    std::size_t events, series;
  };
  // Each slice starts at the caller's offset: from 3 of 4 events leaves 1, and from 1 of 3 samples
  // leaves 2. Offsets at or past the end give nothing, and the totals are always the full sizes.
  for (const Case& c : std::vector<Case>{{5, 3, 0, 0}, {0, 0, 4, 3}, {3, 1, 1, 2}, {4, 99, 0, 0}}) {
    const Status st = status(sim, c.events_from, c.series_from);
    EXPECT_EQ(st.events.size(), c.events);
    EXPECT_EQ(st.series.size(), c.series);
    EXPECT_EQ(st.events_total, 4u);
    EXPECT_EQ(st.series_total, 3u);
  }
  EXPECT_EQ(status(sim, 3, 0).events.front().count, 3u);
}

// Of 75 messages the newest 60 are ids 74 down to 15. Creation time 60 × 74 minutes is reported as
// 74 hours.
TEST(Status, NewestSixtyMessagesNewestFirst) {
  Sim sim;
  for (std::uint32_t i = 0; i < 75; ++i) {
    Message m;
    m.id = i;
    m.created_at = 60.0f * i;
    sim.messages.push_back(m);
  }
  const Status st = status(sim, 0, 0);
  ASSERT_EQ(st.messages.size(), 60u);
  EXPECT_EQ(st.messages.front().id, 74u);
  EXPECT_EQ(st.messages.back().id, 15u);
  EXPECT_EQ(st.messages.front().created_h, 74.0f);
  EXPECT_EQ(st.messages_total, 75u);
}

TEST(Status, RoadCutWindowAndBelief) {
  Sim sim;
  RoadEdge e;
  e.cut_from = 120;
  e.cut_until = 600;
  sim.edges.push_back(e);
  // The cut holds from `cut_from` up to, but not including, `cut_until`.
  for (auto [t, cut] : std::vector<std::pair<float, bool>>{{119, false}, {120, true}, {599, true}, {600, false}}) {
    sim.t = t;
    EXPECT_EQ(status(sim, 0, 0).roads[0].first, cut) << t;
  }
  // Believed cut only while the operations know the cut and not the reopening.
  sim.messages.resize(2);
  sim.edges[0].cut_msg = 0;
  sim.edges[0].open_msg = 1;
  EXPECT_FALSE(status(sim, 0, 0).roads[0].second);
  sim.ops_known.insert(0);
  EXPECT_TRUE(status(sim, 0, 0).roads[0].second);
  sim.ops_known.insert(1);
  EXPECT_FALSE(status(sim, 0, 0).roads[0].second);
}

// 300 l for 100 people at 3 l a day is 1 day. A zero ration or nobody present gives -1.
TEST(Status, SiteStocksInDays) {
  Sim sim;
  sim.spec.supply.water_l_per_person_day = 3;
  sim.spec.supply.food_per_person_day = 0;
  Site s;
  s.present = 100;
  s.water_l = 300;
  s.food = 50;
  sim.sites.push_back(s);
  s.present = 0;
  sim.sites.push_back(s);
  const Status st = status(sim, 0, 0);
  EXPECT_EQ(st.sites[0].water_days, 1.0f);
  EXPECT_EQ(st.sites[0].food_days, -1.0f);  // a zero ration
  EXPECT_EQ(st.sites[1].water_days, -1.0f);  // nobody present
  EXPECT_FALSE(st.sites[0].short_);
}

// Each focus, or its absence, must survive writing and reading back. An unknown kind name, a
// negative message id, an unknown type, a missing type and a bare number must all be rejected.
TEST(FocusJson, ReadsWhatItWrites) {
  for (const std::optional<Focus>& f :
       {std::optional<Focus>{}, std::optional{Focus::of_kind(MsgKind::road_cut)}, std::optional{Focus::of_message(7)}}) {
    const auto back = focus_from_json(nlohmann::json::parse(focus_to_json(f).dump()));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, f);
  }
  for (const char* bad : {R"({"type":"kind","value":"nope"})", R"({"type":"message","value":-1})",
                          R"({"type":"other","value":1})", R"({"value":1})", "3"}) {
    EXPECT_FALSE(focus_from_json(nlohmann::json::parse(bad))) << bad;
  }
}

}  // namespace
}  // namespace velka
