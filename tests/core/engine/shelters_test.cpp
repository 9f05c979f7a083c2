/*
 * Tests for the shelter step. Each test builds a world through the `Shelter` fixture, sets site or
 * agent fields by hand, then calls `at(t)` to run one census and one shelter step at clock `t`.
 * The checks cover head counts, water and food need messages, shortage and concentration events,
 * daily rosters, surplus notices, and the board of known messages. One adult keeps the board and
 * the others present read it. Messages are counted through `sim.by_kind`, and events are read from
 * `sim.events`.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "people.hpp"

namespace velka {
namespace {

using namespace people;

// One shelter named 公民館 with `n` adult residents present, and plenty of food
// so that only the water moves unless a test says otherwise.
struct Shelter {
  // A fresh world; `s` is the shelter's site index and `people` holds the residents the
  // constructor adds, in order.
  Sim sim = world();
  std::uint32_t s = 0;
  std::vector<std::uint32_t> people;
  // Water defaults to 10000 l, which is far above any need a test reaches. Food is set to 1e9 so
  // it never runs short unless a test zeroes it.
  explicit Shelter(int n, double water = 10000) {
    s = add_site(sim, SiteKind::shelter, {0, 0}, "公民館");
    sim.sites[s].water_l = water;
    sim.sites[s].food = 1e9;
    for (int i = 0; i < n; ++i) people.push_back(add_at(sim, s));
  }
  // Census runs before the shelter step, so the step sees this tick's `present`. Tests set `t`
  // directly, so the gaps between calls stand for the time that passed.
  void at(float t) {
    sim.t = t;
    census_step(sim);
    shelters_step(sim);
  }
  // Number of messages of kind `k` posted so far, read from the per-kind index.
  std::size_t count(MsgKind k) const { return sim.by_kind[index_of(k)].count; }
};

// Seven people are placed at the shelter, but only four are counted: the three residents plus the
// trapped one. The dead person, the one who left by an exit and the supply truck are left out.
// `peak` keeps the highest count, so it stays 4 after one resident walks away and `present` drops
// to 3.
TEST(Shelters, HeadCountLeavesOutTheDeadThoseOutsideAndResponders) {
  Shelter sh(3);
  const std::uint32_t dead = add_at(sh.sim, sh.s);
  sh.sim.agents[dead].state = AgentState::dead;
  const std::uint32_t out = add_at(sh.sim, sh.s);
  sh.sim.agents[out].exit = 0;
  add_at(sh.sim, sh.s, Role::supply_truck);
  const std::uint32_t trapped = add_at(sh.sim, sh.s);
  sh.sim.agents[trapped].state = AgentState::trapped;
  sh.at(0);
  EXPECT_EQ(sh.sim.sites[sh.s].present, 4u);
  EXPECT_EQ(sh.sim.sites[sh.s].peak, 4u);
  sh.sim.agents[sh.people[0]].site = kNone;
  sh.at(1);
  EXPECT_EQ(sh.sim.sites[sh.s].present, 3u);
  EXPECT_EQ(sh.sim.sites[sh.s].peak, 4u);
}

// 100 people drinking 3 l a day use 300 l a day.
TEST(Shelters, WaterNeedsArePostedAgainEveryTwelveHoursAndStandUntilTheStockRecovers) {
  // With 250 l the stock is under one day's use of 300 l. The first tick draws a minute's share,
  // 300/1440 ≈ 0.21 l, and posts a need whose value is the head count.
  Shelter sh(100, 250);
  sh.at(0);
  EXPECT_DOUBLE_EQ(sh.sim.sites[sh.s].water_l, 250 - 300.0 / 1440);
  const std::uint32_t first = sh.sim.sites[sh.s].water_msg;
  ASSERT_NE(first, kNone);
  const Message& m = sh.sim.messages[first];
  EXPECT_EQ(m.kind, MsgKind::need_water);
  EXPECT_EQ(m.text, "公民館: 水が不足（100人）");
  EXPECT_EQ(m.site, sh.s);
  EXPECT_FLOAT_EQ(m.value, 100.0f);
  EXPECT_TRUE(sh.sim.sites[sh.s].known.contains(first));

  // Reposting is tied to 12 hours, or 720 minutes. At 719 the same message still stands; at 720 a
  // new one replaces it and the kind's count rises to 2.
  sh.at(719);
  EXPECT_EQ(sh.sim.sites[sh.s].water_msg, first);
  sh.at(720);
  EXPECT_NE(sh.sim.sites[sh.s].water_msg, first);
  EXPECT_EQ(sh.count(MsgKind::need_water), 2u);

  struct Case {
    double water;
    bool standing;
  };
  // Each case starts short at t = 0, then sets the stock and steps to t = 1000. 450 and 599 l keep
  // the need standing while 700 l clears it. In no case is a second post counted, even though more
  // than 720 minutes have passed.
  const Case cases[] = {{450, true}, {599, true}, {700, false}};
  for (const Case& c : cases) {
    Shelter s2(100, 250);
    s2.at(0);
    s2.sim.sites[s2.s].water_l = c.water;
    s2.at(1000);
    EXPECT_EQ(s2.sim.sites[s2.s].water_msg != kNone, c.standing) << c.water;
    EXPECT_EQ(s2.count(MsgKind::need_water), 1u) << c.water;
  }
}

// The shelter starts dry, so the first tick at 1000 marks when the water ran out. The event comes
// 720 minutes later, at 1720, and not at 1719. It is raised only once for a shortage, even at
// 3000.
TEST(Shelters, AShortageLastingTwelveHoursRaisesOneEventUnlessRefilledFirst) {
  Shelter sh(10, 0);
  sh.at(1000);
  EXPECT_EQ(sh.sim.sites[sh.s].water_out_since, 1000.0f);
  sh.at(1719);
  EXPECT_TRUE(sh.sim.events.empty());
  sh.at(1720);
  ASSERT_EQ(sh.sim.events.size(), 1u);
  const SimEvent& e = sh.sim.events[0];
  EXPECT_EQ(e.kind, EventKind::water_shortage);
  EXPECT_EQ(e.severity, 2);
  EXPECT_EQ(e.label, "避難所の水が尽きた");
  EXPECT_EQ(e.text, "公民館: 水が12時間以上尽きている（10人）");
  EXPECT_EQ(e.count, 10u);
  sh.at(3000);
  EXPECT_EQ(sh.sim.events.size(), 1u) << "once per shortage";

  // Refilling at 1500 clears the out-since mark and adds the 500 dry minutes as 500/60 ≈ 8.33
  // shortage hours, computed in float. No event follows at 1720.
  Shelter refilled(10, 0);
  refilled.at(1000);
  refilled.sim.sites[refilled.s].water_l = 500;
  refilled.at(1500);
  EXPECT_EQ(refilled.sim.sites[refilled.s].water_out_since, kNever);
  EXPECT_DOUBLE_EQ(refilled.sim.sites[refilled.s].shortage_hours, static_cast<double>(500.0f / 60.0f));
  refilled.at(1720);
  EXPECT_TRUE(refilled.sim.events.empty());
}

// Food follows the same path as water. Zero food posts a need at once, and 720 minutes later it
// raises a food shortage event.
TEST(Shelters, FoodRunsOutToo) {
  Shelter sh(10);
  sh.sim.sites[sh.s].food = 0;
  sh.at(0);
  EXPECT_EQ(sh.sim.messages[sh.sim.sites[sh.s].food_msg].text, "公民館: 食料が不足（10人）");
  sh.at(720);
  ASSERT_EQ(sh.sim.events.size(), 1u);
  EXPECT_EQ(sh.sim.events[0].kind, EventKind::food_shortage);
  EXPECT_EQ(sh.sim.events[0].text, "公民館: 食料が12時間以上尽きている（10人）");
}

// Two people never get a roster. With three, the first roster comes at 60 minutes and the next at
// 1500 = 60 + 1440.
TEST(Shelters, RostersNeedThreePeopleAndComeOnceADayFromAnHourAfterOpening) {
  Shelter two(2);
  for (float t : {60.0f, 2000.0f}) two.at(t);
  EXPECT_EQ(two.count(MsgKind::roster), 0u);

  Shelter sh(3);
  sh.at(59);
  EXPECT_EQ(sh.count(MsgKind::roster), 0u);
  // Entry 50 stands for someone reported safe who is not present. `people[1]` is both present and
  // on the list, yet the roster holds him once.
  sh.sim.sites[sh.s].reported_safe = {sh.people[1], 50};  // a leader's list, one of them already here
  sh.at(60);
  ASSERT_EQ(sh.count(MsgKind::roster), 1u);
  const Message& m = sh.sim.messages.back();
  EXPECT_EQ(m.text, "公民館: 避難者3人の名簿");
  EXPECT_EQ(m.roster, (std::vector<std::uint32_t>{sh.people[0], sh.people[1], sh.people[2], 50}));
  // The reported list is merged into the roster and then emptied.
  EXPECT_TRUE(sh.sim.sites[sh.s].reported_safe.empty());
  sh.at(1499);
  EXPECT_EQ(sh.count(MsgKind::roster), 1u);
  sh.at(1500);
  EXPECT_EQ(sh.count(MsgKind::roster), 2u);
}

// Years of stock alone post no surplus; one recorded delivery is needed first.
TEST(Shelters, SurplusIsPostedOnlyAfterADelivery) {
  Shelter sh(10, 1e6);  // 30 l a day: years of water
  sh.at(0);
  EXPECT_EQ(sh.sim.sites[sh.s].surplus_msg, kNone);
  sh.sim.sites[sh.s].deliveries = 1;
  sh.at(1);
  ASSERT_NE(sh.sim.sites[sh.s].surplus_msg, kNone);
  EXPECT_EQ(sh.sim.messages[sh.sim.sites[sh.s].surplus_msg].text, "公民館: 水・物資が余っている");
  // A shortage cancels the standing surplus.
  sh.sim.sites[sh.s].water_l = 10;
  sh.at(2);
  EXPECT_EQ(sh.sim.sites[sh.s].surplus_msg, kNone);
}

// 225 l at 30 l a day is 7.5 days, above the 4-day surplus mark, while the second shelter 900 m
// away has one person and no water. The delivery at 100 is within the hour before 150, so one
// event is raised.
TEST(Shelters, SuppliesPilingUpWhileOthersAreDryRaiseAConcentrationEventOnceADay) {
  Shelter sh(10, 225);  // 30 l a day: 7.5 days
  sh.sim.spec.supply.surplus_days = 4;
  const std::uint32_t dry = add_site(sh.sim, SiteKind::shelter, {900, 0}, "分校");
  add_at(sh.sim, dry);
  sh.sim.sites[sh.s].deliveries = 1;
  sh.sim.sites[sh.s].last_supply_at = 100;
  // A tiny tick keeps consumption from lowering 7.5 days before the text prints it.
  sh.sim.dt = 0.001f;  // keep the stock at 7.5 days to one decimal
  sh.at(150);
  ASSERT_EQ(sh.sim.counters.concentration_events, 1u);
  const SimEvent& e = sh.sim.events.back();
  EXPECT_EQ(e.kind, EventKind::supply_concentration);
  EXPECT_EQ(e.label, "物資が集中しすぎ");
  EXPECT_EQ(e.text, "公民館: 水が7.5日分に積み上がる一方、1か所の避難所で水が尽きている");
  EXPECT_EQ(e.count, 1u);
  // 1550 is only 1400 minutes after the first event, so no new event is raised even though a
  // delivery came 50 minutes earlier.
  sh.sim.sites[sh.s].last_supply_at = 1500;
  sh.at(1550);
  EXPECT_EQ(sh.sim.counters.concentration_events, 1u) << "at most once a day";
  // 1600 is 1450 minutes after the first event, past a day, and the delivery at 1580 is within the
  // hour, so a second event is raised.
  sh.sim.sites[sh.s].last_supply_at = 1580;
  sh.at(1600);
  EXPECT_EQ(sh.sim.counters.concentration_events, 2u);
  // At 3200 the last delivery, at 1580, is long past the hour, so nothing is raised.
  sh.at(3200);
  EXPECT_EQ(sh.sim.counters.concentration_events, 2u) << "no delivery within the hour";
}

// The child is added first but skipped, so the first adult present becomes the keeper. Board and
// keeper exchange all they know, and every other person present reads the board, the child
// included.
TEST(Shelters, AVolunteerKeepsTheBoardAndTheOthersReadIt) {
  Shelter sh(0);
  const std::uint32_t child = add_at(sh.sim, sh.s);
  sh.sim.agents[child].age_class = AgeClass::child;
  const std::uint32_t keeper = add_at(sh.sim, sh.s);
  const std::uint32_t reader = add_at(sh.sim, sh.s);
  const std::uint32_t notice = add_msg(sh.sim, MsgKind::official);
  learn(sh.sim, keeper, notice, Via::broadcast);
  const std::uint32_t pinned = add_msg(sh.sim, MsgKind::fire);
  sh.sim.sites[sh.s].known.insert(pinned);
  sh.sim.spec.behavior.board_read_h = 6;
  // 400 minutes exceeds the 360-minute read time, so every reader reads on this tick.
  sh.sim.dt = 400;  // more than six hours: everyone reads every tick
  sh.at(0);
  EXPECT_EQ(sh.sim.sites[sh.s].occupants, std::vector<std::uint32_t>{keeper});
  EXPECT_TRUE(sh.sim.sites[sh.s].known.contains(notice)) << "the keeper pins all he knows";
  EXPECT_TRUE(sh.sim.known[keeper].contains(pinned));
  EXPECT_TRUE(sh.sim.known[reader].contains(notice));
  EXPECT_TRUE(sh.sim.known[child].contains(pinned));

  // The keeper gone, the next adult resident takes over; the old one stays
  // listed.
  sh.sim.agents[keeper].site = kNone;
  // Once the keeper is gone, `reader` becomes keeper and is appended to the occupants list.
  sh.at(400);
  EXPECT_EQ(sh.sim.sites[sh.s].occupants, (std::vector<std::uint32_t>{keeper, reader}));
}

// Whatever reaches the board or its keeper between two ticks, by whatever
// way, is on the board and read by everyone present at the next tick; news
// only a reader heard stays his.
TEST(Shelters, TheBoardAndItsReadersCatchUpEveryTick) {
  Shelter sh(0);
  const std::uint32_t keeper = add_at(sh.sim, sh.s);
  const std::uint32_t reader = add_at(sh.sim, sh.s);
  sh.sim.spec.behavior.board_read_h = 6;
  sh.sim.dt = 400;  // more than six hours: everyone reads every tick
  struct Change {
    const char* name;
    std::function<void(Sim&)> apply;
  };
  std::vector<std::uint32_t> own_news;
  const std::vector<Change> changes = {
      {"nothing", [](Sim&) {}},
      {"the keeper hears news", [&](Sim& w) { learn(w, keeper, add_msg(w, MsgKind::fire), Via::talk); }},
      {"nothing again", [](Sim&) {}},
      {"a notice is pinned", [&](Sim& w) { w.sites[sh.s].known.insert(add_msg(w, MsgKind::official)); }},
      {"the reader hears news",
       [&](Sim& w) {
         own_news.push_back(add_msg(w, MsgKind::road_cut));
         learn(w, reader, own_news.back(), Via::talk);
       }},
      {"both hear news", [&](Sim& w) {
         learn(w, keeper, add_msg(w, MsgKind::need_water), Via::talk);
         own_news.push_back(add_msg(w, MsgKind::isolated));
         learn(w, reader, own_news.back(), Via::talk);
       }},
  };
  float t = 0;
  for (const Change& c : changes) {
    c.apply(sh.sim);
    sh.at(t += 400);
    const BitSet& board = sh.sim.sites[sh.s].known;
    for (const std::uint32_t id : sh.sim.known[keeper].iter()) EXPECT_TRUE(board.contains(id)) << c.name << ": " << id;
    for (const std::uint32_t id : board.iter()) {
      EXPECT_TRUE(sh.sim.known[keeper].contains(id)) << c.name << ": " << id;
      EXPECT_TRUE(sh.sim.known[reader].contains(id)) << c.name << ": " << id;
    }
    for (const std::uint32_t id : own_news) EXPECT_FALSE(board.contains(id)) << c.name << ": " << id;
  }
}

// A read time of 6 h gives each free reader a 1/360 chance per minute. With 3600 readers that is
// about 10 readings in one tick, checked within ±9.
TEST(Shelters, BoardReadingTakesItsTimeAndOnlyThosePresentWhoAreFree) {
  Shelter sh(0);
  const std::uint32_t keeper = add_at(sh.sim, sh.s);
  // The keeper is named up front, so the 3600 others are readers only.
  sh.sim.sites[sh.s].occupants = {keeper};
  std::vector<std::uint32_t> readers;
  for (int i = 0; i < 3600; ++i) readers.push_back(add_at(sh.sim, sh.s));
  const std::uint32_t trapped = add_at(sh.sim, sh.s);
  sh.sim.agents[trapped].state = AgentState::trapped;
  const std::uint32_t absent = add_person(sh.sim, {0, 0});
  const std::uint32_t pinned = add_msg(sh.sim, MsgKind::fire);
  sh.sim.sites[sh.s].known.insert(pinned);
  sh.sim.spec.behavior.board_read_h = 6;  // one in 360 per minute
  sh.at(0);
  int read = 0;
  for (const std::uint32_t r : readers) read += sh.sim.known[r].contains(pinned);
  EXPECT_NEAR(read, 10, 9);
  EXPECT_FALSE(sh.sim.known[trapped].contains(pinned));
  EXPECT_FALSE(sh.sim.known[absent].contains(pinned));
  // The count is 3600 readers plus the keeper plus the trapped person. The trapped person is
  // counted but does not read, and the absent one is not at the site.
  EXPECT_EQ(sh.sim.sites[sh.s].present, 3602u) << "the trapped count";
}

// The message takes the site's `present` figure, 42, as its value. It goes on the board and
// reaches only those occupants whose agents are actually at the site.
TEST(ShelterMsg, PinsTheMessageAndTellsTheKeepersWhoAreThere) {
  Shelter sh(0);
  const std::uint32_t here = add_at(sh.sim, sh.s);
  const std::uint32_t gone = add_person(sh.sim, {500, 0});
  sh.sim.sites[sh.s].occupants = {here, gone};
  sh.sim.sites[sh.s].present = 42;
  const std::uint32_t m = shelter_msg(sh.sim, sh.s, MsgKind::need_food, "x");
  EXPECT_EQ(sh.sim.messages[m].site, sh.s);
  EXPECT_FLOAT_EQ(sh.sim.messages[m].value, 42.0f);
  EXPECT_TRUE(sh.sim.sites[sh.s].known.contains(m));
  EXPECT_TRUE(sh.sim.known[here].contains(m));
  EXPECT_FALSE(sh.sim.known[gone].contains(m));
}

}  // namespace
}  // namespace velka
