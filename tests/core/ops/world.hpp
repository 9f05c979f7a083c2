#pragma once
// A small hand-made world for the operations tests: zones, sites, settlements,
// people and roads placed where the test can see them, nothing drawn.
#include <cstdint>
#include <string>
#include <utility>

#include "core/fixture/world.hpp"
#include "sim/knowledge.hpp"

namespace velka::test {

using fixture::add_node;

inline Sim empty_world(std::uint64_t seed = 1) {
  // No congestion curves: every call and data session would fail; tests that
  // need links give sites their own.
  return fixture::blank_world(seed, 504 * 60);
}

inline std::uint16_t add_zone(Sim& sim, std::string name = "町") { return fixture::add_zone(sim, name, name); }

/// A site; the first headquarters of a zone becomes that zone's HQ.
inline std::uint32_t add_site(Sim& sim, SiteKind kind, std::uint16_t zone, Vec2 pos, std::string name = "所") {
  Site s;
  s.id = name + std::to_string(sim.sites.size());
  s.name = std::move(name);
  s.kind = kind;
  s.zone = zone;
  s.pos = pos;
  s.radius = 20;
  s.known_to_hq = kind != SiteKind::shelter;
  const auto id = static_cast<std::uint32_t>(sim.sites.size());
  sim.sites.push_back(std::move(s));
  if (kind == SiteKind::hq && sim.zones[zone].hq_site == kNone) sim.zones[zone].hq_site = id;
  for (Team& t : sim.teams) t.visited_at.push_back(kLongAgo);
  return id;
}

inline std::uint32_t add_person(Sim& sim, Vec2 pos, std::uint16_t zone = 0, std::uint32_t settlement = kNone,
                                Role role = Role::resident) {
  Agent a;
  a.pos = pos;
  a.home = pos;
  a.zone = zone;
  a.settlement = settlement;
  a.role = role;
  return fixture::add_person(sim, a);
}

inline std::uint32_t add_settlement(Sim& sim, std::uint16_t zone, Vec2 pos, std::uint32_t pop = 100,
                                    std::string name = "集落") {
  Settlement s;
  s.id = name + std::to_string(sim.settlements.size());
  s.name = std::move(name);
  s.zone = zone;
  s.pos = pos;
  s.radius = 200;
  s.pop = pop;
  sim.settlements.push_back(std::move(s));
  return static_cast<std::uint32_t>(sim.settlements.size() - 1);
}

/// A resident of settlement `s`, in a household of its own.
inline std::uint32_t add_resident(Sim& sim, std::uint32_t s, Vec2 pos) {
  const std::uint32_t a = add_person(sim, pos, sim.settlements[s].zone, s);
  sim.settlements[s].households.push_back({pos, {a}});
  return a;
}

/// A person of settlement `s` trapped at `pos`; returns the victim's index.
inline std::uint32_t add_victim(Sim& sim, std::uint32_t s, Vec2 pos, bool heavy, float deadline = kNever) {
  const std::uint32_t a = add_resident(sim, s, pos);
  sim.agents[a].state = AgentState::trapped;
  sim.agents[a].settled = true;
  Victim v;
  v.agent = a;
  v.settlement = s;
  v.heavy = heavy;
  v.deadline = deadline;
  sim.victims.push_back(v);
  sim.agents[a].victim = static_cast<std::uint32_t>(sim.victims.size() - 1);
  return static_cast<std::uint32_t>(sim.victims.size() - 1);
}

inline std::uint32_t add_road(Sim& sim, std::uint32_t a, std::uint32_t b, float cut_from = kNever,
                              float cut_until = kNever, bool foot_ok = true) {
  const std::uint32_t id = fixture::add_road(sim, a, b, "道");
  RoadEdge& e = sim.edges[id];
  e.cut_from = cut_from;
  e.cut_until = cut_until;
  e.foot_ok = foot_ok;
  return id;
}

inline std::uint32_t add_msg(Sim& sim, MsgKind kind, std::uint16_t zone = 0, Vec2 pos = {}) {
  return new_msg(sim, kind, zone, std::string(label_of(kind)), pos);
}

/// The mover reaches the end of its plan at once, as movement would leave it.
inline void arrive(Sim& sim, std::uint32_t agent) {
  const Plan* p = sim.plan.plan_of(agent);
  if (!p) return;
  sim.agents[agent].pos = p->points.back();
  if (p->goal.tag == PlanGoal::site) sim.agents[agent].site = p->goal.payload;
  sim.plan.set(agent, Idle{});
}

}  // namespace velka::test
