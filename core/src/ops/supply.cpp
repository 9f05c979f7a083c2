#include <algorithm>
#include <vector>

#include "engine/engine.hpp"
#include "ops/ops.hpp"
#include "sim/knowledge.hpp"
#include "sim/routing.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// Below this much of both water (litres) and food (meals) a truck is not worth sending.
constexpr double kMinLoad = 200;
// A reported shortage outranks any need estimated from head counts.
constexpr double kShortageBonus = 10'000'000;

bool truck_heading_to(const Sim& sim, std::uint32_t site) {
  for (const Team& t : sim.teams)
    if (const auto* d = std::get_if<job::Deliver>(&t.job); d && d->site == site) return true;
  return false;
}

// The shelter that needs a truck most, as far as operations or headquarters know of it.
std::uint32_t neediest_shelter(const Sim& sim) {
  std::uint32_t best = kNone;
  double best_need = 0;
  for (std::uint32_t k = 0; k < sim.sites.size(); ++k) {
    const Site& s = sim.sites[k];
    if (s.kind != SiteKind::shelter || !(s.known_to_ops || s.known_to_hq) || s.open_at > sim.t) continue;
    if (truck_heading_to(sim, k)) continue;
    const double base = s.need_level >= 0 ? s.need_level : s.capacity * 0.5;
    double need = base * (sim.t - s.last_supply_at) / 60.0;
    if (s.short_reported) need += kShortageBonus;
    if (best == kNone || need > best_need) {
      best = k;
      best_need = need;
    }
  }
  return best;
}

void unload(Sim& sim, Team& team, std::uint32_t k, double water, double food) {
  Site& s = sim.sites[k];
  s.water_l += water;
  s.food += food;
  s.water_received += water;
  s.deliveries += 1;
  s.last_supply_at = sim.t;
  sim.counters.deliveries += 1;
  deposit_at_shelter(sim, team.agent, k);
  // The driver brings back what the shelter's board says.
  std::vector<std::uint32_t> ids;
  sim.ops_known.missing_from(sim.sites[k].known, nullptr, ids);
  for (const std::uint32_t id : ids) ops_learn(sim, id);
}

}  // namespace

void spawn_trucks(Sim& sim) {
  if (sim.depot == kNone) return;
  const double scale = std::max(sim.params.population_scale, 0.05);
  const SupplySpec& sp = sim.spec.supply;
  const std::uint32_t fleet = round_u32(sp.trucks.at(sim.t) * scale);
  while (sim.trucks_spawned < fleet) {
    spawn_team(sim, Role::supply_truck, sim.depot, false, false);
    sim.trucks_spawned += 1;
  }
  sim.depot_water += sim.dt * sp.water_l_per_h.at(sim.t) * scale / 60.0;
  sim.depot_food += sim.dt * sp.food_per_h.at(sim.t) * scale / 60.0;
}

void truck_step(Sim& sim, std::uint32_t ti) {
  Team& team = sim.teams[ti];
  const std::uint32_t a = team.agent;
  if (const auto* d = std::get_if<job::Deliver>(&team.job)) {
    const job::Deliver load = *d;
    team.job = job::Return{};
    unload(sim, team, load.site, load.water, load.food);
    const Site& base = sim.sites[team.base];
    if (!plan_move(sim, a, base.node, PlanGoal::to_site(team.base), base.pos)) {
      sim.agents[a].pos = base.pos;
      sim.agents[a].site = team.base;
    }
    return;
  }
  // A truck just back from a trip plans at once; the others wait for the planning round.
  if (!std::holds_alternative<job::Return>(team.job) && sim.t < sim.next_supply_plan) return;
  team.job = job::Idle{};
  if (sim.depot_water < kMinLoad && sim.depot_food < kMinLoad) return;
  const std::uint32_t k = neediest_shelter(sim);
  if (k == kNone) return;
  const double water = std::min(sim.spec.supply.truck_water_l, sim.depot_water);
  const double food = std::min(sim.spec.supply.truck_food, sim.depot_food);
  brief(sim, a);
  Site& s = sim.sites[k];
  // Either way the shelter's clock starts again: one that cannot be reached
  // gives way to the others in the next round.
  s.last_supply_at = sim.t;
  if (!plan_move(sim, a, s.node, PlanGoal::to_site(k), s.pos)) return;
  sim.depot_water -= water;
  sim.depot_food -= food;
  sim.teams[ti].job = job::Deliver{k, water, food};
  s.short_reported = false;
}

}  // namespace velka
