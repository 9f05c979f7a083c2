#include <algorithm>
#include <cmath>
#include <vector>

#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "sim/knowledge.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

bool has_channel(const BroadcastSpec& b, Channel c) {
  return std::find(b.channels.begin(), b.channels.end(), c) != b.channels.end();
}

// Per zone of the world: whether the broadcast is meant for it (all zones when
// it names none).
std::vector<bool> audience(const Sim& sim, const BroadcastSpec& b) {
  std::vector<bool> in(sim.zones.size(), b.zones.empty());
  for (std::size_t z = 0; z < sim.zones.size(); ++z)
    if (std::find(b.zones.begin(), b.zones.end(), sim.zones[z].id) != b.zones.end()) in[z] = true;
  return in;
}

bool listens(const std::vector<bool>& zones, const Agent& a) { return a.zone < zones.size() && zones[a.zone]; }

// The authorities' announcement becomes a message: on the internet, at every
// headquarters and with the operations at once, and on phones by cell
// broadcast.
void release(Sim& sim, const BroadcastSpec& b) {
  const MsgKind kind = b.kind == BroadcastKind::official ? MsgKind::official : MsgKind::tsunami_warning;
  const std::uint32_t m = new_msg(sim, kind, 0, b.text, view_centre(sim));
  sim.messages[m].expires_at = b.expires_h ? static_cast<float>(*b.expires_h * 60.0) : kNever;
  sim.issued.push_back(m);
  sim.unreached.emplace_back();
  put_internet(sim, m);
  ops_learn(sim, m);
  for (std::size_t z = 0; z < sim.zones.size(); ++z) hq_learn(sim, static_cast<std::uint16_t>(z), m);

  if (!has_channel(b, Channel::cell_broadcast)) return;
  const std::vector<bool> zones = audience(sim, b);
  for (std::uint32_t i = 0; i < sim.agents.size(); ++i) {
    const Agent& a = sim.agents[i];
    if (!a.has_phone || !(a.battery > 0) || a.state == AgentState::dead || !listens(zones, a)) continue;
    if (cell_tower(sim, i).served) learn(sim, i, m, Via::broadcast);
  }
}

// One tick of television, radio and loudspeakers for a broadcast still on air.
void receive(Sim& sim, std::size_t k, const BroadcastSpec& b) {
  const std::uint32_t m = sim.issued[k];
  const float f = std::min(sim.dt / 30.0f, 1.0f);
  const float p_hear = 1.0f - std::exp(static_cast<float>(-sim.spec.behavior.broadcast_per_h) * sim.dt / 60.0f);
  const bool tvradio = has_channel(b, Channel::tv) || has_channel(b, Channel::radio);
  // Loudspeakers repeat an announcement only while it is fresh.
  const bool musen_on = has_channel(b, Channel::musen) && sim.messages[m].created_at + 180.0f > sim.t;
  const double battery_radios = sim.spec.behavior.radio_without_power;
  const std::vector<bool> zones = audience(sim, b);

  // People who came into the world since the last look join the list; the
  // ids only grow, so it stays ascending.
  Unreached& left = sim.unreached[k];
  const auto n = static_cast<std::uint32_t>(sim.agents.size());
  for (std::uint32_t i = left.listed; i < n; ++i) left.ids.push_back(i);
  left.listed = n;

  const std::size_t word = m >> 6;
  std::size_t kept = 0;
  for (std::size_t j = 0; j < left.ids.size(); ++j) {
    // Each person's knowledge lives in its own block of memory: ask for the
    // word a few people ahead so the loop does not wait on every one.
    if (j + 8 < left.ids.size()) {
      const std::vector<std::uint64_t>& ahead = sim.known[left.ids[j + 8]].words;
      if (word < ahead.size()) __builtin_prefetch(ahead.data() + word);
    }
    const std::uint32_t i = left.ids[j];
    const Agent& a = sim.agents[i];
    if (a.state == AgentState::dead || sim.known[i].contains(m)) continue;  // nothing more to hear, ever
    left.ids[kept++] = i;
    if (!listens(zones, a)) continue;
    // Outside the area news of the disaster is everywhere.
    if (a.exit != kNone16) {
      learn(sim, i, m, Via::broadcast);
      continue;
    }
    float p_tv = 0;
    if (tvradio) {
      const bool hp = has_power(sim, i);
      const bool moving = sim.plan.moving(i);
      // The same people own a battery radio in every tick and for every
      // broadcast.
      const float jitter_key = a.jitter * 7919.0f;
      const bool radio = jitter_key - std::trunc(jitter_key) < battery_radios;
      if (radio || (!moving && hp) || (moving && (hp || a.has_car))) p_tv = p_hear;
    }
    float p = p_tv;
    if (musen_on) {
      const float k = a.indoors ? 0.35f : 0.75f;
      const double ok = a.zone < sim.zones.size() ? sim.zones[a.zone].musen_ok : 0.0;
      p = static_cast<float>(1.0 - (1.0 - static_cast<double>(p_tv)) * (1.0 - k * ok * f));
    }
    if (p > 0 && sim.rng.uniform_f32() < p) learn(sim, i, m, Via::broadcast);
  }
  left.ids.resize(kept);
}

}  // namespace

void broadcasts_step(Sim& sim) {
  const std::vector<BroadcastSpec>& list = sim.spec.broadcasts;
  while (sim.issued.size() < list.size() && static_cast<float>(list[sim.issued.size()].t_h * 60.0) <= sim.t)
    release(sim, list[sim.issued.size()]);

  for (std::size_t k = 0; k < sim.issued.size(); ++k) {
    if (sim.t < sim.messages[sim.issued[k]].expires_at) receive(sim, k, list[k]);
  }
}

}  // namespace velka
