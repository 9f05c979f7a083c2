#pragma once
// A small hand-made world for the metrics tests: nothing is built, every
// figure is set where the test can see it.
#include "core/fixture/world.hpp"

namespace velka::test {

using fixture::add_person;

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
