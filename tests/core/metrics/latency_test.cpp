#include <gtest/gtest.h>

#include "metrics/summary.hpp"

namespace velka {
namespace {

TEST(Latency, QuantilesPickRoundedIndicesOfSortedValues) {
  struct Case {
    const char* name;
    std::vector<float> minutes;
    std::uint32_t count;
    std::uint32_t reached;
    std::optional<float> median_h;
    std::optional<float> p90_h;
  };
  const std::vector<Case> cases = {
      {"nothing reached", {}, 4, 0, std::nullopt, std::nullopt},
      {"no items at all", {}, 0, 0, std::nullopt, std::nullopt},
      {"one value is both quantiles", {90}, 3, 1, 1.5f, 1.5f},
      // n = 2: median index round(0.5) = 1 (half away from zero), p90 index round(0.9) = 1.
      {"two values round up", {120, 60}, 2, 2, 2.0f, 2.0f},
      // n = 11, unsorted input: indices 5 and 9 of 0..600 step 60.
      {"eleven values", {600, 0, 540, 60, 480, 120, 420, 180, 360, 240, 300}, 20, 11, 5.0f, 9.0f},
      // n = 4: median index round(1.5) = 2, p90 index round(2.7) = 3.
      {"four values", {30, 90, 60, 120}, 4, 4, 1.5f, 2.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Latency l = latency(c.minutes, c.count);
    EXPECT_EQ(l.count, c.count);
    EXPECT_EQ(l.reached, c.reached);
    EXPECT_EQ(l.median_h, c.median_h);
    EXPECT_EQ(l.p90_h, c.p90_h);
  }
}

}  // namespace
}  // namespace velka
