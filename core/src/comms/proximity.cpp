#include "comms/proximity.hpp"

#include <algorithm>
#include <bit>

#include "sim/sim.hpp"

namespace velka {

namespace {

std::size_t slot_hash(Cell c) { return CellHash{}(c); }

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

std::uint32_t ProximityGrids::find(Cell c) const {
  if (slot_key_.empty()) return kNoCell;
  for (std::size_t s = slot_hash(c) & mask_;; s = (s + 1) & mask_) {
    if (slot_stamp_[s] != stamp_) return kNoCell;
    if (slot_key_[s] == c) return slot_cell_[s];
  }
}

std::uint32_t ProximityGrids::find_or_add(Cell c) {
  for (std::size_t s = slot_hash(c) & mask_;; s = (s + 1) & mask_) {
    if (slot_stamp_[s] != stamp_) {
      slot_stamp_[s] = stamp_;
      slot_key_[s] = c;
      slot_cell_[s] = static_cast<std::uint32_t>(people_count_.size());
      people_count_.push_back(0);
      node_count_.push_back(0);
      return slot_cell_[s];
    }
    if (slot_key_[s] == c) return slot_cell_[s];
  }
}

void ProximityGrids::rebuild(const Sim& sim) {
  cell_m_ = static_cast<float>(std::max(sim.params.mesh_range_m, 10.0));
  const std::size_t n = sim.agents.size();

  // At most one cell per person: a table of twice that never fills up.
  const std::size_t want = std::bit_ceil(std::max<std::size_t>(2 * n, 16));
  if (slot_key_.size() < want) {
    slot_key_.assign(want, Cell{});
    slot_cell_.assign(want, 0);
    slot_stamp_.assign(want, 0);
    stamp_ = 0;
  }
  mask_ = slot_key_.size() - 1;
  if (++stamp_ == 0) {  // wrapped after four billion ticks: forget every old stamp
    std::fill(slot_stamp_.begin(), slot_stamp_.end(), 0);
    stamp_ = 1;
  }

  people_count_.clear();
  node_count_.clear();
  cell_of_agent_.assign(n, kNoCell);
  node_of_.assign(n, MeshNode::none);
  node_list_.clear();

  // Neighbours in the agent table mostly share a cell (households, sites), so
  // the previous cell is tried before the table.
  Cell last{};
  std::uint32_t last_cell = kNoCell;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Agent& a = sim.agents[i];
    if (a.state == AgentState::dead || a.exit != kNone16) continue;
    const Cell c = cell(a.pos);
    const std::uint32_t k = (last_cell != kNoCell && c == last) ? last_cell : find_or_add(c);
    last = c;
    last_cell = k;
    cell_of_agent_[i] = k;
    ++people_count_[k];
    const MeshNode m = mesh_node_of(sim, i);
    node_of_[i] = m;
    if (m != MeshNode::none) {
      ++node_count_[k];
      node_list_.push_back(i);
    }
  }

  const std::size_t cells = people_count_.size();
  people_start_.resize(cells);
  node_start_.resize(cells);
  std::uint32_t p = 0, q = 0;
  for (std::size_t k = 0; k < cells; ++k) {
    people_start_[k] = p;
    node_start_[k] = q;
    p += people_count_[k];
    q += node_count_[k];
  }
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
  const std::uint32_t k = find(c);
  if (k == kNoCell) return {};
  return {people_.data() + people_start_[k], people_count_[k]};
}

std::span<const std::uint32_t> ProximityGrids::nodes_in(Cell c) const {
  const std::uint32_t k = find(c);
  if (k == kNoCell) return {};
  return {nodes_.data() + node_start_[k], node_count_[k]};
}

}  // namespace velka
