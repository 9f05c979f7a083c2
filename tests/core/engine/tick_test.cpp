/*
 * Tests for the tick driver. `step_length` picks the tick length from a schedule of (hour,
 * minutes) pairs, and `step` advances the clock by it. The tests also check that samples are taken
 * about once an hour, and that a one-off event fires at 72 hours when families still lack safety
 * news. Two runs from the same catalogue scenario and seed must match in every table, while
 * another seed gives different agents.
 */
#include "engine/tick.hpp"

#include <gtest/gtest.h>

#include "core/fixture/world.hpp"
#include "metrics/metrics.hpp"
#include "sim/sim.hpp"
#include "spec/catalogue.hpp"

// Cases name only the fields they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velka {
namespace {

using fixture::add_person;

// Half-minute ticks from hour 0, one-minute from hour 6 (minute 360), two-minute from hour 72
// (minute 4320).
const std::vector<Pair> kShelterSchedule = {{0, 0.5}, {6, 1}, {72, 2}};

// The length comes from the last pair whose hour has been reached, judged by the tick's start
// time. With no pair reached, or no schedule at all, ticks last 1 minute.
TEST(StepLength, LastReachedPairOfTheSchedule) {
  const struct {
    std::vector<Pair> schedule;
    float t;
    float dt;
  } cases[] = {
      {kShelterSchedule, 0, 0.5f},
      {kShelterSchedule, 359.5f, 0.5f},  // a tick may run across a boundary
      {kShelterSchedule, 360, 1},
      {kShelterSchedule, 4319, 1},
      {kShelterSchedule, 4320, 2},
      {{}, 0, 1},
      {{}, 9999, 1},
      {{{1, 5}}, 59, 1},  // no pair reached yet
      {{{1, 5}}, 60, 5},
      {{{0, 1}, {6, 2}, {72, 5}}, 1e5f, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(step_length(c.schedule, c.t), c.dt) << "t = " << c.t;
}

// The far end time keeps the run from finishing during a test.
Sim empty_world(std::vector<Pair> schedule) {
  Sim sim;
  sim.spec.dt_schedule = std::move(schedule);
  sim.end_t = 1e9f;
  return sim;
}

// To minute 360 the clock runs 720 half-minute ticks, then 40 one-minute ticks to reach 400
// exactly.
TEST(Step, ClockFollowsTheSchedule) {
  Sim sim = empty_world(kShelterSchedule);
  int half = 0, whole = 0;
  while (sim.t < 400) {
    step(sim);
    (sim.dt == 0.5f ? half : whole) += 1;
  }
  EXPECT_EQ(half, 720);
  EXPECT_EQ(whole, 40);
  EXPECT_EQ(sim.t, 400.0f);
}

// The seven-minute case samples at 7 minutes, then at 63 and 126, the first tick ends at or past
// hours 1 and 2.
TEST(Step, OneSamplePerHourWhateverTheTick) {
  const struct {
    const char* name;
    std::vector<Pair> schedule;
    int ticks;
    std::vector<float> sample_hours;
  } cases[] = {
      // First at the end of the first tick, then the first tick ending at or after each hour.
      {"half-minute ticks", {{0, 0.5}}, 361, {0.5f / 60, 1, 2, 3}},
      {"seven-minute ticks", {{0, 7}}, 18, {7.0f / 60, 63.0f / 60, 126.0f / 60}},
      // Ticks longer than an hour: one sample per tick, falling behind the hours.
      {"ninety-minute ticks", {{0, 90}}, 3, {1.5f, 3, 4.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = empty_world(c.schedule);
    for (int i = 0; i < c.ticks; ++i) step(sim);
    ASSERT_EQ(sim.series.size(), c.sample_hours.size());
    for (std::size_t i = 0; i < c.sample_hours.size(); ++i) EXPECT_FLOAT_EQ(sim.series[i].t_h, c.sample_hours[i]);
  }
}

// Thirty-minute ticks end exactly at 4320. Only one of the three people whose families are outside
// has had no news: the dead one, the responder and the one without family outside do not count.
// That gives "1人（33%）". The event sits at the view centre, and later ticks never repeat it.
TEST(Step, SafetyNoticeEventAfter72Hours) {
  Sim sim = empty_world({{0, 30}});
  sim.spec.view.center = {37.3, 136.9};
  sim.proj = Projection::at_origin({37.3, 136.9});
  const Agent waiting{.role = Role::resident, .family_outside = true};
  Agent told = waiting;
  told.anpi_family_at = 100;
  Agent dead = waiting;
  dead.state = AgentState::dead;
  Agent responder = waiting;
  responder.role = Role::rescue_team;
  Agent no_family = waiting;
  no_family.family_outside = false;
  add_person(sim, waiting);
  for (int i = 0; i < 2; ++i) add_person(sim, told);
  add_person(sim, dead);
  add_person(sim, responder);
  add_person(sim, no_family);

  while (sim.t < 4290) step(sim);
  EXPECT_TRUE(sim.events.empty());
  EXPECT_FALSE(sim.anpi_alerted);
  step(sim);  // ends at 4320
  ASSERT_EQ(sim.events.size(), 1u);
  const SimEvent& e = sim.events[0];
  EXPECT_EQ(e.kind, EventKind::anpi_unknown_long);
  EXPECT_EQ(e.severity, 1);
  EXPECT_EQ(e.label, "安否不明が長期化");
  EXPECT_EQ(e.text, "発災72時間後も1人（33%）の安否が家族に届いていない");
  EXPECT_EQ(e.count, 1u);
  EXPECT_EQ(e.t, 4320.0f);
  EXPECT_NEAR(e.lat, 37.3, 1e-6);
  EXPECT_NEAR(e.lon, 136.9, 1e-6);
  for (int i = 0; i < 100; ++i) step(sim);
  EXPECT_EQ(sim.events.size(), 1u);
}

// The check still runs and is marked done, but it raises no event when every counted family knows.
TEST(Step, NoSafetyNoticeEventWhenEveryFamilyKnows) {
  Sim sim = empty_world({{0, 60}});
  add_person(sim, {.role = Role::staff, .anpi_family_at = 10, .family_outside = true});
  while (sim.t < 4400) step(sim);
  EXPECT_TRUE(sim.anpi_alerted);
  EXPECT_TRUE(sim.events.empty());
}

// With the next sample pushed to 1e6, 50 ticks of 100 minutes pass 4320 without any sample, so the
// check never runs.
TEST(Step, SafetyNoticeCheckWaitsForTheSampleTick) {
  // Samples fall behind with 100-minute ticks: the check runs only when a sample is taken.
  Sim sim = empty_world({{0, 100}});
  sim.next_sample_at = 1e6f;
  add_person(sim, {.role = Role::resident, .family_outside = true});
  for (int i = 0; i < 50; ++i) step(sim);
  EXPECT_GE(sim.t, 4320.0f);
  EXPECT_FALSE(sim.anpi_alerted);
  EXPECT_TRUE(sim.series.empty());
}

// Builds the catalogue's "shelter" scenario with its default parameters and a chosen seed. A
// failure is reported as a test failure.
Sim shelter_world(std::uint64_t seed) {
  auto spec = scenario("shelter");
  EXPECT_TRUE(spec) << spec.error();
  SimParams params = default_params(*spec);
  params.seed = seed;
  auto sim = Sim::create(*spec, params);
  EXPECT_TRUE(sim) << sim.error();
  return std::move(*sim);
}

// Equal scenario, parameters and seed repeat a run bit for bit: every table, not only the outcome.
TEST(Step, EqualRunsGiveEqualTables) {
  Sim a = shelter_world(3);
  Sim b = shelter_world(3);
  for (int i = 0; i < 480; ++i) {
    step(a);
    step(b);
  }
  EXPECT_EQ(a.t, b.t);
  EXPECT_EQ(a.rng, b.rng);
  EXPECT_EQ(a.agents, b.agents);
  EXPECT_EQ(a.plan, b.plan);
  EXPECT_EQ(a.known, b.known);
  EXPECT_EQ(a.messages, b.messages);
  EXPECT_EQ(a.sites, b.sites);
  EXPECT_EQ(a.settlements, b.settlements);
  EXPECT_EQ(a.zones, b.zones);
  EXPECT_EQ(a.towers, b.towers);
  EXPECT_EQ(a.edges, b.edges);
  EXPECT_EQ(a.victims, b.victims);
  EXPECT_EQ(a.teams, b.teams);
  EXPECT_EQ(a.counters, b.counters);
  EXPECT_EQ(a.events, b.events);
  EXPECT_EQ(a.series, b.series);
  EXPECT_EQ(summary(a), summary(b));
  EXPECT_EQ(a.series.size(), 5u);  // at 0.5 min and at hours 1 to 4

  // Seed 4 instead of 3 must lead the agents somewhere else within the same 480 ticks.
  Sim c = shelter_world(4);
  for (int i = 0; i < 480; ++i) step(c);
  EXPECT_NE(a.agents, c.agents);
}

}  // namespace
}  // namespace velka
