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
  if (const Plan* p = std::get_if<Plan>(&sim.plan[agent])) return p->speed >= 200.0f;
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
  slots_[s] = {c, stamp_, dense};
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

std::uint32_t ProximityGrids::find_or_add(Cell c) {
  const std::uint32_t known = find(c, slot_hash(c));
  if (known != kNoCell) return known;
  const auto dense = static_cast<std::uint32_t>(cell_key_.size());
  cell_key_.push_back(c);
  people_count_.push_back(0);
  node_count_.push_back(0);
  if (2 * cell_key_.size() > slots_.size()) {
    // Half full: double the table and place every cell again.
    reset_slots(2 * slots_.size());
    for (std::uint32_t k = 0; k < cell_key_.size(); ++k) place(cell_key_[k], k);
  } else {
    place(c, dense);
  }
  return dense;
}

void ProximityGrids::forget_cells() {
  const std::size_t want = std::bit_ceil(std::max<std::size_t>(4 * occupied_, 1024));
  if (slots_.size() < want || ++stamp_ == 0) reset_slots(std::max(want, slots_.size()));
  cell_key_.clear();
  last_cell_.clear();
}

void ProximityGrids::rebuild(const Sim& sim) {
  const auto size = static_cast<float>(std::max(sim.params.mesh_range_m, 10.0));
  // Cells that nobody stands in any more pile up as people travel; once they
  // outnumber the occupied ones the table starts afresh.
  // The device map is cleared where last tick's devices marked it: in small
  // worlds far less than the whole map.
  if (node_bits_.empty() || 4 * node_list_.size() >= node_bits_.size()) {
    node_bits_.assign(std::size_t{1} << (kNodeBitsLog - 6), 0);
  } else {
    for (const std::uint32_t i : node_list_) node_bits_[node_bucket(slot_hash(cell_key_[cell_of_agent_[i]])) / 64] = 0;
  }
  if (size != cell_m_ || slots_.empty() || cell_key_.size() > 2 * static_cast<std::size_t>(occupied_) + 256) {
    cell_m_ = size;
    forget_cells();
  }
  const std::size_t n = sim.agents.size();

  people_count_.assign(cell_key_.size(), 0);
  node_count_.assign(cell_key_.size(), 0);
  cell_of_agent_.assign(n, kNoCell);
  last_cell_.resize(n, kNoCell);
  node_of_.assign(n, MeshNode::none);
  node_list_.clear();
  standing_.clear();

  // Most people stand in the cell they stood in last tick; of the others,
  // neighbours in the agent table mostly share a cell (households, sites),
  // so the previous person's cell is tried before the table.
  Cell last{};
  std::uint32_t last_k = kNoCell;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Agent& a = sim.agents[i];
    if (a.state == AgentState::dead || a.exit != kNone16) continue;
    const Cell c = cell(a.pos);
    std::uint32_t k = last_cell_[i];
    if (k == kNoCell || !(cell_key_[k] == c)) k = (last_k != kNoCell && c == last) ? last_k : find_or_add(c);
    last = c;
    last_k = k;
    last_cell_[i] = k;
    cell_of_agent_[i] = k;
    ++people_count_[k];
    if (a.state == AgentState::normal) standing_.push_back(i);
    const MeshNode m = mesh_node_of(sim, i);
    node_of_[i] = m;
    if (m != MeshNode::none) {
      const std::size_t b = node_bucket(slot_hash(c));
      node_bits_[b / 64] |= std::uint64_t{1} << (b % 64);
      ++node_count_[k];
      node_list_.push_back(i);
    }
  }

  const std::size_t cells = people_count_.size();
  people_start_.resize(cells);
  node_start_.resize(cells);
  std::uint32_t p = 0, q = 0, occupied = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    people_start_[k] = p;
    node_start_[k] = q;
    p += people_count_[k];
    q += node_count_[k];
    occupied += people_count_[k] > 0 ? 1u : 0u;
  }
  occupied_ = occupied;
  people_.resize(p);
  nodes_.resize(q);

  // Filled in person order, so each cell's list comes out ascending; the
  // starts are walked forward and then set back.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t k = cell_of_agent_[i];
    if (k == kNoCell) continue;
    people_[people_start_[k]++] = i;
    if (node_of_[i] != MeshNode::none) nodes_[node_start_[k]++] = i;
  }
  for (std::size_t k = 0; k < cells; ++k) {
    people_start_[k] -= people_count_[k];
    node_start_[k] -= node_count_[k];
  }
}

std::span<const std::uint32_t> ProximityGrids::people_in(Cell c) const {
  const std::uint32_t k = find(c, slot_hash(c));
  if (k == kNoCell) return {};
  return {people_.data() + people_start_[k], people_count_[k]};
}

std::span<const std::uint32_t> ProximityGrids::people_with(std::uint32_t agent) const {
  const std::uint32_t k = agent < cell_of_agent_.size() ? cell_of_agent_[agent] : kNoCell;
  if (k == kNoCell) return {};
  return {people_.data() + people_start_[k], people_count_[k]};
}

std::span<const std::uint32_t> ProximityGrids::nodes_in(Cell c) const {
  const std::size_t hash = slot_hash(c);
  if (!may_hold_nodes(hash)) return {};
  const std::uint32_t k = find(c, hash);
  if (k == kNoCell) return {};
  return {nodes_.data() + node_start_[k], node_count_[k]};
}

}  // namespace velka
