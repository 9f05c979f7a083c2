#pragma once
#include <utility>
#include <vector>

namespace velka {

/// A piecewise-linear function of hours since the disaster, given as (hour, value)
/// points in ascending hour. Clamped at both ends; two points at one hour make a step.
struct Curve {
  std::vector<std::pair<double, double>> points;

  /// The value at `t_min` minutes since the disaster (converted to hours inside).
  double at(double t_min) const;

  bool operator==(const Curve&) const = default;
};

}  // namespace velka
