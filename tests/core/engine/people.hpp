#pragma once
// A small hand-made world for the tests of people's decisions, movement and
// shelters: one zone, places and people put where the test can see them,
// nothing drawn. The scenario's settlement records are kept in step with the
// world's, since decisions read their ratios from there.
#include <cstdint>
#include <string>
#include <utility>

#include "core/fixture/world.hpp"
#include "sim/knowledge.hpp"

namespace velka::people {

using fixture::add_node;

inline Sim world(std::uint64_t seed = 7) {
  Sim sim = fixture::blank_world(seed, 72 * 60);
  sim.start_hour = 12;
  fixture::add_zone(sim, "z", "町");
  return sim;
}

inline std::uint32_t add_site(Sim& sim, SiteKind kind, Vec2 pos, std::string name = "避難所") {
  Site s;
  s.id = name + std::to_string(sim.sites.size());
  s.name = std::move(name);
  s.kind = kind;
  s.pos = pos;
  s.radius = 10;
  s.capacity = 100;
  sim.sites.push_back(std::move(s));
  return static_cast<std::uint32_t>(sim.sites.size() - 1);
}

inline std::uint32_t add_settlement(Sim& sim, Vec2 pos, std::string name = "集落") {
  Settlement s;
  s.id = name + std::to_string(sim.settlements.size());
  s.name = name;
  s.pos = pos;
  s.radius = 200;
  s.flee_to = pos + Vec2{0, 1000};
  sim.settlements.push_back(std::move(s));
  SettlementSpec spec;
  spec.id = sim.settlements.back().id;
  spec.name = std::move(name);
  spec.zone = "z";
  sim.spec.settlements.push_back(spec);
  return static_cast<std::uint32_t>(sim.settlements.size() - 1);
}

inline std::uint32_t add_person(Sim& sim, Vec2 pos, Role role = Role::resident) {
  Agent a;
  a.pos = pos;
  a.home = pos;
  a.role = role;
  return fixture::add_person(sim, a);
}

/// A resident of settlement `s` in a household of its own at `pos`.
inline std::uint32_t add_resident(Sim& sim, std::uint32_t s, Vec2 pos) {
  const std::uint32_t a = add_person(sim, pos);
  sim.agents[a].settlement = s;
  sim.settlements[s].households.push_back({pos, {a}});
  return a;
}

/// A person standing at site `s`.
inline std::uint32_t add_at(Sim& sim, std::uint32_t s, Role role = Role::resident) {
  const std::uint32_t a = add_person(sim, sim.sites[s].pos, role);
  sim.agents[a].site = s;
  return a;
}

inline std::uint32_t add_road(Sim& sim, std::uint32_t a, std::uint32_t b, std::string name = "国道") {
  return fixture::add_road(sim, a, b, std::move(name));
}

inline std::uint32_t add_msg(Sim& sim, MsgKind kind) { return new_msg(sim, kind, 0, std::string(label_of(kind)), {}); }

}  // namespace velka::people
