#include <gtest/gtest.h>

#include <cmath>

#include "sweep/sensitivity.hpp"

namespace velka {
namespace {

using Inputs = std::vector<std::vector<double>>;

// Five runs whose ranks are x1 = 1..5, x2 = 2 1 4 3 5 and y = 1 3 2 5 4, given
// on other scales so that only ranks can match. Spearman's correlations are
// r12 = 0.8, r1y = 0.8, r2y = 0.3, and the partial correlations by hand:
//   x1: (0.8 - 0.8 × 0.3) / √((1 - 0.64)(1 - 0.09)) = 0.56 / √0.3276 = 0.978399…
//   x2: (0.3 - 0.8 × 0.8) / √((1 - 0.64)(1 - 0.64)) = -0.34 / 0.36  = -0.944444…
const Inputs kX = {{10, 0.2}, {20, 0.1}, {30, 0.4}, {40, 0.3}, {50, 0.5}};
const std::vector<double> kY = {1, 9, 4, 100, 50};

TEST(Prcc, EqualsThePartialRankCorrelationsByHand) {
  EXPECT_NEAR(prcc(kX, kY, 0), 0.56 / std::sqrt(0.3276), 1e-12);
  EXPECT_NEAR(prcc(kX, kY, 1), -0.34 / 0.36, 1e-12);
}

TEST(Prcc, MonotoneEffectsAndTheUndefined) {
  // y rises with x0 and falls with x1 through monotone curves; x2 is unrelated.
  Inputs x;
  std::vector<double> y_up, y_down;
  for (int i = 0; i < 12; ++i) {
    const double a = i * 0.1, b = ((i * 7) % 12) * 3.0, c = ((i * 5) % 12);
    x.push_back({a, b, c});
    y_up.push_back(std::exp(a));
    y_down.push_back(-b * b);
  }
  EXPECT_NEAR(prcc(x, y_up, 0), 1, 1e-12);
  EXPECT_NEAR(prcc(x, y_down, 1), -1, 1e-12);

  struct Case {
    const char* name;
    Inputs x;
    std::vector<double> y;
    std::size_t j;
  };
  const std::vector<Case> undefined = {
      {"y never changes", kX, {3, 3, 3, 3, 3}, 0},
      {"x never changes", {{1, 1}, {1, 2}, {1, 3}, {1, 4}}, {1, 2, 4, 3}, 0},
      {"two runs", {{1}, {2}}, {1, 2}, 0},
      {"no freedom left", {{1, 2}, {2, 1}, {3, 3}}, {1, 2, 3}, 0},
  };
  for (const Case& c : undefined) EXPECT_TRUE(std::isnan(prcc(c.x, c.y, c.j))) << c.name;
  // A column that never changes is no other input: the rest is plain Spearman.
  EXPECT_NEAR(prcc({{1, 7}, {2, 7}, {3, 7}, {4, 7}}, {1, 2, 4, 3}, 0), 0.8, 1e-12);
  // Ties share their mean rank: x = 1 1 2 2 against y = 1 2 3 4 gives Spearman 2/√5.
  EXPECT_NEAR(prcc({{1}, {1}, {2}, {2}}, {1, 2, 3, 4}, 0), 2 / std::sqrt(5.0), 1e-12);
}

TEST(Sensitivity, OneRowPerIndicatorOverTheRunsWhereItIsDefined) {
  // Five points of one run each: trapped_dead follows y, the median exists in four runs only.
  std::vector<SweepPoint> points(5);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].point = {{"mesh_range_m", kX[i][0]}, {"ios_share", kX[i][1]}};
    Summary s;
    s.trapped_dead = static_cast<std::uint32_t>(kY[i]);
    if (i != 2) s.trapped_to_hq.median_h = static_cast<float>(i);
    points[i].runs.push_back(s);
  }
  const Sensitivity s = sensitivity(points);
  EXPECT_EQ(s.keys, (std::vector<std::string>{"mesh_range_m", "ios_share"}));
  ASSERT_EQ(s.rows.size(), 22u);
  EXPECT_EQ(s.rows[0].indicator, "trapped_dead");
  EXPECT_EQ(s.rows[0].runs, 5u);
  EXPECT_NEAR(s.rows[0].prcc[0], 0.56 / std::sqrt(0.3276), 1e-12);
  EXPECT_NEAR(s.rows[0].prcc[1], -0.34 / 0.36, 1e-12);
  EXPECT_EQ(s.rows[2].indicator, "trapped_to_hq_median_h");
  EXPECT_EQ(s.rows[2].runs, 4u);
  EXPECT_EQ(s.rows[4].indicator, "needs_to_ops_median_h");
  EXPECT_EQ(s.rows[4].runs, 0u);
  EXPECT_TRUE(std::isnan(s.rows[4].prcc[0]));
  // Levels of adoption are no design: nothing to correlate.
  EXPECT_TRUE(sensitivity(std::vector<SweepPoint>(2)).rows.empty());
}

}  // namespace
}  // namespace velka
