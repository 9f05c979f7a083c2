#include <algorithm>
#include <cmath>

#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "ops/ops.hpp"
#include "sim/knowledge.hpp"
#include "sim/rng.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// Bytes a message costs over the mesh: official texts are longer, and a
// roster carries 40 bytes per person it lists.
std::uint32_t message_bytes(const Message& m) {
  const bool long_text =
      m.kind == MsgKind::tsunami_warning || m.kind == MsgKind::official || m.kind == MsgKind::road_open;
  const std::uint64_t bytes = (long_text ? 4000u : 2000u) + 40ull * m.roster.size();
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFull));
}

constexpr std::uint32_t kNoticeBytes = 1500;
constexpr std::uint8_t kNoticePriority = 2;

void add_messages(const Sim& sim, const std::vector<std::uint32_t>& ids, std::uint32_t receiver,
                  std::vector<Transfer>& out) {
  for (const std::uint32_t id : ids) {
    const Message& m = sim.messages[id];
    out.push_back({.key = saturate<std::uint32_t>(m.created_at),
                   .id = id,
                   .receiver = receiver,
                   .anpi = false,
                   .priority = priority_of(m.kind),
                   .bytes = message_bytes(m)});
  }
}

// Notices the sender carries that the receiver lacks; one already on the
// internet needs no more carrying.
void add_notices(const Sim& sim, const std::vector<std::uint32_t>& from, const std::vector<std::uint32_t>& to,
                 std::uint32_t receiver, std::vector<Transfer>& out) {
  for (const std::uint32_t p : from) {
    if (std::binary_search(to.begin(), to.end(), p) || sim.anpi_posted[p]) continue;
    out.push_back(
        {.key = 0, .id = p, .receiver = receiver, .anpi = true, .priority = kNoticePriority, .bytes = kNoticeBytes});
  }
}

// A uniform pick of 0, 1 or 2 from one 32-bit word, redrawn in the biased tail.
std::int32_t draw_offset(Rng& rng) {
  for (;;) {
    const std::uint64_t m = static_cast<std::uint64_t>(rng.next_u32()) * 3u;
    if (static_cast<std::uint32_t>(m) < 3221225472u) return static_cast<std::int32_t>(m >> 32);
  }
}

float speed_of(const Sim& sim, std::uint32_t agent) {
  const Plan* p = sim.plan.plan_of(agent);
  return p ? p->speed : 0.0f;
}

bool is_iphone(const Sim& sim, const ProximityGrids& grids, std::uint32_t agent) {
  return grids.node(agent) == MeshNode::phone && sim.agents[agent].is_ios;
}

// The longest range initiator `a` can have with any partner: each partner's
// range is this one or shorter.
double reach_of(const Sim& sim, const ProximityGrids& grids, std::uint32_t a) {
  const SimParams& p = sim.params;
  if (grids.node(a) == MeshNode::car) return p.carnav_range_m;
  return grids.indoors(a) ? p.mesh_range_indoor_m : p.mesh_range_m;
}

// Radio range in metres between initiator a and partner b.
double mesh_range(const Sim& sim, const ProximityGrids& grids, std::uint32_t a, std::uint32_t b, float d2) {
  const SimParams& p = sim.params;
  const bool a_car = grids.node(a) == MeshNode::car;
  const double r_a = reach_of(sim, grids, a);
  if (grids.node(b) == MeshNode::car) return std::min(r_a, p.carnav_range_m);
  if (!grids.indoors(b)) return std::min(r_a, p.mesh_range_m);
  double r = std::min(r_a, p.mesh_range_indoor_m);
  // Two phones indoors are in different buildings unless they stand within
  // 10 m or share a site, and the walls cut the range by four tenths.
  if (!a_car && grids.indoors(a)) {
    const Agent& aa = sim.agents[a];
    const Agent& bb = sim.agents[b];
    const bool same_building = d2 <= 100.0f || (aa.site != kNone && aa.site == bb.site);
    if (!same_building) r *= 0.6;
  }
  return r;
}

void contact(Sim& sim, const ProximityGrids& grids, std::uint32_t a, Cell home, double reach) {
  const std::int32_t dx = draw_offset(sim.rng);
  const std::int32_t dy = draw_offset(sim.rng);
  // Wrapping arithmetic: a saturated cell at the edge of the range stays defined.
  const Cell c{static_cast<std::int32_t>(static_cast<std::uint32_t>(home.x) + static_cast<std::uint32_t>(dx - 1)),
               static_cast<std::int32_t>(static_cast<std::uint32_t>(home.y) + static_cast<std::uint32_t>(dy - 1))};
  const auto members = grids.nodes_in(c);
  if (members.empty()) return;
  const std::uint32_t b = members[sim.rng.index(members.size())];
  if (b == a) return;

  // Most partners picked in a neighbouring cell stand out of range: that is
  // settled from the places alone, before the partner's record is read.
  const float d2 = dist2(grids.where(a), grids.where(b));
  if (static_cast<double>(d2) > reach * reach) return;
  const double range = mesh_range(sim, grids, a, b, d2);
  if (static_cast<double>(d2) > range * range) return;
  const MeshLink link = mesh_link(sim, grids, a, b);
  const float u = sim.rng.uniform_f32();
  if (link.meet_p <= static_cast<double>(u) || !(link.usable_s > 0)) {
    ++sim.counters.mesh_missed;
    return;
  }
  if (grids.node(a) == MeshNode::car || grids.node(b) == MeshNode::car) ++sim.counters.nav_exchanges;
  mesh_exchange(sim, a, b, link.budget);
}

}  // namespace

MeshLink mesh_link(const Sim& sim, const ProximityGrids& grids, std::uint32_t a, std::uint32_t b) {
  MeshLink l;
  const float d2 = dist2(sim.agents[a].pos, sim.agents[b].pos);
  l.range_m = mesh_range(sim, grids, a, b, d2);
  l.in_range = !(static_cast<double>(d2) > l.range_m * l.range_m);
  const SimParams& p = sim.params;
  const double v = speed_of(sim, a) / 60.0 + speed_of(sim, b) / 60.0;  // metres per second
  const double full = static_cast<double>(sim.dt) * 60.0;
  // People passing each other stay in range for about 1.4 ranges of relative travel.
  l.contact_s = v < 0.2 ? full : std::min(full, l.range_m * 1.4 / v);
  const int iphones = int{is_iphone(sim, grids, a)} + int{is_iphone(sim, grids, b)};
  l.discovery_s = iphones == 2 ? p.discovery_ios_pair_s : iphones == 1 ? p.discovery_ios_s : p.discovery_s;
  l.meet_p = 1.0 - std::exp(-l.contact_s / l.discovery_s);
  // The expected discovery delay and the connection setup are lost to the transfer.
  l.usable_s = l.contact_s - 0.5 * std::min(l.contact_s, l.discovery_s) - p.mesh_setup_s;
  l.budget = l.usable_s > 0 ? l.usable_s * p.mesh_kbps * 1000.0 * 0.125 : 0.0;
  return l;
}

void mesh_exchange(Sim& sim, std::uint32_t a, std::uint32_t b, double budget) {
  const BitSet& ka = sim.known[a];
  const BitSet& kb = sim.known[b];
  const bool same = ka.count == kb.count && ka.signature == kb.signature;
  const bool notices_differ = sim.anpi_carry[a] != sim.anpi_carry[b];
  if (same && !notices_differ) return;

  ++sim.counters.mesh_exchanges;
  sim.agents[a].last_mesh_at = sim.t;
  sim.agents[b].last_mesh_at = sim.t;

  CommsScratch& s = sim.comms_scratch;
  std::vector<Transfer>& list = s.transfers;
  list.clear();
  if (!same) {
    kb.missing_from(ka, &sim.postable, s.ids);
    add_messages(sim, s.ids, b, list);
  }
  if (notices_differ) add_notices(sim, sim.anpi_carry[a], sim.anpi_carry[b], b, list);
  if (!same) {
    ka.missing_from(kb, &sim.postable, s.ids);
    add_messages(sim, s.ids, a, list);
  }
  if (notices_differ) add_notices(sim, sim.anpi_carry[b], sim.anpi_carry[a], a, list);

  double total = 0;
  for (const Transfer& x : list) total += x.bytes;
  if (total > budget) {
    ++sim.counters.mesh_truncated;
    // The oldest first, notices (key 0) ahead of the messages of their class;
    // with the priority extension the most urgent class goes first.
    if (sim.params.priority)
      std::stable_sort(list.begin(), list.end(), [](const Transfer& x, const Transfer& y) {
        return x.priority != y.priority ? x.priority > y.priority : x.key < y.key;
      });
    else
      std::stable_sort(list.begin(), list.end(), [](const Transfer& x, const Transfer& y) { return x.key < y.key; });
  }

  s.to_a.clear();
  s.to_b.clear();
  double sent = 0;
  for (const Transfer& x : list) {
    // The first item that does not fit ends the exchange: the link is gone,
    // no smaller item slips in after it.
    if (sent + x.bytes > budget) break;
    sent += x.bytes;
    if (x.anpi) {
      (x.receiver == a ? s.to_a : s.to_b).push_back(x.id);
    } else {
      ++sim.counters.mesh_transfers;
      learn(sim, x.receiver, x.id, Via::mesh);
    }
  }
  sim.counters.mesh_bytes += saturate<std::uint64_t>(sent);
  std::sort(s.to_a.begin(), s.to_a.end());
  std::sort(s.to_b.begin(), s.to_b.end());
  merge_sorted(sim.anpi_carry[a], s.to_a);
  merge_sorted(sim.anpi_carry[b], s.to_b);
}

void mesh_contacts(Sim& sim, const ProximityGrids& grids) {
  if (grids.nodes().empty()) return;
  const float n = static_cast<float>(sim.params.mesh_contacts_per_min) * sim.dt;
  const std::uint32_t base = saturate<std::uint32_t>(std::floor(n));
  const float frac = n - std::trunc(n);
  for (const std::uint32_t a : grids.nodes()) {
    const float u = sim.rng.uniform_f32();
    const std::uint32_t k = base + (u < frac ? 1u : 0u);
    if (k == 0) continue;
    const Cell home = grids.cell(grids.where(a));
    const double reach = reach_of(sim, grids, a);
    for (std::uint32_t i = 0; i < k; ++i) contact(sim, grids, a, home, reach);
  }
}

void carnav_notices(Sim& sim, const ProximityGrids& grids) {
  std::vector<std::uint32_t>& list = sim.comms_scratch.carried;
  for (const std::uint32_t a : grids.nodes()) {
    const Agent& driver = sim.agents[a];
    if (grids.node(a) != MeshNode::car || driver.anpi_registered) continue;
    // The unit records the safety of the family members sitting in the car.
    list.assign(1, a);
    const HouseholdOf h = a < sim.household_of.size() ? sim.household_of[a] : HouseholdOf{};
    if (h.settlement != kNone && h.household != kNone) {
      for (const std::uint32_t m : sim.settlements[h.settlement].households[h.household].members) {
        const Agent& member = sim.agents[m];
        if (m == a || member.state != AgentState::normal || member.anpi_registered) continue;
        if (dist2(member.pos, driver.pos) < 400.0f) list.push_back(m);
      }
    }
    std::sort(list.begin(), list.end());
    for (const std::uint32_t m : list) sim.agents[m].anpi_registered = true;
    merge_sorted(sim.anpi_carry[a], list);
  }
}

void contacts_step(Sim& sim) {
  const ProximityGrids& grids = sim.comms_scratch.grids;
  carnav_notices(sim, grids);
  advance_msg_floor(sim);
  passers_by(sim, grids);
  talks_step(sim, grids);
  mesh_contacts(sim, grids);
}

}  // namespace velka
