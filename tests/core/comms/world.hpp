#pragma once
// A small hand-made world for the phone and mesh tests: people, phones,
// towers and sites placed where the test can see them, nothing drawn.
#include <cstdint>
#include <string>
#include <utility>

#include "comms/comms.hpp"
#include "core/fixture/world.hpp"
#include "engine/engine.hpp"
#include "sim/knowledge.hpp"

namespace velka::test_comms {

/// One zone, full power, links that always work unless a test lowers them.
inline Sim world(std::uint64_t seed = 1) {
  Sim sim = fixture::blank_world(seed, 600);
  fixture::add_zone(sim, "町", "町");
  sim.spec.zones.push_back({});
  sim.spec.congestion.voice_success = Curve{{{0, 1}}};
  sim.spec.congestion.data_success = Curve{{{0, 1}}};
  sim.roam_host = {0, 1, 2};
  return sim;
}

/// A person with nothing: no phone, standing still outdoors.
inline std::uint32_t person(Sim& sim, Vec2 pos) {
  Agent a;
  a.pos = a.home = pos;
  a.indoors = false;
  a.next_call_at = kNever;  // no calls unless a test wants them
  const std::uint32_t i = fixture::add_person(sim, a);
  sim.household_of.push_back({});
  return i;
}

/// A person whose charged phone runs the app (an Android unless `ios`).
inline std::uint32_t app_phone(Sim& sim, Vec2 pos, bool ios = false) {
  const std::uint32_t i = person(sim, pos);
  Agent& a = sim.agents[i];
  a.has_phone = a.has_app = true;
  a.is_ios = ios;
  a.battery = 1;
  a.pace = 1;
  return i;
}

/// A household car with an active unit, idling while the family stays in it.
inline std::uint32_t car(Sim& sim, Vec2 pos) {
  const std::uint32_t i = person(sim, pos);
  Agent& a = sim.agents[i];
  a.has_carnav = true;
  a.evac_choice = EvacChoice::car;
  a.settled = true;
  return i;
}

/// Sets the person moving at `speed` metres per minute.
inline void moving(Sim& sim, std::uint32_t i, float speed) {
  Plan p;
  p.points = {sim.agents[i].pos, sim.agents[i].pos + Vec2{10000, 0}};
  p.legs = {kNone};
  p.speed = speed;
  sim.plan.set(i, p);
}

/// A live base station of `carriers` (bit mask) with its cell index entry.
inline std::uint32_t tower(Sim& sim, Vec2 pos, std::uint32_t carriers, float radius = 3000) {
  Tower t;
  t.pos = pos;
  t.radius = radius;
  t.carriers = carriers;
  t.up = true;
  const auto id = static_cast<std::uint32_t>(sim.towers.size());
  sim.towers.push_back(t);
  sim.tower_grid[cell_of(pos, 5000.0f)].push_back(id);
  return id;
}

inline std::uint32_t site(Sim& sim, Vec2 pos, SiteKind kind = SiteKind::shelter) {
  Site s;
  s.id = s.name = "所" + std::to_string(sim.sites.size());
  s.kind = kind;
  s.pos = pos;
  s.radius = 30;
  s.power_at = 0;
  sim.sites.push_back(std::move(s));
  return static_cast<std::uint32_t>(sim.sites.size() - 1);
}

/// A message made at minute `at`.
inline std::uint32_t msg(Sim& sim, MsgKind kind, float at = 0, Vec2 pos = {}) {
  const float now = sim.t;
  sim.t = at;
  const std::uint32_t id = new_msg(sim, kind, 0, "知らせ", pos);
  sim.t = now;
  return id;
}

/// A trapped person at `pos` with its trapped message; returns the message.
inline std::uint32_t trapped(Sim& sim, Vec2 pos) {
  const std::uint32_t a = person(sim, pos);
  sim.agents[a].state = AgentState::trapped;
  Victim v;
  v.agent = a;
  sim.victims.push_back(v);
  const auto vi = static_cast<std::uint32_t>(sim.victims.size() - 1);
  sim.agents[a].victim = vi;
  const std::uint32_t m = msg(sim, MsgKind::trapped, sim.t, pos);
  sim.messages[m].victim = vi;
  sim.victims[vi].msg = m;
  return m;
}

/// The phones' turns of a tick, after the tick's pass over everyone that
/// charges the batteries and lists the phones due.
inline void phones_tick(Sim& sim) {
  census_step(sim);
  phones_step(sim);
}

/// The contacts of a tick, on the grids the tick's pass over everyone brought up to date.
inline void contacts_tick(Sim& sim) {
  census_step(sim);
  contacts_step(sim);
}

/// The grids of the world as it stands.
inline const ProximityGrids& grids(Sim& sim) {
  sim.comms_scratch.grids.rebuild(sim);
  return sim.comms_scratch.grids;
}

}  // namespace velka::test_comms
