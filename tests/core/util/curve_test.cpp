/*
 * Checks Curve::at, which takes minutes, turns them into hours and interpolates linearly between
 * (hour, value) points, holding the first value before the curve and the last after it.
 */
#include "util/curve.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace velka {
namespace {

TEST(Curve, EvaluatesPiecewiseLinearlyAndClampsAtBothEnds) {
  const Curve empty{};
  const Curve one{{{48, 0.3}}};
  const Curve ramp{{{1, 10}, {2, 20}}};
  const Curve step{{{0, 0.5}, {3, 0.85}, {3.1, 1.0}}};
  const Curve repeated{{{0, 0}, {5, 1}, {5, 2}, {10, 3}}};
  struct Case {
    const Curve* curve;
    double t_min;
    double want;
  } cases[] = {
      {&empty, 0, 0.0},        {&empty, 1e6, 0.0},     {&one, 0, 0.3},        {&one, 10000, 0.3},
      {&ramp, 0, 10},          {&ramp, 60, 10},        {&ramp, 90, 15},       {&ramp, 180, 20},
      {&ramp, 1e9, 20},        {&step, 90, 0.675},     {&step, 180, 0.85},    {&step, 183, 0.925},
      {&step, 600, 1.0},       {&repeated, 300, 1.0},  // the earlier point of a step holds at its hour
      {&repeated, 301, 2.0 + 1.0 / 300.0},
  };
  // Minute 183 is hour 3.05, halfway from (3, 0.85) to (3.1, 1.0), which gives 0.925.
  for (const auto& c : cases) {
    EXPECT_NEAR(c.curve->at(c.t_min), c.want, 1e-12) << "at minute " << c.t_min;
  }
}

TEST(Curve, NotANumberYieldsTheLastValue) {
  const Curve ramp{{{1, 10}, {2, 20}}};
  EXPECT_EQ(ramp.at(std::numeric_limits<double>::quiet_NaN()), 20);
}

TEST(Curve, UnsortedPointsFollowTheScanRule) {
  // Nothing sorts the points: the first later point at or above h decides.
  const Curve backwards{{{0, 0}, {10, 10}, {5, 100}}};
  // At hour 6 the scan stops at (10, 10) and interpolates from (0, 0), giving 6; at hour 11 no
  // point qualifies, so the last value, 100, is returned.
  EXPECT_NEAR(backwards.at(6 * 60), 6, 1e-12);
  EXPECT_EQ(backwards.at(11 * 60), 100);
}

}  // namespace
}  // namespace velka
