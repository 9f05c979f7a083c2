#pragma once
// A small hand-made world for the metrics tests: nothing is built, every
// figure is set where the test can see it.
#include "sim/sim.hpp"

namespace velka::test {

inline std::uint32_t add_person(Sim& sim, Agent a) {
  sim.agents.push_back(a);
  sim.plan.emplace_back();
  sim.reported.emplace_back();
  sim.known.emplace_back();
  sim.anpi_carry.emplace_back();
  sim.anpi_posted.push_back(0);
  return static_cast<std::uint32_t>(sim.agents.size() - 1);
}

/// A message made at `created` that reached headquarters and operations at the given times.
inline std::uint32_t add_message(Sim& sim, MsgKind kind, float created, float hq_at, float ops_at) {
  const auto id = static_cast<std::uint32_t>(sim.messages.size());
  Message m;
  m.id = id;
  m.kind = kind;
  m.created_at = created;
  m.hq_at = hq_at;
  m.ops_at = ops_at;
  sim.messages.push_back(m);
  sim.by_kind[index_of(kind)].insert(id);
  if (ops_at <= sim.t) sim.ops_known.insert(id);
  return id;
}

}  // namespace velka::test
