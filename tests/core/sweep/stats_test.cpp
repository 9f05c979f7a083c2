#include <gtest/gtest.h>

#include <cmath>

#include "sweep/stats.hpp"

namespace velka {
namespace {

TEST(StudentT95, MatchesPublishedQuantiles) {
  struct Case {
    std::size_t df;
    double t;
  };
  // Two-sided 95 % points of Student's t, from standard tables.
  for (const Case& c : std::vector<Case>{{1, 12.7062047},
                                         {2, 4.3026527},
                                         {4, 2.7764451},
                                         {9, 2.2621572},
                                         {29, 2.0452296},
                                         {30, 2.0422725},
                                         {31, 2.0395134},
                                         {60, 2.0002978},
                                         {120, 1.9799304},
                                         {100000, 1.9599877}}) {
    EXPECT_NEAR(student_t95(c.df), c.t, 2e-7) << "df " << c.df;
  }
}

// Runs whose indicators are known: trapped_dead 2, 4, 9; the trapped-to-HQ
// median only in the first two; rescued_by_team 5 everywhere.
std::vector<Summary> known_runs() {
  std::vector<Summary> runs(3);
  const std::uint32_t dead[] = {2, 4, 9};
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runs[i].trapped_dead = dead[i];
    runs[i].rescued_by_team = 5;
  }
  runs[0].trapped_to_hq.median_h = 1.5f;
  runs[1].trapped_to_hq.median_h = 3.5f;
  return runs;
}

TEST(IndicatorStats, EqualHandComputedValues) {
  const IndicatorStats s = indicator_stats(known_runs());
  // trapped_dead: mean 5, sd = √((9 + 1 + 16) / 2) = √13, half width = t(2) × √13 / √3.
  const double half3 = 4.302652730 * std::sqrt(13.0) / std::sqrt(3.0);
  EXPECT_DOUBLE_EQ(s.mean.at("trapped_dead"), 5);
  EXPECT_DOUBLE_EQ(s.sd.at("trapped_dead"), std::sqrt(13.0));
  EXPECT_NEAR(s.ci95_lo.at("trapped_dead"), 5 - half3, 1e-9);
  EXPECT_NEAR(s.ci95_hi.at("trapped_dead"), 5 + half3, 1e-9);
  EXPECT_NEAR(s.ci95_lo.at("trapped_dead"), -3.956686, 1e-6);
  EXPECT_EQ(s.min.at("trapped_dead"), 2);
  EXPECT_EQ(s.max.at("trapped_dead"), 9);
  // The median, defined in two runs only: mean 2.5, sd √2, half width t(1) × √2 / √2.
  EXPECT_DOUBLE_EQ(s.mean.at("trapped_to_hq_median_h"), 2.5);
  EXPECT_DOUBLE_EQ(s.sd.at("trapped_to_hq_median_h"), std::sqrt(2.0));
  EXPECT_NEAR(s.ci95_hi.at("trapped_to_hq_median_h"), 2.5 + 12.706204736, 1e-9);
  // No spread: the interval closes on the mean.
  EXPECT_EQ(s.sd.at("rescued_by_team"), 0);
  EXPECT_EQ(s.ci95_lo.at("rescued_by_team"), 5);
  EXPECT_EQ(s.ci95_hi.at("rescued_by_team"), 5);
}

TEST(IndicatorStats, OneRunHasNoSpreadAndUndefinedIndicatorsAreAbsent) {
  std::vector<Summary> one = known_runs();
  one.resize(1);
  const IndicatorStats s = indicator_stats(one);
  EXPECT_EQ(s.mean.at("trapped_dead"), 2);
  EXPECT_TRUE(s.sd.empty());
  EXPECT_TRUE(s.ci95_lo.empty());
  EXPECT_TRUE(s.ci95_hi.empty());
  // Needs-to-ops has no median in any run.
  EXPECT_FALSE(s.mean.contains("needs_to_ops_median_h"));
  EXPECT_FALSE(s.min.contains("needs_to_ops_median_h"));
  EXPECT_TRUE(indicator_stats({}).mean.empty());
}

}  // namespace
}  // namespace velka
