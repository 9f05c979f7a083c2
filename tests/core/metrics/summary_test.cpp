/*
 * Checks summary(), which condenses a Sim into one Summary: run parameters, population and
 * safety-notice shares at fixed times, report latencies, copied counters, shelter shortage hours
 * and event counts by label. Cases build the Sim by hand through add_person and add_message and
 * leave unnamed fields at their defaults.
 */
#include <gtest/gtest.h>

#include "metrics/metrics.hpp"
#include "world.hpp"

// Cases name only the fields they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velka {
namespace {

using test::add_message;
using test::add_person;

TEST(Summary, WorldWithoutAnything) {
  Sim sim;
  sim.params.adoption = 0.4;
  sim.params.seed = 9;
  const Summary s = summary(sim);
  EXPECT_EQ(s.adoption, 0.4);
  EXPECT_EQ(s.seed, 9u);
  EXPECT_EQ(s.trapped, 0u);
  // With no victims, count and reached are 0 and both quantiles are empty.
  EXPECT_EQ(s.trapped_to_hq, (Latency{0, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(s.warned_at_arrival, 1.0f);  // nobody exposed
  EXPECT_EQ(s.anpi_24h, 0.0f);
  EXPECT_TRUE(s.events_by_kind.empty());
}

TEST(Summary, PeopleAndSafetyNoticeShares) {
  Sim sim;
  // 12000 minutes lies past the 7-day mark of 10080, so the end shares can exceed the 7-day ones.
  sim.t = 12000;
  // A notice at exactly 1440 counts within 24 hours. Of the four living people with family
  // outside, this one alone gives 0.25; by 4320 the second makes 0.5, by 10080 the student 0.75,
  // and by t the staff notice at 11000 makes 1.0.
  add_person(
      sim,
      {.role = Role::resident, .has_app = true, .anpi_family_at = 1440, .anpi_hq_at = 1440, .family_outside = true});
  // HQ knowledge at 5000 comes after 72 hours (4320), so the HQ share stays 1 / 3 until the end,
  // where it reaches 2 / 3.
  add_person(sim, {.role = Role::resident, .anpi_family_at = 4320, .anpi_hq_at = 5000, .family_outside = true});
  add_person(sim, {.role = Role::student, .has_app = true, .anpi_family_at = 10080, .family_outside = true});
  add_person(sim, {.role = Role::staff, .anpi_family_at = 11000, .anpi_hq_at = 0, .family_outside = true});
  // The dead count in the population but in no share; responders in nothing.
  add_person(sim, {.state = AgentState::dead, .role = Role::resident, .has_app = true, .family_outside = true});
  add_person(sim, {.role = Role::rescue_team, .has_app = true, .anpi_family_at = 0, .family_outside = true});

  const Summary s = summary(sim);
  EXPECT_EQ(s.population, 5u);
  EXPECT_EQ(s.app_users, 3u);
  EXPECT_EQ(s.anpi_24h, 0.25f);
  EXPECT_EQ(s.anpi_72h, 0.5f);
  EXPECT_EQ(s.anpi_7d, 0.75f);
  EXPECT_EQ(s.anpi_end, 1.0f);
  EXPECT_FLOAT_EQ(s.anpi_hq_24h, 1.0f / 3);  // staff are left out
  EXPECT_FLOAT_EQ(s.anpi_hq_72h, 1.0f / 3);
  EXPECT_FLOAT_EQ(s.anpi_hq_end, 2.0f / 3);
}

TEST(Summary, LatenciesFromTheMessages) {
  Sim sim;
  sim.t = 3000;
  // A victim's latency fits the earlier of its two times: 120 here, 60 for ops_first. Sorted 60,
  // 120, index round(0.5) = 1 picks 120 minutes, 2 hours, for both quantiles.
  const std::uint32_t hq_first = add_message(sim, MsgKind::trapped, 0, 120, 300);
  const std::uint32_t ops_first = add_message(sim, MsgKind::trapped, 0, kNever, 60);
  const std::uint32_t never = add_message(sim, MsgKind::trapped, 0, kNever, kNever);
  sim.victims = {{.msg = hq_first}, {.msg = ops_first}, {.msg = never}, {}};
  // Need latencies run from creation to ops: 160 - 100 = 60 and 380 - 200 = 180. The unanswered
  // need counts but never reaches, and index 1 of 60, 180 gives 3 hours.
  add_message(sim, MsgKind::need_water, 100, kNever, 160);
  add_message(sim, MsgKind::need_food, 100, kNever, kNever);
  add_message(sim, MsgKind::need_food, 200, 210, 380);
  // 1030 - 1000 = 30 minutes, 0.5 hours.
  add_message(sim, MsgKind::road_cut, 1000, 1010, 1030);
  add_message(sim, MsgKind::surplus, 0, kNever, 30);  // counted nowhere

  const Summary s = summary(sim);
  EXPECT_EQ(s.trapped, 4u);
  EXPECT_EQ(s.trapped_to_hq, (Latency{4, 2, 2.0f, 2.0f}));  // values 60 and 120 minutes
  EXPECT_EQ(s.needs_to_ops, (Latency{3, 2, 3.0f, 3.0f}));   // 60 and 180 minutes
  EXPECT_EQ(s.road_cut_to_ops, (Latency{1, 1, 0.5f, 0.5f}));
  EXPECT_EQ(s.isolated_to_ops, (Latency{0, 0, std::nullopt, std::nullopt}));
}

TEST(Summary, CountersShortagesAndEvents) {
  Sim sim;
  sim.t = 600;
  // Two of eight exposed were unwarned: 1 - 2 / 8 = 0.75.
  sim.counters.tsunami_exposed = 8;
  sim.counters.tsunami_exposed_unwarned = 2;
  // 90 minutes becomes 1.5 wasted vehicle hours.
  sim.counters.wasted_vehicle_min = 90;
  sim.counters.trapped_dead = 3;
  sim.counters.mesh_missed = 4;
  sim.counters.sd_dropped = 5;
  // 1.5 + 2 + (600 - 480) / 60 = 5.5 hours; the third site adds nothing.
  sim.sites = {
      {.shortage_hours = 1.5},
      {.water_out_since = 480, .shortage_hours = 2},  // a running shortage adds its two hours
      {},
  };
  // Two shelter_unknown events and one isolated_unknown feed the two event counters;
  // events_by_kind groups by label, so the repeated label gets count 2.
  for (const auto& [kind, label] :
       std::vector<std::pair<EventKind, std::string>>{{EventKind::shelter_unknown, "避難所を本部が把握していない"},
                                                      {EventKind::isolated_unknown, "孤立集落を把握できていない"},
                                                      {EventKind::shelter_unknown, "避難所を本部が把握していない"},
                                                      {EventKind::water_shortage, "Z"},
                                                      {EventKind::food_shortage, "A"}})
    sim.events.push_back({.kind = kind, .label = label});

  const Summary s = summary(sim);
  EXPECT_EQ(s.warned_at_arrival, 0.75f);
  EXPECT_EQ(s.tsunami_exposed, 8u);
  EXPECT_EQ(s.wasted_vehicle_hours, 1.5);
  EXPECT_EQ(s.shortage_shelter_hours, 5.5);
  EXPECT_EQ(s.trapped_dead, 3u);
  EXPECT_EQ(s.mesh_missed, 4u);
  EXPECT_EQ(s.sd_dropped, 5u);
  EXPECT_EQ(s.shelters_unknown_events, 2u);
  EXPECT_EQ(s.isolated_unknown_events, 1u);
  // Byte order: ASCII first, then the UTF-8 labels by their bytes (孤 E5 AD A4 < 避 E9 81 BF).
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"A", 1}, {"Z", 1}, {"孤立集落を把握できていない", 1}, {"避難所を本部が把握していない", 2}};
  EXPECT_EQ(s.events_by_kind, expected);
}

}  // namespace
}  // namespace velka
