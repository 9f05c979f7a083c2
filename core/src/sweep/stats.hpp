#pragma once
// Summary statistics of an indicator over the replicate runs of one point.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "metrics/summary.hpp"

namespace velka {

/// Each statistic maps indicator name to value, names in byte order. An
/// indicator is in `mean`, `min` and `max` when at least one run defines it, and
/// in `sd`, `ci95_lo` and `ci95_hi` when at least two do.
struct IndicatorStats {
  std::map<std::string, double> mean;
  std::map<std::string, double> sd;       ///< sample standard deviation (n - 1)
  std::map<std::string, double> ci95_lo;  ///< mean - t × sd / √n, Student t with n - 1 degrees of freedom
  std::map<std::string, double> ci95_hi;
  std::map<std::string, double> min;
  std::map<std::string, double> max;
};

/// The statistics of every indicator over the runs where it is defined (not NaN).
IndicatorStats indicator_stats(const std::vector<Summary>& runs);

/// The two-sided 95 % quantile of Student's t with `df` degrees of freedom
/// (the 0.975 point); `df` must be at least 1.
double student_t95(std::size_t df);

}  // namespace velka
