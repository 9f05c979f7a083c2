#include <gtest/gtest.h>

#include <vector>

#include "world.hpp"

namespace velka {
namespace {

using namespace test_comms;

std::vector<std::uint32_t> list(std::span<const std::uint32_t> s) { return {s.begin(), s.end()}; }

TEST(ProximityGrids, ListsTheLivingInTheAreaByCellAscending) {
  Sim sim = world();
  sim.params.mesh_range_m = 40;
  const std::uint32_t p0 = app_phone(sim, {5, 5});
  const std::uint32_t far = person(sim, {-5, 5});      // the cell west of the origin
  const std::uint32_t p2 = person(sim, {39, 1});
  const std::uint32_t dead = app_phone(sim, {6, 6});
  sim.agents[dead].state = AgentState::dead;
  const std::uint32_t left = app_phone(sim, {7, 7});
  sim.agents[left].exit = 0;
  const std::uint32_t flat = app_phone(sim, {8, 8});
  sim.agents[flat].battery = 0;
  const std::uint32_t c = car(sim, {9, 9});
  sim.agents[c].has_app = sim.agents[c].has_phone = true;
  sim.agents[c].battery = 1;
  const std::uint32_t parked = car(sim, {10, 10});
  sim.agents[parked].site = 0;  // a car at a shelter's car park is switched off

  const ProximityGrids& g = grids(sim);
  EXPECT_EQ(list(g.people_at({0, 0})), (std::vector<std::uint32_t>{p0, p2, flat, c, parked}));
  EXPECT_EQ(list(g.nodes_in(g.cell({0, 0}))), (std::vector<std::uint32_t>{p0, c}));
  EXPECT_EQ(list(g.people_at({-1, 0})), (std::vector<std::uint32_t>{far}));
  EXPECT_TRUE(g.nodes_in(g.cell({-1, 0})).empty());
  EXPECT_TRUE(g.people_at({1000, 1000}).empty());
  EXPECT_EQ(list(g.nodes()), (std::vector<std::uint32_t>{p0, c}));
  EXPECT_EQ(g.node(c), MeshNode::car);  // a running car unit wins over its owner's app
  EXPECT_EQ(g.node(p0), MeshNode::phone);
  EXPECT_EQ(g.node(parked), MeshNode::none);
  EXPECT_EQ(g.node(dead), MeshNode::none);
}

TEST(ProximityGrids, CarUnitRunsWhileDrivingOrIdlingForAReason) {
  struct Case {
    const char* name;
    float speed;  // 0: standing still
    Role role;
    bool in_car;
    bool active;
  } cases[] = {
      {"driving at 200 m/min", 200, Role::resident, false, true},
      {"crawling at 150 m/min", 150, Role::resident, false, false},
      {"a responder vehicle standing", 0, Role::rescue_team, false, true},
      {"a household staying in its car", 0, Role::resident, true, true},
      {"a parked car at home", 0, Role::resident, false, false},
  };
  for (const Case& k : cases) {
    Sim sim = world();
    const std::uint32_t i = person(sim, {0, 0});
    sim.agents[i].has_carnav = true;
    sim.agents[i].role = k.role;
    if (k.in_car) {
      sim.agents[i].evac_choice = EvacChoice::car;
      sim.agents[i].settled = true;
    }
    if (k.speed > 0) moving(sim, i, k.speed);
    EXPECT_EQ(carnav_active(sim, i), k.active) << k.name;
  }
}

TEST(ProximityGrids, CellsAreAtLeastTenMetresAndRebuildForgetsOldPlaces) {
  Sim sim = world();
  sim.params.mesh_range_m = 2;
  const std::uint32_t a = person(sim, {9, 9});
  const std::uint32_t b = person(sim, {-0.5f, 0});
  ProximityGrids& g = sim.comms_scratch.grids;
  g.rebuild(sim);
  EXPECT_EQ(g.cell_m(), 10.0f);
  EXPECT_EQ(list(g.people_at({0, 0})), (std::vector<std::uint32_t>{a}));
  EXPECT_EQ(list(g.people_at({-0.1f, 0})), (std::vector<std::uint32_t>{b}));

  sim.agents[a].pos = {500, 500};
  g.rebuild(sim);
  EXPECT_TRUE(g.people_at({0, 0}).empty());
  EXPECT_EQ(list(g.people_at({500, 500})), (std::vector<std::uint32_t>{a}));
}

}  // namespace
}  // namespace velka
