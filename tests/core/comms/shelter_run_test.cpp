// A few hours of the built-in "shelter" world: the mesh exists only where
// devices do, and the app carries safety notices out to the families.
#include <gtest/gtest.h>

#include "engine/tick.hpp"
#include "sim/sim.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

Sim shelter_after(double adoption, double carnav, float hours) {
  auto spec = scenario("shelter");
  EXPECT_TRUE(spec.has_value());
  SimParams p = default_params(*spec);
  p.adoption = p.adoption_students = p.staff_adoption = adoption;
  p.carnav_adoption = carnav;
  auto sim = Sim::create(*spec, p);
  EXPECT_TRUE(sim.has_value()) << (sim ? "" : sim.error());
  while (sim->t < hours * 60.0f) step(*sim);
  return std::move(*sim);
}

TEST(ShelterRun, NoDevicesMeansNoMesh) {
  const Sim sim = shelter_after(0, 0, 4);
  EXPECT_EQ(sim.counters.mesh_exchanges, 0u);
  EXPECT_EQ(sim.counters.mesh_missed, 0u);
  EXPECT_EQ(sim.counters.nav_exchanges, 0u);
  for (std::uint32_t i = 0; i < sim.agents.size(); ++i) EXPECT_TRUE(sim.anpi_carry[i].empty());
}

TEST(ShelterRun, AppUsersMeetUploadAndReachFamilies) {
  const Sim sim = shelter_after(0.3, 0, 4);
  EXPECT_GT(sim.counters.mesh_exchanges, 0u);
  EXPECT_GT(sim.counters.mesh_transfers, 0u);
  EXPECT_GT(sim.counters.gateway_uploads, 0u);
  std::size_t via_app = 0;
  for (std::uint32_t i = 0; i < sim.agents.size(); ++i) via_app += sim.anpi_posted[i] ? 1 : 0;
  EXPECT_GT(via_app, 0u);
}

}  // namespace
}  // namespace velka
