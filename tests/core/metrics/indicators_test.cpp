/*
 * Checks the flat list of named values that indicators() builds from a Summary. It covers the
 * fixed order of the 22 names, how empty latencies and zero denominators come out, and how
 * medians, shares and plain fields carry over. value_of looks values up by name, so the value
 * tests do not depend on positions in the list.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "metrics/summary.hpp"

namespace velka {
namespace {

// Returns the first value whose name matches. A missing name records a non-fatal failure and
// returns 0, so the remaining expectations of the test still run.
double value_of(const std::vector<std::pair<std::string, double>>& list, const std::string& name) {
  for (const auto& [n, v] : list)
    if (n == name) return v;
  ADD_FAILURE() << "no indicator " << name;
  return 0;
}

TEST(Indicators, NamesInFixedOrder) {
  const auto list = indicators(Summary{});
  const std::vector<std::string> names = {"trapped_dead",
                                          "rescued_by_team",
                                          "trapped_to_hq_median_h",
                                          "trapped_reached_hq",
                                          "needs_to_ops_median_h",
                                          "road_cut_to_ops_median_h",
                                          "isolated_to_ops_median_h",
                                          "anpi_24h",
                                          "anpi_72h",
                                          "anpi_7d",
                                          "anpi_hq_24h",
                                          "anpi_hq_72h",
                                          "warned_at_arrival",
                                          "shortage_shelter_hours",
                                          "concentration_events",
                                          "fake_dispatches",
                                          "unknown_cut_hits",
                                          "isolated_unknown_events",
                                          "shelters_unknown_events",
                                          "mesh_exchanges",
                                          "nav_exchanges",
                                          "mesh_missed_share"};
  // ASSERT ends the test on a size mismatch, so the loop below never indexes past the end of list.
  ASSERT_EQ(list.size(), 22u);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(list[i].first, names[i]) << i;
}

TEST(Indicators, RunWithoutVictimsOrMeshHasNaNMediansAndZeroShares) {
  Summary s;
  // An empty latency with count 0 has no median; the indicator list carries it as NaN, while the
  // reached share over zero items comes out 0 rather than NaN.
  s.trapped_to_hq = latency({}, 0);
  const auto list = indicators(s);
  EXPECT_TRUE(std::isnan(value_of(list, "trapped_to_hq_median_h")));
  EXPECT_TRUE(std::isnan(value_of(list, "needs_to_ops_median_h")));
  EXPECT_EQ(value_of(list, "trapped_reached_hq"), 0.0);
  EXPECT_EQ(value_of(list, "mesh_missed_share"), 0.0);
  // With no exposed people the warned share is 1, not 0.
  EXPECT_EQ(value_of(list, "warned_at_arrival"), 1.0);
}

TEST(Indicators, SharesAndMediansFromTheSummary) {
  Summary s;
  // Sorted 60, 120, 180 gives median index round(0.5 * 2) = 1, so 120 minutes, 2 hours; three
  // reached of four gives 0.75.
  s.trapped_to_hq = latency({60, 120, 180}, 4);
  s.road_cut_to_ops = latency({30}, 1);
  // 1 / (3 + 1) = 0.25 fits a missed share taken over exchanges plus misses.
  s.mesh_exchanges = 3;
  s.mesh_missed = 1;
  s.anpi_72h = 0.5f;
  s.shortage_shelter_hours = 12.5;
  const auto list = indicators(s);
  EXPECT_EQ(value_of(list, "trapped_to_hq_median_h"), 2.0);
  EXPECT_EQ(value_of(list, "trapped_reached_hq"), 0.75);
  EXPECT_EQ(value_of(list, "road_cut_to_ops_median_h"), 0.5);
  EXPECT_EQ(value_of(list, "mesh_missed_share"), 0.25);
  EXPECT_EQ(value_of(list, "mesh_exchanges"), 3.0);
  EXPECT_EQ(value_of(list, "anpi_72h"), 0.5);
  EXPECT_EQ(value_of(list, "shortage_shelter_hours"), 12.5);
}

}  // namespace
}  // namespace velka
