/*
 * Checks that cell_coord divides by the cell size and floors towards minus infinity, clamps huge
 * values and infinity to the int32 limits and maps NaN to 0. It also checks that cell_of applies
 * this to each axis.
 */
#include "model/grid.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velka {
namespace {

TEST(CellCoord, FloorsTowardsMinusInfinityAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    float v;
    std::int32_t cell;
  };
  const Case cases[] = {
      {0.0f, 0},     {1999.9f, 0},   {2000.0f, 1},  {-0.5f, -1},        {-2000.0f, -1},
      {-2000.5f, -2}, {1e20f, kMax}, {-1e20f, kMin}, {std::nanf(""), 0}, {INFINITY, kMax},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_coord(c.v, 2000), c.cell) << c.v;
  // 4500 / 2000 = 2.25 floors to 2, and -1 / 2000 = -0.0005 floors to -1.
  EXPECT_EQ(cell_of({-1.0f, 4500.0f}, 2000), (Cell{-1, 2}));
}

}  // namespace
}  // namespace velka
