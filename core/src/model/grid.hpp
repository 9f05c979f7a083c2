#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include "util/vec2.hpp"

namespace velka {

/// The key of a square cell of a spatial grid.
struct Cell {
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const Cell&) const = default;
};

struct CellHash {
  std::size_t operator()(Cell c) const {
    std::uint64_t z = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.x)) << 32) |
                      static_cast<std::uint32_t>(c.y);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>(z ^ (z >> 31));
  }
};

/// Cell → the ids listed in it, ascending within each cell. Only looked up by
/// key, never iterated, so the map's own order cannot reach the results.
using CellGrid = std::unordered_map<Cell, std::vector<std::uint32_t>, CellHash>;

/// floor(v / size) as i32; NaN gives 0 and values beyond the range saturate.
inline std::int32_t cell_coord(float v, float size) {
  const float f = std::floor(v / size);
  if (std::isnan(f)) return 0;
  if (f >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (f <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(f);
}

/// The cell of `p` in a grid of `size`-metre cells.
inline Cell cell_of(Vec2 p, float size) { return {cell_coord(p.x, size), cell_coord(p.y, size)}; }

}  // namespace velka
