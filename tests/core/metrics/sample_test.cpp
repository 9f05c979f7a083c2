/*
 * Checks compute_sample, which turns the state of a Sim at its current time t into one hourly
 * Sample. Each case builds a Sim by hand, adding people and messages through the test helpers
 * add_person and add_message, then compares selected fields. The cases cover an empty world, who
 * counts in the population and in each share, and the counts of victims, shelters, isolated
 * settlements, messages, towers and load.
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

TEST(ComputeSample, EmptyWorld) {
  Sim sim;
  // t is in minutes: 90 minutes gives t_h 1.5.
  sim.t = 90;
  const Sample s = compute_sample(sim);
  EXPECT_FLOAT_EQ(s.t_h, 1.5f);
  EXPECT_EQ(s.population, 0u);
  // With nobody counted, each ratio is 0 rather than the result of a division by zero.
  EXPECT_EQ(s.anpi_ratio, 0.0f);
  EXPECT_EQ(s.warned_ratio, 0.0f);
  EXPECT_EQ(s.towers_up, 1.0f);  // no towers
  EXPECT_EQ(s.sd_load, 0.0f);    // no direct-to-cell capacity
}

TEST(ComputeSample, PeopleShares) {
  Sim sim;
  sim.t = 600;
  sim.spec.settlements.resize(2);
  sim.spec.settlements[1].tsunami_zone = 0.3;  // settlement 0 lies outside the tsunami's reach
  // Residents, students and staff count; the dead and responders do not.
  add_person(sim, {.role = Role::resident,
                   .settlement = 1,
                   .has_phone = true,
                   .has_app = true,
                   .online = true,
                   .battery = 0.5f,
                   .warned_at = 10,
                   .anpi_family_at = 300,
                   .family_outside = true});
  // HQ knowledge at exactly t = 600 counts, while the family notice at 601 still lies ahead; the
  // zero battery makes this phone dead.
  add_person(sim, {.role = Role::resident,
                   .settlement = 1,
                   .has_phone = true,
                   .battery = 0,
                   .anpi_family_at = 601,
                   .anpi_hq_at = 600,
                   .family_outside = true});
  // Warned at 700, after t, so the student is not yet warned; with no phone the student is outside
  // the phone shares.
  add_person(sim, {.role = Role::student, .settlement = kNone, .warned_at = 700});
  // Online and warned early, but settlement 0 has no tsunami zone, so the warning adds nothing to
  // the warned share; without the app this person is no gateway.
  add_person(sim, {.role = Role::staff,
                   .settlement = 0,
                   .has_phone = true,
                   .online = true,
                   .battery = 1,
                   .warned_at = 10,
                   .anpi_hq_at = 0,
                   .family_outside = true});
  add_person(sim, {.state = AgentState::dead,
                   .role = Role::resident,
                   .settlement = 1,
                   .has_phone = true,
                   .battery = 1,
                   .warned_at = 0,
                   .family_outside = true});
  add_person(sim, {.role = Role::liaison,
                   .has_phone = true,
                   .has_app = true,
                   .online = true,
                   .battery = 1,
                   .warned_at = 0,
                   .anpi_hq_at = 0,
                   .family_outside = true});

  const Sample s = compute_sample(sim);
  EXPECT_EQ(s.population, 4u);
  EXPECT_FLOAT_EQ(s.anpi_ratio, 1.0f / 3);     // of three with family outside, one known by t
  EXPECT_FLOAT_EQ(s.anpi_hq_ratio, 1.0f / 3);  // staff left out: of resident, resident, student
  EXPECT_FLOAT_EQ(s.warned_ratio, 1.0f / 3);   // staff's settlement has no tsunami zone
  // Phones with charge left belong to the first resident and the staff member, two of the three
  // counted people who have phones.
  EXPECT_FLOAT_EQ(s.phones_alive, 2.0f / 3);
  EXPECT_FLOAT_EQ(s.online_ratio, 2.0f / 3);
  EXPECT_EQ(s.gateways, 2u);  // app users of any role who are online
}

TEST(ComputeSample, VictimsSheltersSettlementsAndMessages) {
  Sim sim;
  sim.t = 600;
  const std::uint32_t known_hq = add_message(sim, MsgKind::trapped, 0, 500, kNever);
  const std::uint32_t known_ops = add_message(sim, MsgKind::trapped, 0, kNever, 600);
  // Its 601 is one minute after t, so this message is not yet known.
  const std::uint32_t unknown = add_message(sim, MsgKind::trapped, 0, 601, kNever);
  const std::uint32_t isolated_known = add_message(sim, MsgKind::isolated, 200, kNever, 300);
  const std::uint32_t isolated_unknown = add_message(sim, MsgKind::isolated, 200, kNever, kNever);
  sim.internet.insert(known_hq);
  // The four trapped, one of them without a message, are pending; the freed and the team-rescued
  // both count in rescued, and the dead victim only in trapped_dead.
  sim.victims = {
      {.status = VictimStatus::trapped, .msg = known_hq},
      {.status = VictimStatus::trapped, .msg = known_ops},
      {.status = VictimStatus::trapped, .msg = unknown},
      {.status = VictimStatus::trapped},
      {.status = VictimStatus::freed_by_neighbors, .msg = known_hq},
      {.status = VictimStatus::rescued_by_team},
      {.status = VictimStatus::dead},
  };
  // Shelters 1 to 4 hold people and are open, with 5 + 3 + 2 + 1 = 11 evacuees; the empty shelter
  // and the HQ site add nothing. Shelter 1 has no water and shelter 2 negative food, the two short
  // ones; only shelter 1 is neither known, reported nor known to ops.
  sim.sites = {
      {.kind = SiteKind::shelter, .water_l = 10, .food = 10, .present = 0},
      {.kind = SiteKind::shelter, .water_l = 0, .food = 10, .present = 5},
      {.kind = SiteKind::shelter, .known_to_hq = true, .water_l = 1, .food = -1, .present = 3},
      {.kind = SiteKind::shelter, .water_l = 1, .food = 1, .present = 2, .reported_to_hq = true},
      {.kind = SiteKind::shelter, .water_l = 1, .food = 1, .present = 1, .known_to_ops = true},
      {.kind = SiteKind::hq, .present = 40},
  };
  // Isolated since 100, 100 and 500 count at t = 600, giving 100 + 20 + 7 = 127 people; 601 is
  // still ahead and the last never was isolated. The unknown two are the one whose message never
  // reached ops and the one with no message.
  sim.settlements = {
      {.pop = 100, .isolated_since = 100, .isolated_msg = isolated_known},
      {.pop = 20, .isolated_since = 100, .isolated_msg = isolated_unknown},
      {.pop = 7, .isolated_since = 500},
      {.pop = 1000, .isolated_since = 601},
      {.pop = 3000},
  };
  sim.towers.resize(3);
  sim.towers[0].up = sim.towers[2].up = true;
  // sd_load is demand over capacity: 50 / 200 = 0.25.
  sim.sd_capacity = 200;
  sim.sd_demand = 50;
  sim.starlink_load = 1.25f;
  sim.counters.mesh_exchanges = 42;

  const Sample s = compute_sample(sim);
  EXPECT_EQ(s.trapped_pending, 4u);
  EXPECT_EQ(s.trapped_known_ops, 2u);
  EXPECT_EQ(s.rescued, 2u);
  EXPECT_EQ(s.trapped_dead, 1u);
  EXPECT_EQ(s.shelters_open, 4u);
  EXPECT_EQ(s.shelters_short, 2u);
  EXPECT_EQ(s.shelters_unknown, 1u);
  EXPECT_EQ(s.evacuees, 11u);
  EXPECT_EQ(s.isolated_settlements, 3u);
  EXPECT_EQ(s.isolated_people, 127u);
  EXPECT_EQ(s.isolated_unknown, 2u);
  EXPECT_EQ(s.msgs, 5u);
  EXPECT_EQ(s.msgs_internet, 1u);
  EXPECT_EQ(s.msgs_ops, 2u);
  EXPECT_EQ(s.mesh_exchanges, 42u);
  EXPECT_FLOAT_EQ(s.towers_up, 2.0f / 3);
  EXPECT_EQ(s.sd_load, 0.25f);
  EXPECT_EQ(s.starlink_load, 1.25f);
}

}  // namespace
}  // namespace velka
