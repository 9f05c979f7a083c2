#include "util/curve.hpp"

namespace velka {

double Curve::at(double t_min) const {
  const auto n = points.size();
  if (n == 0) return 0.0;
  if (n == 1) return points[0].second;
  const double h = t_min / 60.0;
  if (points[0].first >= h) return points[0].second;
  // The first point at or after h wins, so a repeated hour is a step whose
  // earlier value holds at exactly that hour. NaN compares false throughout
  // and falls through to the last value.
  for (std::size_t i = 1; i < n; ++i) {
    const auto [h1, v1] = points[i];
    if (h <= h1) {
      const auto [h0, v0] = points[i - 1];
      if (h1 - h0 <= 0) return v1;
      return (h - h0) * (v1 - v0) / (h1 - h0) + v0;
    }
  }
  return points[n - 1].second;
}

}  // namespace velka
