/*
 * Turns delays in minutes into a Latency: reached counts the values, and median and p90 are sorted
 * values at rounded ranks, in hours; five values use indices 2 and 4.
 */
#include <algorithm>
#include <cmath>

#include "metrics/summary.hpp"

namespace velka {

Latency latency(std::vector<float> values_min, std::uint32_t count) {
  Latency l;
  l.count = count;
  l.reached = static_cast<std::uint32_t>(values_min.size());
  if (values_min.empty()) return l;
  std::sort(values_min.begin(), values_min.end());
  const double last = static_cast<double>(values_min.size() - 1);
  const auto at = [&](double q) { return values_min[static_cast<std::size_t>(std::round(q * last))] / 60.0f; };
  l.median_h = at(0.5);
  l.p90_h = at(0.9);
  return l;
}

}  // namespace velka
