#include "sim/knowledge.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sim/sim.hpp"

namespace velka {

namespace {

bool is_need(MsgKind k) { return k == MsgKind::need_water || k == MsgKind::need_food; }

}  // namespace

std::uint32_t new_msg(Sim& sim, MsgKind kind, std::uint16_t zone, std::string text, Vec2 pos) {
  const auto id = static_cast<std::uint32_t>(sim.messages.size());
  Message m;
  m.id = id;
  m.kind = kind;
  m.text = std::move(text);
  m.pos = pos;
  m.zone = zone;
  m.created_at = sim.t;
  m.official = kind == MsgKind::tsunami_warning || kind == MsgKind::official || kind == MsgKind::road_open;
  m.fake = kind == MsgKind::fake_rescue;
  // Without aggregation a roster is only the shelter's paperwork: it exists and
  // can reach headquarters, but it is no news anyone passes on by itself.
  m.counted = !(kind == MsgKind::roster && !sim.params.roster_aggregation);
  sim.messages.push_back(std::move(m));

  sim.by_kind[index_of(kind)].insert(id);
  if (!sim.messages[id].counted) return id;
  sim.postable.insert(id);
  // Rosters are never pinned to boards nor told by word of mouth.
  if (kind == MsgKind::roster) return id;
  sim.boardable.insert(id);
  sim.by_priority[priority_of(kind)].insert(id);
  return id;
}

bool learn(Sim& sim, std::uint32_t agent, std::uint32_t msg, Via via) {
  if (!sim.known[agent].insert(msg)) return false;
  Message& m = sim.messages[msg];
  ++m.reach;
  if (via == Via::mesh) {
    ++m.via_mesh;
    if (m.mesh_at == kNever) m.mesh_at = sim.t;
  }
  const Agent& learner = sim.agents[agent];
  if (m.kind == MsgKind::trapped && m.victim != kNone) {
    Victim& v = sim.victims[m.victim];
    // A neighbour who hears of a trapped person close by walks over at 60 m per
    // minute and finds them; the first such neighbour is the finder.
    if (v.agent != agent && v.found_at == kNever && learner.state == AgentState::normal &&
        learner.role <= Role::staff) {
      const float d2 = dist2(learner.pos, sim.agents[v.agent].pos);
      if (d2 < 250000.0f) {
        v.found_at = sim.t + std::sqrt(d2) / 60.0f;
        v.finder = agent;
      }
    }
  }
  if (m.kind == MsgKind::tsunami_warning && learner.warned_at == kNever) sim.agents[agent].warned_at = sim.t;
  return true;
}

void hq_learn(Sim& sim, std::uint16_t zone, std::uint32_t msg) {
  if (zone >= sim.zones.size()) return;
  if (!sim.zones[zone].known.insert(msg)) return;
  Message& m = sim.messages[msg];
  if (m.site != kNone && (is_need(m.kind) || m.kind == MsgKind::surplus || m.kind == MsgKind::roster))
    sim.sites[m.site].reported_to_hq = true;
  if (m.hq_at != kNever) return;
  m.hq_at = sim.t;
  if (m.kind != MsgKind::roster) return;
  // A headquarters holding a roster tells the families within 12 to 36 hours.
  // The draw is taken for every listed person so that the stream does not
  // depend on who has family outside.
  for (const std::uint32_t p : m.roster) {
    const float u = sim.rng.uniform_f32();
    Agent& a = sim.agents[p];
    a.anpi_hq_at = std::min(a.anpi_hq_at, sim.t);
    if (a.family_outside) a.anpi_family_at = std::min(a.anpi_family_at, sim.t + 720.0f + u * 1440.0f);
  }
}

void ops_learn(Sim& sim, std::uint32_t msg) {
  if (!sim.ops_known.insert(msg)) return;
  Message& m = sim.messages[msg];
  if (m.ops_at == kNever) m.ops_at = sim.t;
  if (m.site == kNone) return;
  Site& s = sim.sites[m.site];
  if (is_need(m.kind)) {
    s.known_to_ops = true;
    s.short_reported = true;
    s.need_level = std::fmax(s.need_level, m.value);  // a NaN on one side yields the other
  } else if (m.kind == MsgKind::surplus) {
    s.known_to_ops = true;
    s.short_reported = false;
  } else if (m.kind == MsgKind::roster) {
    s.known_to_ops = true;
    s.need_level = m.value;
  }
}

void put_internet(Sim& sim, std::uint32_t msg) {
  if (!sim.internet.insert(msg)) return;
  sim.internet_order.push_back(msg);
  Message& m = sim.messages[msg];
  m.internet_at = sim.t;
  if (m.kind != MsgKind::roster) return;
  // Families reading the internet learn within six hours; one draw per listed person.
  for (const std::uint32_t p : m.roster) {
    const float u = sim.rng.uniform_f32();
    Agent& a = sim.agents[p];
    if (a.family_outside) a.anpi_family_at = std::min(a.anpi_family_at, sim.t + u * 360.0f);
  }
}

}  // namespace velka
