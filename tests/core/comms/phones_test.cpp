/*
 * Tests a phone's work in each tick. This covers choosing a serving tower by carrier mask,
 * roaming, reach and up state; sharing ship capacity by last tick's load; shelter Starlink Wi-Fi
 * and satellite-cell congestion; direct-to-cell satellite texts; emergency calls limited by the
 * zone's line tokens; SNS posts and rumours; news reading; battery charge and drain. It also tests
 * the gateway and narrow syncs that upload messages and post safety notices. Most tests run
 * phones_tick on a small world and read counters, events and per-agent fields afterwards. One test
 * replays the tick's first Rng draw, so the draw order in phones_tick is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "world.hpp"

namespace velka {
namespace {

using namespace test_comms;

/// A phone owner without the app whose call attempt is due now.
std::uint32_t caller(Sim& sim, Vec2 pos) {
  // A full battery and pace 1 keep chance factors from refusing the call. next_call_at 0 makes the
  // call due at the first tick.
  const std::uint32_t i = person(sim, pos);
  Agent& a = sim.agents[i];
  a.has_phone = true;
  a.battery = 1;
  a.pace = 1;
  a.next_call_at = 0;
  return i;
}

// The tower's bitmask lists the carriers it serves, one bit per carrier. A phone on carrier 1 is
// served by mask 0b001 through roaming and by 0b010 directly, but never by 0b100. Reach is
// inclusive: 3000 m is served and 3001 m is not.
TEST(CellTower, CarrierMasksRoamingAndCoverage) {
  struct Case {
    const char* name;
    std::uint8_t phone_carrier;
    std::uint32_t tower_carriers;
    bool up;
    float distance;
    bool left;
    bool served;
  } cases[] = {
      {"own carrier", 0, 0b001, true, 100, false, true},
      {"roaming phone on its host's tower", 1, 0b001, true, 100, false, true},
      {"roaming phone on its own carrier's tower", 1, 0b010, true, 100, false, true},
      {"a third carrier never serves", 1, 0b100, true, 100, false, false},
      {"a tower that is down", 0, 0b001, false, 100, false, false},
      {"just at the edge of coverage", 0, 0b001, true, 3000, false, true},
      {"beyond coverage", 0, 0b001, true, 3001, false, false},
      {"a ship serving several carriers", 2, 0b110, true, 100, false, true},
      {"left the area", 0, 0b001, true, 100, true, false},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    // Entry i names the carrier that carrier i's phones roam on.
    sim.roam_host = {0, 0, 2};  // carrier 1 roams on carrier 0
    const std::uint32_t tw = tower(sim, {100, 100}, c.tower_carriers, 3000);
    sim.towers[tw].up = c.up;
    const std::uint32_t p = person(sim, {100 + c.distance, 100});
    sim.agents[p].carrier = c.phone_carrier;
    // Setting an exit marks the agent as having left. It is then unserved even next to a working
    // tower.
    if (c.left) sim.agents[p].exit = 0;
    const Service s = cell_tower(sim, p);
    EXPECT_EQ(s.served, c.served) << c.name;
    if (c.served) {
      EXPECT_EQ(s.tower, tw) << c.name;
    }
  }
}

// The tower chosen is the first one in the cell's list that serves the phone's carrier, not the
// nearest. The tower at 2000 m therefore beats the one at 10 m.
TEST(CellTower, FirstServingTowerOfTheCellWins) {
  Sim sim = world();
  tower(sim, {0, 0}, 0b010);  // another carrier
  const std::uint32_t first = tower(sim, {2000, 0}, 0b001);
  tower(sim, {10, 0}, 0b001);  // nearer, but later in the cell's list
  const std::uint32_t p = person(sim, {20, 0});
  EXPECT_EQ(cell_tower(sim, p).tower, first);
}

// The tower found for a phone is kept while its owner stands still, and looked
// for again when he moves or when any tower goes down or comes back.
TEST(Phones, TheServingTowerFollowsTowersAndMoves) {
  // The two towers are 2000 m apart and the caller starts at 100 m.
  Sim sim = world();
  const std::uint32_t first = tower(sim, {0, 0}, 0b1);
  const std::uint32_t second = tower(sim, {2000, 0}, 0b1);
  const std::uint32_t p = caller(sim, {100, 0});
  struct Step {
    const char* name;
    bool first_up, second_up;
    float x;
    std::uint32_t serving;
  } steps[] = {
      {"the first tower of the cell", true, true, 100, first},
      {"it goes down", false, true, 100, second},
      {"it comes back", true, true, 100, first},
      {"the owner walks out of its reach", true, true, 4500, second},
      {"the other goes down too", true, false, 4500, kNone},
      {"and he walks back", true, false, 100, first},
  };
  // Loads are cleared and a call is forced in every step. A load of 1 thus marks the tower that
  // served this step's call, and kNone means no tower took it.
  for (const Step& step : steps) {
    sim.towers[first].up = step.first_up;
    sim.towers[second].up = step.second_up;
    for (Tower& tw : sim.towers) tw.load = 0;
    sim.agents[p].pos.x = step.x;
    sim.agents[p].next_call_at = 0;
    phones_tick(sim);
    for (const std::uint32_t t : {first, second})
      EXPECT_EQ(sim.towers[t].load, t == step.serving ? 1u : 0u) << step.name << ", tower " << t;
  }
}

// f is the share a saturated ship gives each user: 150 capacity over 300 users last tick is 0.5.
// With 100 users, or kNever as the capacity, f is 1. Sixteen seeds per case exercise both
// outcomes.
TEST(Phones, ShipCapacityIsSharedByLastTicksUsers) {
  struct Case {
    float capacity;
    std::uint32_t prev_load;
    float f;
  } cases[] = {{150, 300, 0.5f}, {150, 100, 1.0f}, {kNever, 5000, 1.0f}};
  int online = 0, offline = 0;
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
      Sim sim = world(seed);
      const std::uint32_t ship = tower(sim, {0, 0}, 0b1);
      sim.towers[ship].capacity = c.capacity;
      sim.towers[ship].prev_load = c.prev_load;
      const std::uint32_t p = caller(sim, {0, 0});
      // A copy taken before the tick lets the test redraw the same first uniform number.
      Rng copy = sim.rng;
      phones_tick(sim);
      // The first draw of the tick decides the data link: U < f × pace × data.
      const bool expected = copy.uniform_f32() < c.f;
      EXPECT_EQ(sim.agents[p].online, expected) << c.capacity << " " << seed;
      // The ship counts the user in its load whether or not a data link was granted.
      EXPECT_EQ(sim.towers[ship].load, 1u);
      (expected ? online : offline) += 1;
    }
  }
  EXPECT_GT(offline, 0);  // the halved share really refused some
  EXPECT_GT(online, 0);
}

TEST(Phones, ShelterStarlinkGivesDataButNoVoice) {
  struct Case {
    float distance;
    bool data;
  } cases[] = {{0, true}, {55, true}, {65, false}};  // the terminal's Wi-Fi reaches 60 m
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t s = site(sim, {0, 0});
    // starlink_at 0 is before the tick's time of 5.
    sim.sites[s].starlink_at = 0;
    tower(sim, {0, 0}, 0b1);
    // With the only cell tower down, any data must come through the shelter terminal's Wi-Fi.
    sim.towers[0].up = false;  // the cell network is down
    const std::uint32_t p = caller(sim, {c.distance, 0});
    sim.agents[p].site = s;
    sim.agents[p].family_outside = true;
    const std::uint32_t m = trapped(sim, {50, 0});
    learn(sim, p, m, Via::in_person);
    sim.victims[0].finder = p;
    // Ten line tokens and a known finder mean a voice call would find a line. The zero 119 count
    // therefore shows that no voice path exists.
    sim.zones[0].fire_lines = 10;
    sim.t = 5;

    phones_tick(sim);
    EXPECT_EQ(sim.agents[p].online, c.data) << c.distance;
    EXPECT_EQ(sim.counters.calls_ok, c.data ? 1u : 0u) << c.distance;
    EXPECT_EQ(sim.counters.calls_failed, c.data ? 0u : 1u) << c.distance;
    EXPECT_EQ(sim.agents[p].anpi_family_at, c.data ? 5.0f : kNever) << c.distance;
    // No voice: the emergency call cannot be placed.
    EXPECT_EQ(sim.counters.calls_119_ok + sim.counters.calls_119_busy, 0u) << c.distance;
    EXPECT_TRUE(sim.reported[p].empty()) << c.distance;
    // phones_here counts every phone assigned to the site, including the one at 65 m that gets no
    // Wi-Fi. With a single phone there, its share is whole.
    EXPECT_EQ(sim.sites[s].phones_here, 1u);
    EXPECT_EQ(sim.sites[s].starlink_share, 1.0f);
  }
}

TEST(Phones, StarlinkCellCongestionSharesAndRaisesOneEvent) {
  Sim sim = world();
  sim.spec.starlink.cell_capacity_mbps = 1;
  sim.spec.starlink.user_kbps = 500;
  sim.spec.starlink.terminal_mbps = 100;
  const std::uint32_t s = site(sim, {0, 0});
  sim.sites[s].starlink_at = 0;
  // Twenty callers at the same shelter share the terminal and the one satellite cell.
  for (int i = 0; i < 20; ++i) sim.agents[caller(sim, {0, 0})].site = s;
  phones_tick(sim);
  // 20 phones × 0.3 active × 0.5 Mbps = 3 Mbps on a 1 Mbps cell.
  EXPECT_FLOAT_EQ(sim.starlink_load, 3.0f);
  EXPECT_FLOAT_EQ(sim.sites[s].starlink_share, 1.0f / 3.0f);
  ASSERT_EQ(sim.events.size(), 1u);
  EXPECT_EQ(sim.events[0].kind, EventKind::starlink_congestion);
  EXPECT_EQ(sim.events[0].text, "Starlinkの衛星セルが混雑（需要が容量の300%）");
  // The cell stays congested at t = 1, but the congestion event is not raised again.
  sim.t = 1;
  phones_tick(sim);
  EXPECT_EQ(sim.events.size(), 1u);
}

// This tick's capacity is beam_msgs_per_min × visibility = 2. The sent share follows last tick's
// demand: 0 or 2 lets all four texts go, and 1e12 drops all four. Afterwards the demand of 4 is
// stored for the next tick. It exceeds the capacity, so every case raises one congestion event
// counting 4.
TEST(Phones, DirectToCellRatioComesFromThePreviousDemand) {
  struct Case {
    double last_demand;
    std::uint64_t sent, dropped;
  } cases[] = {{0, 4, 0}, {2, 4, 0}, {1e12, 0, 4}};
  for (const Case& c : cases) {
    Sim sim = world();
    sim.params.starlink_direct = true;
    sim.params.starlink_direct_data = true;
    sim.spec.starlink_direct.beam_msgs_per_min = 2;
    sim.spec.starlink_direct.visibility = 1;
    sim.sd_last_demand = c.last_demand;
    std::vector<std::uint32_t> phones;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t p = app_phone(sim, {static_cast<float>(i), 0});
      sim.agents[p].direct_capable = true;
      sim.agents[p].family_outside = true;
      phones.push_back(p);
    }
    phones_tick(sim);
    EXPECT_EQ(sim.counters.sd_sent, c.sent) << c.last_demand;
    EXPECT_EQ(sim.counters.sd_dropped, c.dropped) << c.last_demand;
    EXPECT_EQ(sim.sd_last_demand, 4.0);
    EXPECT_EQ(sim.sd_capacity, 2.0);
    // A sent satellite text brings the owner's own safety to the family at once.
    EXPECT_EQ(sim.anpi_posted[phones[0]], c.sent > 0 ? 1 : 0);
    EXPECT_EQ(sim.agents[phones[0]].anpi_family_at, c.sent > 0 ? 0.0f : kNever);
    ASSERT_EQ(sim.events.size(), 1u);
    EXPECT_EQ(sim.events[0].kind, EventKind::direct_congestion);
    EXPECT_EQ(sim.events[0].count, 4u);
  }
}

// With satellite data off, the app phone posts nothing. Its next_call_at is kNever, so it makes no
// call either. The plain caller's voice call still goes by satellite, is the single text sent, and
// delivers its owner's safety to the family at time 0.
TEST(Phones, DirectToCellWithoutDataOnlyCarriesCalls) {
  Sim sim = world();
  sim.params.starlink_direct = true;
  sim.params.starlink_direct_data = false;
  sim.spec.starlink_direct.visibility = 1;
  const std::uint32_t app = app_phone(sim, {0, 0});
  const std::uint32_t call = caller(sim, {5, 0});
  for (std::uint32_t p : {app, call}) {
    sim.agents[p].direct_capable = true;
    sim.agents[p].family_outside = true;
  }
  sim.agents[app].next_call_at = kNever;
  phones_tick(sim);
  EXPECT_FALSE(sim.anpi_posted[app]);
  EXPECT_EQ(sim.agents[app].anpi_family_at, kNever);
  EXPECT_EQ(sim.agents[call].anpi_family_at, 0.0f);
  EXPECT_EQ(sim.counters.sd_sent, 1u);
}

// A call needs a whole line token. At 0.6 tokens, both calls are busy and the retry waits at least
// a minute. At 1.5 tokens, the first call takes one token and leaves 0.5, so the second is busy
// again (3 busy in total). Only m1 reaches the zone.
TEST(Phones, EmergencyCallsNeedWholeLineTokens) {
  Sim sim = world();
  tower(sim, {0, 0}, 0b1);
  const std::uint32_t p = caller(sim, {0, 0});
  const std::uint32_t m1 = trapped(sim, {30, 0});
  const std::uint32_t m2 = trapped(sim, {40, 0});
  for (std::uint32_t m : {m1, m2}) learn(sim, p, m, Via::in_person);
  sim.victims[0].finder = sim.victims[1].finder = p;  // the finder always calls
  sim.zones[0].fire_lines = 0.6;

  phones_tick(sim);
  EXPECT_EQ(sim.counters.calls_119_busy, 2u);
  EXPECT_EQ(sim.counters.calls_119_ok, 0u);
  EXPECT_TRUE(sim.reported[p].empty());
  EXPECT_GE(sim.agents[p].next_call_at, 1.0f);  // never sooner than a minute

  sim.zones[0].fire_lines = 1.5;
  sim.t = sim.agents[p].next_call_at;
  phones_tick(sim);
  EXPECT_EQ(sim.counters.calls_119_ok, 1u);
  EXPECT_EQ(sim.counters.calls_119_busy, 3u);
  EXPECT_EQ(sim.reported[p], std::vector<std::uint32_t>{m1});
  EXPECT_TRUE(sim.zones[0].known.contains(m1));
  EXPECT_FALSE(sim.zones[0].known.contains(m2));
  EXPECT_NEAR(sim.zones[0].fire_lines, 0.5, 1e-12);
}

// sns_post 1 makes the post certain for a phone without the app. The second tick at the next call
// time shows there is no second post. The official message is never posted. Any rumour is posted,
// lies within 3000 m of the real report at x = 300, and stays unknown to the poster.
TEST(Phones, SnsPostsOnceAndNeverFromTheApp) {
  struct Case {
    const char* name;
    bool has_app;
    double fake_rate;
    bool posted;
    std::size_t rumours;
  } cases[] = {
      {"without the app", false, 0, true, 0},
      {"with the app", true, 0, false, 0},
      {"every real post breeds a rumour", false, 0.5, true, 1},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    sim.spec.behavior.sns_post = 1;
    sim.spec.hazards.fake_sns_rate = c.fake_rate;
    tower(sim, {0, 0}, 0b1);
    const std::uint32_t p = caller(sim, {0, 0});
    sim.agents[p].has_app = c.has_app;
    // kNever keeps the gateway sync out of this test.
    sim.agents[p].next_sync_at = kNever;
    const std::uint32_t m = trapped(sim, {300, 0});
    const std::uint32_t o = msg(sim, MsgKind::official);
    learn(sim, p, m, Via::talk);
    learn(sim, p, o, Via::talk);
    sim.t = 2;
    phones_tick(sim);
    sim.t = sim.agents[p].next_call_at;
    phones_tick(sim);
    EXPECT_EQ(sim.sns_posts.contains(m), c.posted) << c.name;
    EXPECT_FALSE(sim.sns_posts.contains(o)) << c.name;
    EXPECT_EQ(sim.messages[m].sns_at, c.posted ? 2.0f : kNever) << c.name;
    const BitSet& fakes = sim.by_kind[index_of(MsgKind::fake_rescue)];
    EXPECT_EQ(fakes.count, c.rumours) << c.name;
    for (std::uint32_t f : fakes.iter()) {
      EXPECT_TRUE(sim.sns_posts.contains(f));
      EXPECT_LE(std::abs(sim.messages[f].pos.x - 300), 3000.0f);
      EXPECT_FALSE(sim.known[p].contains(f));
    }
  }
}

// The 40 official items are public, and about half are read in one tick, checked with loose
// bounds. need_water items are never picked up, even though they are on the internet.
TEST(Phones, NewsReadingPicksUpPublicItemsOnly) {
  Sim sim = world();
  tower(sim, {0, 0}, 0b1);
  std::vector<std::uint32_t> news, other;
  for (int i = 0; i < 40; ++i) news.push_back(msg(sim, MsgKind::official));
  for (int i = 0; i < 10; ++i) other.push_back(msg(sim, MsgKind::need_water));
  for (std::uint32_t m : news) put_internet(sim, m);
  for (std::uint32_t m : other) put_internet(sim, m);
  const std::uint32_t p = caller(sim, {0, 0});
  phones_tick(sim);
  std::size_t learnt = 0;
  for (std::uint32_t m : news) learnt += sim.known[p].contains(m);
  for (std::uint32_t m : other) EXPECT_FALSE(sim.known[p].contains(m));
  EXPECT_GT(learnt, 5u);  // about half of the new items
  EXPECT_LT(learnt, 35u);
}

// The count of 1 + 3 is one uploaded message plus three notices. The roster is not uploaded. The
// download brings in `theirs`, and the carry list is emptied. Each posted notice gets a family
// time no earlier than the sync at 100 and an HQ time. A second sync carrying the same notices
// uploads nothing more, since they are already posted.
TEST(GatewaySync, UploadsPostsNoticesOnceAndDownloads) {
  Sim sim = world();
  sim.params.roster_aggregation = false;
  const std::uint32_t owner = app_phone(sim, {0, 0});
  const std::uint32_t n1 = person(sim, {5, 0});
  const std::uint32_t n2 = person(sim, {6, 0});
  for (std::uint32_t p : {owner, n1, n2}) sim.agents[p].family_outside = true;
  const std::uint32_t mine = msg(sim, MsgKind::road_cut);
  const std::uint32_t roster = msg(sim, MsgKind::roster);  // paperwork only: never uploaded
  const std::uint32_t theirs = msg(sim, MsgKind::official);
  learn(sim, owner, mine, Via::in_person);
  learn(sim, owner, roster, Via::in_person);
  put_internet(sim, theirs);
  sim.anpi_carry[owner] = {owner, n1, n2};
  sim.t = 100;

  gateway_sync(sim, owner);
  EXPECT_EQ(sim.counters.gateway_uploads, 1u + 3u);
  EXPECT_TRUE(sim.internet.contains(mine));
  EXPECT_FALSE(sim.internet.contains(roster));
  EXPECT_TRUE(sim.known[owner].contains(theirs));
  EXPECT_TRUE(sim.anpi_carry[owner].empty());
  for (std::uint32_t p : {owner, n1, n2}) {
    EXPECT_TRUE(sim.anpi_posted[p]);
    EXPECT_GE(sim.agents[p].anpi_family_at, 100.0f);
    EXPECT_LT(sim.agents[p].anpi_family_at, kNever);
    EXPECT_LT(sim.agents[p].anpi_hq_at, kNever);
  }

  sim.anpi_carry[owner] = {owner, n1, n2};
  gateway_sync(sim, owner);
  EXPECT_EQ(sim.counters.gateway_uploads, 4u);
}

// A sync that reads only what reached the internet since the phone's last one
// must end where a sync looking at everything would, whatever came in between.
TEST(GatewaySync, EachSyncEndsAsAWholeLookWould) {
  // `kept` keeps its sync marks, so it reads only what is new since its last sync. `whole` clears
  // them before each sync. Posting old ids late checks that an incremental sync does not rely on
  // ids alone.
  struct Step {
    const char* name;
    int others_post;   // new messages others put on the internet
    bool post_old;     // and one made long ago, out of id order
    int phone_learns;  // new messages the phone hears in person, every other one paperwork
    bool hears_posted;  // the phone hears in person of something already on the internet
  } steps[] = {
      {"the first sync", 3, false, 2, false},
      {"nothing new either way", 0, false, 0, false},
      {"only the internet grew, out of id order", 2, true, 0, false},
      {"only the phone learnt", 0, false, 3, false},
      {"the phone heard what the internet has", 0, false, 0, true},
      {"both grew", 4, true, 2, true},
  };
  Sim kept = world();
  Sim whole = world();
  // Both sims are built identically so that ids match. The official message and four road cuts
  // made here are the old messages that later steps post out of order.
  std::uint32_t owner = 0, old_made = 0;
  for (Sim* sim : {&kept, &whole}) {
    sim->params.roster_aggregation = false;
    owner = app_phone(*sim, {0, 0});
    old_made = msg(*sim, MsgKind::official);
    for (int i = 0; i < 4; ++i) msg(*sim, MsgKind::road_cut);
  }
  std::uint32_t next_old = old_made;
  for (const Step& step : steps) {
    // kNone stands for a step that posts no old message. next_old walks through the ids reserved
    // above.
    const std::uint32_t old = step.post_old ? next_old++ : kNone;
    for (Sim* sim : {&kept, &whole}) {
      for (int i = 0; i < step.others_post; ++i) put_internet(*sim, msg(*sim, MsgKind::official));
      if (old != kNone) put_internet(*sim, old);
      for (int i = 0; i < step.phone_learns; ++i)
        learn(*sim, owner, msg(*sim, i % 2 ? MsgKind::roster : MsgKind::need_food), Via::in_person);
      if (step.hears_posted) {
        const std::uint32_t posted = msg(*sim, MsgKind::fire);
        put_internet(*sim, posted);
        learn(*sim, owner, posted, Via::in_person);
      }
    }
    gateway_sync(kept, owner);
    whole.sync_marks.clear();  // no mark: the sync looks at everything
    gateway_sync(whole, owner);

    EXPECT_EQ(kept.known[owner], whole.known[owner]) << step.name;
    EXPECT_EQ(kept.internet, whole.internet) << step.name;
    EXPECT_EQ(kept.counters.gateway_uploads, whole.counters.gateway_uploads) << step.name;
    // After every sync, the phone knows each message that is on the internet.
    for (const std::uint32_t m : kept.internet.iter()) EXPECT_TRUE(kept.known[owner].contains(m)) << step.name;
  }
}

// Each narrow_sync call sends a single item. With priority, a known trapped report goes before the
// owner's own notice. A road cut is not urgent enough for that, so the notice goes first. The
// surplus message, made first and lowest in id, is never the first item sent.
TEST(NarrowSync, OwnNoticeOrTheMostUrgentReport) {
  struct Case {
    const char* name;
    bool priority;
    MsgKind known_kind;
    bool notice_sent;
  } cases[] = {
      {"priority: a trapped report goes before the own notice", true, MsgKind::trapped, false},
      {"no priority: the own notice first", false, MsgKind::trapped, true},
      {"priority, nothing urgent: the own notice", true, MsgKind::road_cut, true},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    sim.params.priority = c.priority;
    const std::uint32_t p = app_phone(sim, {0, 0});
    sim.agents[p].family_outside = true;
    const std::uint32_t low = msg(sim, MsgKind::surplus);
    const std::uint32_t m = msg(sim, c.known_kind);
    learn(sim, p, low, Via::in_person);
    learn(sim, p, m, Via::in_person);
    sim.anpi_carry[p] = {p};
    sim.t = 7;
    narrow_sync(sim, p);
    EXPECT_EQ(static_cast<bool>(sim.anpi_posted[p]), c.notice_sent) << c.name;
    EXPECT_EQ(sim.agents[p].anpi_family_at, c.notice_sent ? 7.0f : kNever) << c.name;
    EXPECT_EQ(sim.internet.contains(m), !c.notice_sent) << c.name;
    EXPECT_FALSE(sim.internet.contains(low)) << c.name;

    // The next send takes the next item: without priority, the lowest id.
    narrow_sync(sim, p);
    EXPECT_TRUE(sim.anpi_posted[p]) << c.name;
    // Without priority, the surplus message has the lowest id, so it is the next item after the
    // notice.
    if (!c.priority) {
      EXPECT_TRUE(sim.internet.contains(low)) << c.name;
    }
  }
}

// One tick of charging adds 0.4/60. Draining, online with jitter 0.5, removes (0.03 + 0.008)/60.
// The level is clamped to 0..1, and a phone at 0 goes offline. zone_power_out 0 means the zone has
// power. The car charger only works while moving, and a trapped owner charges by neither means.
TEST(Phones, BatteriesChargeWithPowerOrACarAndDrainOtherwise) {
  struct Case {
    const char* name;
    bool home_power;
    bool car_charger;
    bool moving;
    bool is_trapped;
    float start;
    float battery;
  } cases[] = {
      {"home with power charges", true, false, false, false, 0.5f, 0.5f + 0.4f / 60},
      {"a car charger while driving", false, true, true, false, 0.5f, 0.5f + 0.4f / 60},
      {"no power drains", false, false, false, false, 0.5f, 0.5f - (0.03f + 0.008f) / 60},
      {"the trapped cannot charge", true, true, false, true, 0.5f, 0.5f - (0.03f + 0.008f) / 60},
      {"a flat phone goes offline", false, false, false, false, 0.0001f, 0.0f},
      {"charging stops at full", true, false, false, false, 0.999f, 1.0f},
  };
  for (const Case& c : cases) {
    Sim sim = world();
    const std::uint32_t p = app_phone(sim, {0, 0});
    Agent& a = sim.agents[p];
    a.battery = c.start;
    a.online = true;
    a.next_sync_at = kNever;
    a.jitter = 0.5f;
    sim.zone_power_out[0] = c.home_power ? 0.0f : 1.0f;
    if (c.car_charger) {
      a.has_car = true;
      // A car_charge of 0.9 still passes in this case; the expected gain shows it.
      sim.spec.behavior.car_charge = 0.9;
    }
    if (c.moving) moving(sim, p, 300);
    if (c.is_trapped) a.state = AgentState::trapped;
    phones_tick(sim);
    EXPECT_FLOAT_EQ(sim.agents[p].battery, c.battery) << c.name;
    EXPECT_EQ(sim.agents[p].online, c.battery > 0) << c.name;
  }
}

}  // namespace
}  // namespace velka
