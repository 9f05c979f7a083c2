#include "engine/infrastructure.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "sim/build.hpp"
#include "sim/knowledge.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// A zone the scenario does not define (a tower placed in a world without
// zones) has no outage curves: full power, towers up.
const ZoneSpec* zone_spec(const Sim& sim, std::uint16_t zone) {
  return zone < sim.spec.zones.size() ? &sim.spec.zones[zone] : nullptr;
}

float power_out_of(const Sim& sim, std::uint16_t zone) {
  return zone < sim.zone_power_out.size() ? sim.zone_power_out[zone] : 0.0f;
}

void update_zone_power(Sim& sim) {
  sim.zone_power_out.resize(sim.spec.zones.size());
  for (std::size_t z = 0; z < sim.spec.zones.size(); ++z)
    sim.zone_power_out[z] = static_cast<float>(sim.spec.zones[z].power_out.at(sim.t));
}

// A generated tower fails once its zone's outage share, scaled by its carrier,
// passes the tower's fixed key, so it goes down and returns at fixed thresholds
// instead of flickering from tick to tick.
void update_towers(Sim& sim) {
  for (Tower& tw : sim.towers) {
    tw.prev_load = tw.load;
    tw.load = 0;
    if (tw.temporary) {
      tw.up = tw.from <= sim.t && sim.t < tw.until;
      continue;
    }
    const ZoneSpec* zone = zone_spec(sim, tw.zone);
    const double cell_out = zone ? zone->cell_out.at(sim.t) : 0.0;
    const double factor = tw.carrier < sim.spec.carriers.size() ? sim.spec.carriers[tw.carrier].outage_factor : 1.0;
    const auto v = static_cast<float>(std::min(cell_out * factor, 1.0));
    tw.up = tw.key >= v;
  }
}

// The first tick at or after a road's reopening makes its one road_open
// message, known at once to every headquarters, the operations and the internet.
void reopen_roads(Sim& sim) {
  for (std::uint32_t e = 0; e < sim.edges.size(); ++e) {
    const RoadEdge& edge = sim.edges[e];
    if (!std::isfinite(edge.cut_until) || edge.cut_until > sim.t || edge.open_msg != kNone) continue;
    const Vec2 a = sim.nodes[edge.a];
    const Vec2 b = sim.nodes[edge.b];
    const Vec2 mid = a + (b - a) * 0.5f;
    const std::uint16_t zone = zone_near(sim, mid);
    std::string text = (edge.name.empty() ? std::string("道路") : edge.name) + " 通行可能";
    const std::uint32_t m = new_msg(sim, MsgKind::road_open, zone, std::move(text), mid);
    sim.messages[m].edge = e;
    sim.edges[e].open_msg = m;
    ops_learn(sim, m);
    put_internet(sim, m);
    for (std::size_t z = 0; z < sim.zones.size(); ++z) hq_learn(sim, static_cast<std::uint16_t>(z), m);
  }
}

// Emergency lines refill at the scenario's hourly rate and never hold more than an hour's worth.
void refill_fire_lines(Sim& sim) {
  const double cap = std::max(sim.params.population_scale, 0.05) * sim.spec.congestion.fire_lines_per_h;
  for (Zone& z : sim.zones) z.fire_lines = std::min(cap, z.fire_lines + cap * sim.dt / 60.0);
}

}  // namespace

void update_infra(Sim& sim) {
  update_zone_power(sim);
  update_towers(sim);
  reopen_roads(sim);
  refill_fire_lines(sim);
}

bool has_power(const Sim& sim, std::uint32_t agent) {
  const Agent& a = sim.agents[agent];
  if (a.exit != kNone16) return true;
  const float out = power_out_of(sim, a.zone);
  if (a.site == kNone) {
    // A household stays powered or not consistently as the outage share
    // changes: the key is the person's fixed jitter. The activity, kept apart
    // from the person, is looked at last.
    return a.jitter >= out && dist2(a.pos, a.home) < 400.0f && !sim.plan.moving(agent);
  }
  const Site& s = sim.sites[a.site];
  if (sim.t >= s.power_at) return true;
  if (s.kind != SiteKind::building) return false;
  // Buildings on the grid come back one by one: a per-building key from its position.
  const float key = std::abs(s.pos.x) * 0.001f;
  return out <= key - std::floor(key);
}

}  // namespace velka
