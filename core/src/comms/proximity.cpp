#include "comms/proximity.hpp"

#include <algorithm>
#include <bit>

#include "sim/sim.hpp"

namespace velka {

namespace {

std::size_t slot_hash(Cell c) { return CellHash{}(c); }

// The device map has 2^20 buckets (128 KiB), picked by the hash's high bits
// while the table uses its low ones.
constexpr unsigned kNodeBitsLog = 20;
std::size_t node_bucket(std::size_t hash) { return hash >> (64 - kNodeBitsLog); }

}  // namespace

bool carnav_active(const Sim& sim, std::uint32_t agent) {
  const Agent& a = sim.agents[agent];
  if (!a.has_carnav || a.state != AgentState::normal || a.exit != kNone16) return false;
  if (const Plan* p = sim.plan.plan_of(agent)) return p->speed >= 200.0f;
  // Standing still, the unit runs only with the engine on: a responder vehicle,
  // or a household that has settled in its car away from any site.
  return a.role >= Role::rescue_team ||
         (a.evac_choice == EvacChoice::car && a.settled && a.site == kNone);
}

MeshNode mesh_node_of(const Sim& sim, std::uint32_t agent) {
  const Agent& a = sim.agents[agent];
  if (a.state == AgentState::dead || a.exit != kNone16) return MeshNode::none;
  if (carnav_active(sim, agent)) return MeshNode::car;
  if (a.has_app && a.has_phone && a.battery > 0) return MeshNode::phone;
  return MeshNode::none;
}

std::uint32_t ProximityGrids::find(Cell c, std::size_t hash) const {
  if (slots_.empty()) return kNoCell;
  for (std::size_t s = hash & mask_;; s = (s + 1) & mask_) {
    const Slot& slot = slots_[s];
    if (slot.stamp != stamp_) return kNoCell;
    if (slot.key == c) return slot.cell;
  }
}

void ProximityGrids::place(Cell c, std::uint32_t dense) {
  std::size_t s = slot_hash(c) & mask_;
  while (slots_[s].stamp == stamp_) s = (s + 1) & mask_;
  const Region& nodes = cells_of_[dense].nodes;
  slots_[s] = {c, stamp_, dense, nodes.at, nodes.n};
  cells_of_[dense].slot = static_cast<std::uint32_t>(s);
}

void ProximityGrids::copy_nodes_to_slot(std::uint32_t dense) {
  const CellLists& cell = cells_of_[dense];
  Slot& slot = slots_[cell.slot];
  slot.nodes_at = cell.nodes.at;
  slot.nodes_n = cell.nodes.n;
}

void ProximityGrids::reset_slots(std::size_t size) {
  slots_.assign(size, Slot{});
  mask_ = size - 1;
  stamp_ = 1;
}

bool ProximityGrids::may_hold_nodes(std::size_t hash) const {
  const std::size_t b = node_bucket(hash);
  return b / 64 < node_bits_.size() && ((node_bits_[b / 64] >> (b % 64)) & 1u);
}

void ProximityGrids::mark_nodes(Cell c) {
  const std::size_t b = node_bucket(slot_hash(c));
  node_bits_[b / 64] |= std::uint64_t{1} << (b % 64);
}

std::uint32_t ProximityGrids::find_or_add(Cell c) {
  const std::uint32_t known = find(c, slot_hash(c));
  if (known != kNoCell) return known;
  const std::uint32_t dense = cells_++;
  if (dense == cells_of_.size()) cells_of_.emplace_back();
  cells_of_[dense] = {c, {}, {}, 0};
  if (2 * std::size_t{cells_} > slots_.size()) {
    // Half full: double the table and place every cell again.
    reset_slots(2 * slots_.size());
    for (std::uint32_t k = 0; k < cells_; ++k) place(cells_of_[k].key, k);
  } else {
    place(c, dense);
  }
  return dense;
}

void ProximityGrids::forget_cells() {
  const std::size_t want = std::bit_ceil(std::max<std::size_t>(4 * std::size_t{occupied_}, 1024));
  if (slots_.size() < want || ++stamp_ == 0) reset_slots(std::max(want, slots_.size()));
  cells_ = 0;
  occupied_ = 0;
  people_.data.clear();
  people_.held = 0;
  nodes_.data.clear();
  nodes_.held = 0;
  packed_ = false;
  cell_of_agent_.assign(cell_of_agent_.size(), kNoCell);
  node_bits_.assign(std::size_t{1} << (kNodeBitsLog - 6), 0);
}

void ProximityGrids::ListPool::join(Region& r, std::uint32_t agent) {
  if (r.n == r.cap) {
    const std::uint32_t cap = std::max<std::uint32_t>(4, 2 * r.cap);
    const auto at = static_cast<std::uint32_t>(data.size());
    data.resize(data.size() + cap);
    std::copy_n(data.begin() + r.at, r.n, data.begin() + at);
    held += cap - r.cap;
    r.at = at;
    r.cap = cap;
  }
  // People are mostly met in ascending order, so the common case appends.
  const auto first = data.begin() + r.at;
  const auto end = first + r.n;
  const auto pos = std::lower_bound(first, end, agent);
  std::copy_backward(pos, end, end + 1);
  *pos = agent;
  ++r.n;
}

void ProximityGrids::ListPool::leave(Region& r, std::uint32_t agent) {
  const auto first = data.begin() + r.at;
  const auto end = first + r.n;
  const auto pos = std::lower_bound(first, end, agent);
  if (pos == end || *pos != agent) return;
  std::copy(pos + 1, end, pos);
  --r.n;
}

// Lays the lists out again in cell order, each with a little room to grow.
void ProximityGrids::compact(ListPool& pool, Region CellLists::*which) {
  pool.spare.clear();
  pool.held = 0;
  for (std::uint32_t k = 0; k < cells_; ++k) {
    Region& r = cells_of_[k].*which;
    const auto at = static_cast<std::uint32_t>(pool.spare.size());
    const std::uint32_t cap = r.n == 0 ? 0 : r.n + r.n / 4 + 1;
    pool.spare.insert(pool.spare.end(), pool.data.begin() + r.at, pool.data.begin() + r.at + r.n);
    pool.spare.resize(at + cap);
    r = {at, r.n, cap};
    pool.held += cap;
  }
  std::swap(pool.data, pool.spare);
}

// Takes the person out of the lists of cell `from` and puts him in those of
// `to` (either may be kNoCell), his device going from `was` to `now`.
void ProximityGrids::move(std::uint32_t agent, std::uint32_t from, std::uint32_t to, MeshNode was, MeshNode now) {
  if (from != kNoCell) {
    CellLists& old = cells_of_[from];
    if (from != to) {
      people_.leave(old.people, agent);
      if (old.people.n == 0) --occupied_;
    }
    if (was != MeshNode::none) {
      nodes_.leave(old.nodes, agent);
      copy_nodes_to_slot(from);
    }
  }
  if (to != kNoCell) {
    CellLists& next = cells_of_[to];
    if (from != to) {
      if (next.people.n == 0) ++occupied_;
      people_.join(next.people, agent);
    }
    if (now != MeshNode::none) {
      nodes_.join(next.nodes, agent);
      copy_nodes_to_slot(to);
      mark_nodes(next.key);
    }
  }
}

void ProximityGrids::rebuild(const Sim& sim) {
  begin(sim);
  const auto n = static_cast<std::uint32_t>(sim.agents.size());
  for (std::uint32_t i = 0; i < n; ++i) visit(sim, i);
  finish();
}

void ProximityGrids::begin(const Sim& sim) {
  const auto size = static_cast<float>(std::max(sim.params.mesh_range_m, 10.0));
  const std::size_t n = sim.agents.size();
  // Cells that nobody stands in any more pile up as people travel; once they
  // outnumber the occupied ones the table starts afresh, and so it does when
  // the cell size changes or the world has fewer people than were listed.
  if (size != cell_m_ || slots_.empty() || cells_ > 2 * std::size_t{occupied_} + 256 ||
      n < cell_of_agent_.size()) {
    cell_m_ = size;
    cell_of_agent_.resize(std::min(cell_of_agent_.size(), n));
    forget_cells();
  }
  cell_of_agent_.resize(n, kNoCell);
  spot_of_.resize(n);
  node_of_.resize(n, MeshNode::none);
  node_list_.clear();
  standing_.clear();
  last_ = Cell{};
  last_k_ = kNoCell;
}

// Most people stand where they stood last tick, in the cell they had: only
// the others have their cell worked out, and of them, neighbours in the
// agent table mostly share a cell (households, sites), so the previous such
// person's cell is tried before the table.
void ProximityGrids::visit(const Sim& sim, std::uint32_t i) {
  const Agent& a = sim.agents[i];
  const std::uint32_t was_k = cell_of_agent_[i];
  const MeshNode was = node_of_[i];
  if (a.state == AgentState::dead || a.exit != kNone16) {
    if (was_k != kNoCell) {
      move(i, was_k, kNoCell, was, MeshNode::none);
      cell_of_agent_[i] = kNoCell;
    }
    node_of_[i] = MeshNode::none;
    return;
  }
  Spot& spot = spot_of_[i];
  const bool standing = a.state == AgentState::normal;
  // Stored only when changed: most lines stay clean.
  if (spot.indoors != a.indoors || spot.standing != standing) {
    spot.indoors = a.indoors;
    spot.standing = standing;
  }
  std::uint32_t k = was_k;
  if (k == kNoCell || !(a.pos == spot.pos)) {
    const Cell c = cell(a.pos);
    spot.pos = a.pos;
    if (k == kNoCell || !(cells_of_[k].key == c)) k = (last_k_ != kNoCell && c == last_) ? last_k_ : find_or_add(c);
    last_ = c;
    last_k_ = k;
  }
  const MeshNode now = mesh_node_of(sim, i);
  if (k != was_k || (now == MeshNode::none) != (was == MeshNode::none)) move(i, was_k, k, was, now);
  cell_of_agent_[i] = k;
  node_of_[i] = now;
  if (standing) standing_.push_back(i);
  if (now != MeshNode::none) node_list_.push_back(i);
}

void ProximityGrids::finish() {
  if (!packed_ || people_.sparse()) compact(people_, &CellLists::people);
  if (!packed_ || nodes_.sparse()) {
    compact(nodes_, &CellLists::nodes);
    for (std::uint32_t k = 0; k < cells_; ++k) copy_nodes_to_slot(k);
  }
  packed_ = true;
}

std::span<const std::uint32_t> ProximityGrids::people_in(Cell c) const {
  const std::uint32_t k = find(c, slot_hash(c));
  if (k == kNoCell) return {};
  return people_.view(cells_of_[k].people);
}

std::span<const std::uint32_t> ProximityGrids::people_with(std::uint32_t agent) const {
  const std::uint32_t k = agent < cell_of_agent_.size() ? cell_of_agent_[agent] : kNoCell;
  if (k == kNoCell) return {};
  return people_.view(cells_of_[k].people);
}

std::span<const std::uint32_t> ProximityGrids::nodes_in(Cell c) const {
  const std::size_t hash = slot_hash(c);
  if (!may_hold_nodes(hash) || slots_.empty()) return {};
  for (std::size_t s = hash & mask_;; s = (s + 1) & mask_) {
    const Slot& slot = slots_[s];
    if (slot.stamp != stamp_) return {};
    if (slot.key == c) return {nodes_.data.data() + slot.nodes_at, slot.nodes_n};
  }
}

}  // namespace velka
