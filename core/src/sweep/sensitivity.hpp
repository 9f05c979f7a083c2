#pragma once
// Which varied parameters move which indicators: partial rank correlation
// coefficients (PRCC) over every run of a design.
#include <cstddef>
#include <string>
#include <vector>

#include "sweep/sweep.hpp"

namespace velka {

/// One indicator's coefficients, one per varied parameter in the design's key
/// order; NaN where undefined (see `prcc`).
struct SensitivityRow {
  std::string indicator;
  std::size_t runs = 0;  ///< the runs where the indicator is defined, behind every coefficient of the row
  std::vector<double> prcc;
};

struct Sensitivity {
  std::vector<std::string> keys;     ///< the varied parameters
  std::vector<SensitivityRow> rows;  ///< in the indicators' fixed order
};

/// The PRCC of every varied parameter against every indicator, over the runs of
/// the points (each run with its point's values).
Sensitivity sensitivity(const std::vector<SweepPoint>& points);

/// The PRCC of column `j` of `x` (one row of inputs per run) against `y`: the
/// Pearson correlation of the residuals left by regressing the ranks of x_j and
/// of y on the ranks of the other columns. Ties share their mean rank. Columns
/// that never change are left out; NaN when x_j or y never changes, when the
/// other columns account for all of the ranks of x_j or of y, or when the runs
/// are too few to separate the columns.
double prcc(const std::vector<std::vector<double>>& x, const std::vector<double>& y, std::size_t j);

}  // namespace velka
