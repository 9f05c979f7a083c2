#include <gtest/gtest.h>

#include <vector>

#include "sim/rng.hpp"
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

// The grid keeps its cells and each person's cell from tick to tick, and starts
// afresh when the cells left behind pile up or the cell size changes. Whatever
// it kept, every tick must list exactly what a grid built from nothing lists.
TEST(ProximityGrids, KeptBetweenTicksListsAsAFreshGridWould) {
  Sim sim = world();
  sim.params.mesh_range_m = 10;
  Rng walk(99);
  std::vector<std::uint32_t> ids;
  for (int k = 0; k < 120; ++k) {
    const Vec2 at{walk.uniform_f32(0, 300), walk.uniform_f32(0, 300)};
    ids.push_back(k % 3 == 0 ? app_phone(sim, at) : k % 7 == 0 ? car(sim, at) : person(sim, at));
  }
  ProximityGrids& kept = sim.comms_scratch.grids;
  for (int tick = 0; tick < 60; ++tick) {
    if (tick == 40) sim.params.mesh_range_m = 35;  // a new cell size
    // The cells people leave must lose them too, not only the cells they enter.
    std::vector<Vec2> before;
    for (const std::uint32_t i : ids) before.push_back(sim.agents[i].pos);
    for (const std::uint32_t i : ids) {
      Agent& a = sim.agents[i];
      const float u = walk.uniform_f32();
      if (u < 0.5f) continue;  // most people stay where they are
      if (u < 0.9f) {
        a.pos = a.pos + Vec2{walk.uniform_f32(-15, 15), walk.uniform_f32(-15, 15)};
      } else if (u < 0.97f) {
        a.pos = {walk.uniform_f32(-2000, 2000), walk.uniform_f32(-2000, 2000)};  // far off, new cells
      } else if (u < 0.98f) {
        a.state = a.state == AgentState::normal ? AgentState::trapped : AgentState::dead;
      } else if (u < 0.99f) {
        a.exit = a.exit == kNone16 ? std::uint16_t{0} : kNone16;
      } else {
        a.battery = a.battery > 0 ? 0.0f : 1.0f;
      }
    }
    kept.rebuild(sim);
    ProximityGrids fresh;
    fresh.rebuild(sim);
    ASSERT_EQ(list(kept.nodes()), list(fresh.nodes())) << "tick " << tick;
    ASSERT_EQ(list(kept.standing()), list(fresh.standing())) << "tick " << tick;
    for (const std::uint32_t i : ids) {
      const Vec2 p = sim.agents[i].pos;
      ASSERT_EQ(list(kept.people_with(i)), list(fresh.people_with(i))) << "tick " << tick << " person " << i;
      ASSERT_EQ(list(kept.people_at(p)), list(fresh.people_at(p))) << "tick " << tick << " person " << i;
      ASSERT_EQ(list(kept.nodes_in(kept.cell(p))), list(fresh.nodes_in(fresh.cell(p)))) << "tick " << tick;
      ASSERT_EQ(kept.node(i), fresh.node(i)) << "tick " << tick << " person " << i;
    }
    for (const Vec2 p : before) {
      ASSERT_EQ(list(kept.people_at(p)), list(fresh.people_at(p))) << "tick " << tick;
      ASSERT_EQ(list(kept.nodes_in(kept.cell(p))), list(fresh.nodes_in(fresh.cell(p)))) << "tick " << tick;
    }
  }
}

}  // namespace
}  // namespace velka
