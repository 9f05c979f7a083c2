#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "model/grid.hpp"
#include "util/vec2.hpp"

namespace velka {

struct Sim;

/// What a person's device is to the mesh in this tick.
enum class MeshNode : std::uint8_t {
  none,
  phone,  ///< a charged phone running the app
  car,    ///< an active navigation unit; counts as a car even when its owner also has an app phone
};

/// Who stands near whom in this tick: the people alive and in the area, and
/// among them the mesh devices, listed by square cell of `cell_m()` metres with
/// ascending person ids within each cell. The lists are kept from tick to tick
/// and mended for the few whose cell, presence or device changed: most people
/// stand still for hours, so a tick's work grows with those who move.
struct ProximityGrids {
 public:
  /// Brings the lists up to date with `sim`; cells are max(`mesh_range_m`, 10) metres.
  void rebuild(const Sim& sim);
  /// The same in three parts, for a pass over everyone that does other work
  /// on the way: `begin`, then `visit` for every person in ascending order
  /// (after whatever else changes his record in that pass), then `finish`.
  void begin(const Sim& sim);
  void visit(const Sim& sim, std::uint32_t agent);
  void finish();

  float cell_m() const { return cell_m_; }
  Cell cell(Vec2 p) const { return cell_of(p, cell_m_); }

  /// The people listed in cell `c` (alive, in the area), ascending; empty when none.
  std::span<const std::uint32_t> people_in(Cell c) const;
  /// The people listed in the cell that contains `p`.
  std::span<const std::uint32_t> people_at(Vec2 p) const { return people_in(cell(p)); }
  /// The people listed in the cell of listed person `agent`, the person among
  /// them; empty when the person is not listed. Needs no lookup by position.
  std::span<const std::uint32_t> people_with(std::uint32_t agent) const;

  /// The listed people in good health (neither trapped nor dead), ascending:
  /// those who may talk, so that a pass over them needs no look at the rest.
  std::span<const std::uint32_t> standing() const { return standing_; }

  /// The mesh devices in cell `c`, ascending; empty when none.
  std::span<const std::uint32_t> nodes_in(Cell c) const;
  /// Every mesh device of the tick, ascending.
  std::span<const std::uint32_t> nodes() const { return node_list_; }
  /// Where listed person `agent` stood when the lists were last brought up to
  /// date: a dense array, so that a look at a neighbour's place does not pull
  /// in his whole record.
  Vec2 where(std::uint32_t agent) const { return spot_of_[agent].pos; }
  /// Whether listed person `agent` was indoors then, and in good health
  /// (neither trapped nor dead), kept beside his place.
  bool indoors(std::uint32_t agent) const { return spot_of_[agent].indoors; }
  bool standing(std::uint32_t agent) const { return spot_of_[agent].standing; }
  /// What the person's device is this tick (`none` for the dead and those who left).
  MeshNode node(std::uint32_t agent) const { return agent < node_of_.size() ? node_of_[agent] : MeshNode::none; }

 private:
  // Where one cell's ascending list lies in its pool, and room it has there.
  struct Region {
    std::uint32_t at = 0, n = 0, cap = 0;
  };
  // The lists of every cell side by side in one array, in the order the cells
  // were first met, so that the lists of people who live close together lie
  // close together too. A list that outgrows its room moves to the end; the
  // holes it leaves are squeezed out once they make up half the array.
  struct ListPool {
    std::vector<std::uint32_t> data, spare;
    std::size_t held = 0;  // room given to lists
    std::span<const std::uint32_t> view(Region r) const { return {data.data() + r.at, r.n}; }
    void join(Region& r, std::uint32_t agent);
    void leave(Region& r, std::uint32_t agent);
    bool sparse() const { return data.size() > 2 * held + 4096; }
  };
  // One cell that has held people since the table last started afresh.
  struct CellLists {
    Cell key;
    Region people;
    Region nodes;  // a subset of `people`
    std::uint32_t slot = 0;  // where the cell sits in the table
  };

  void compact(ListPool& pool, Region CellLists::*which);
  std::uint32_t find(Cell c, std::size_t hash) const;  // dense cell index, or kNoCell
  bool may_hold_nodes(std::size_t hash) const;
  void mark_nodes(Cell c);
  std::uint32_t find_or_add(Cell c);
  void place(Cell c, std::uint32_t dense);
  void reset_slots(std::size_t size);
  void forget_cells();
  void move(std::uint32_t agent, std::uint32_t from, std::uint32_t to, MeshNode was, MeshNode now);

  static constexpr std::uint32_t kNoCell = 0xFFFFFFFFu;

  // One slot of the open-addressing table of occupied cells: key, generation,
  // dense index and where the cell's devices lie in their pool side by side,
  // so a probe reads one cache line and a mesh lookup needs nothing more. A
  // slot is in use when its stamp equals the current generation, so it never
  // has to be cleared.
  struct Slot {
    Cell key;
    std::uint32_t stamp = 0;
    std::uint32_t cell = 0;
    std::uint32_t nodes_at = 0, nodes_n = 0;  // a copy of the cell's `nodes` region
  };
  void copy_nodes_to_slot(std::uint32_t dense);

  float cell_m_ = 10;
  // Sized to the occupied cells rather than to the people, who crowd into far
  // fewer cells: a table that fits the cache; it doubles when half full.
  std::vector<Slot> slots_;
  std::uint32_t stamp_ = 0;
  std::uint64_t mask_ = 0;
  // Per dense cell; entries past `cells_` are spare lists kept for their storage.
  std::vector<CellLists> cells_of_;
  std::uint32_t cells_ = 0;
  ListPool people_, nodes_;
  bool packed_ = true;  // false when the table started afresh this tick
  std::uint32_t occupied_ = 0;                 // cells holding people now
  std::vector<std::uint32_t> cell_of_agent_;   // dense cell of each listed person, else kNoCell
  // Where each listed person stood when his cell was worked out, whether
  // indoors and whether in good health: what a neighbour's look at him needs,
  // in 12 bytes.
  struct Spot {
    Vec2 pos;
    bool indoors = true;
    bool standing = false;
  };
  std::vector<Spot> spot_of_;
  std::vector<std::uint32_t> node_list_;       // every device, ascending
  std::vector<std::uint32_t> standing_;        // listed people in good health, ascending
  // One bit per hash bucket of the cells that have held devices. Most cells a
  // device looks into around itself hold none; this small map says so from
  // the cache instead of a probe of the large table. A bit stays set when its
  // cell empties (the cell's own list then answers) until the table starts afresh.
  std::vector<std::uint64_t> node_bits_;
  std::vector<MeshNode> node_of_;
  // The cell of the last person whose cell was worked out in this pass:
  // neighbours in the agent table mostly share one.
  Cell last_{};
  std::uint32_t last_k_ = kNoCell;
};

/// The person's mesh device in this tick, from its phone, car unit, movement and state.
MeshNode mesh_node_of(const Sim& sim, std::uint32_t agent);

/// A navigation unit that is running: driving at 200 m per minute or more, or
/// idling for a responder vehicle or a household that stays in its car.
bool carnav_active(const Sim& sim, std::uint32_t agent);

}  // namespace velka
