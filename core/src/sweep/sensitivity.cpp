/*
 * Measures how strongly each varied parameter moves each indicator, as partial rank correlation
 * coefficients. `sensitivity` flattens the points into runs and, for each indicator, keeps the
 * runs where it is not NaN. `prcc` then ranks the chosen column and the indicator, removes by
 * least squares what the ranks of the other varying columns explain, and correlates what is left.
 * Each step returns NaN, or an empty residual that becomes NaN, where the coefficient is
 * undefined, and that NaN is stored in the row.
 */
#include "sweep/sensitivity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace velka {
namespace {

// Marks every undefined coefficient in the result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ranks from 1, ties sharing the mean of the ranks they span.
std::vector<double> ranks(const std::vector<double>& v) {
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices, not values, so that equal values end up side by side and can be grouped below.
  std::ranges::stable_sort(order, [&](std::size_t a, std::size_t b) { return v[a] < v[b]; });
  std::vector<double> r(v.size());
  for (std::size_t i = 0; i < order.size();) {
    std::size_t end = i;
    while (end < order.size() && v[order[end]] == v[order[i]]) ++end;
    // Positions i to end - 1 hold equal values. For {5, 3, 5, 8} the sorted positions are 1, 0, 2,
    // 3; the two 5s span ranks 2 and 3 and each gets 2.5, while 3 gets 1 and 8 gets 4.
    const double mean_rank = (static_cast<double>(i + 1) + static_cast<double>(end)) / 2;
    for (std::size_t k = i; k < end; ++k) r[order[k]] = mean_rank;
    i = end;
  }
  return r;
}

// Reads `front()`, so `v` must not be empty; `prcc` only calls it with at least three values.
bool varies(const std::vector<double>& v) {
  return std::ranges::any_of(v, [&](double x) { return x != v.front(); });
}

// The residual of `v` after least squares on an intercept and `others`.
std::vector<double> residual(const std::vector<double>& v, const std::vector<std::vector<double>>& others) {
  const std::size_t n = v.size();
  const std::size_t m = others.size() + 1;
  // Column 0 is the intercept, a column of ones; the others follow in the order given.
  auto column = [&](std::size_t c, std::size_t i) { return c == 0 ? 1.0 : others[c - 1][i]; };
  // Normal equations [ZᵀZ | Zᵀv], solved by Gauss-Jordan elimination with partial pivoting.
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0));
  for (std::size_t r = 0; r < m; ++r) {
    for (std::size_t c = 0; c < m; ++c)
      for (std::size_t i = 0; i < n; ++i) a[r][c] += column(r, i) * column(c, i);
    for (std::size_t i = 0; i < n; ++i) a[r][m] += column(r, i) * v[i];
  }
  std::vector<double> scale(m);
  // Each diagonal is saved before any row swap, so that the pivot test below is relative to that
  // column's own size.
  for (std::size_t c = 0; c < m; ++c) scale[c] = a[c][c];
  for (std::size_t c = 0; c < m; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < m; ++r)
      if (std::abs(a[r][c]) > std::abs(a[pivot][c])) pivot = r;
    // Collinear ranks leave no pivot: the coefficient cannot be told apart.
    if (std::abs(a[pivot][c]) <= 1e-10 * scale[c]) return {};
    std::swap(a[c], a[pivot]);
    for (std::size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      // Clears column c in every other row, above and below the pivot. When the loop ends the
      // matrix is diagonal, and coefficient c is a[c][m] / a[c][c], as the fit below reads it.
      for (std::size_t k = c; k <= m; ++k) a[r][k] -= f * a[c][k];
    }
  }
  std::vector<double> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    double fit = 0;
    for (std::size_t c = 0; c < m; ++c) fit += a[c][m] / a[c][c] * column(c, i);
    out[i] = v[i] - fit;
  }
  return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
  const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
  double sab = 0, saa = 0, sbb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  // Residuals this small are rounding noise: nothing is left to correlate.
  const double scale = n * n * n;
  if (saa <= 1e-12 * scale || sbb <= 1e-12 * scale) return kNaN;
  // Clamped because rounding can push the ratio just past ±1.
  return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

}  // namespace

double prcc(const std::vector<std::vector<double>>& x, const std::vector<double>& y, std::size_t j) {
  const std::size_t n = y.size();
  // Fewer than three runs cannot separate an intercept and a slope with any freedom to spare.
  if (n < 3) return kNaN;
  auto column = [&](std::size_t c) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = x[i][c];
    return v;
  };
  const std::vector<double> xj = column(j);
  if (!varies(xj) || !varies(y)) return kNaN;
  std::vector<std::vector<double>> others;
  // `x` has one row per entry of `y`, so with n at least 3 `front()` exists.
  for (std::size_t c = 0; c < x.front().size(); ++c) {
    if (c == j) continue;
    std::vector<double> v = column(c);
    // A constant column is dropped, because together with the intercept it would leave no pivot in
    // the normal equations.
    if (varies(v)) others.push_back(ranks(v));
  }
  // At least one degree of freedom beyond the intercept and the other columns.
  if (n < others.size() + 3) return kNaN;
  const std::vector<double> rx = residual(ranks(xj), others);
  const std::vector<double> ry = residual(ranks(y), others);
  if (rx.empty() || ry.empty()) return kNaN;
  return correlation(rx, ry);
}

Sensitivity sensitivity(const std::vector<SweepPoint>& points) {
  Sensitivity s;
  // An adoption-level sweep has no varied parameters, so its result has no keys and no rows.
  if (points.empty() || !points.front().point) return s;
  // The keys come from the first point; each point of a design carries the same keys in the same
  // order.
  for (const auto& [key, value] : *points.front().point) s.keys.push_back(key);

  // Every run with its point's values, and each run's indicators in their fixed order.
  std::vector<std::vector<double>> inputs;
  std::vector<std::vector<std::pair<std::string, double>>> outputs;
  for (const SweepPoint& p : points) {
    std::vector<double> values;
    for (const auto& [key, value] : *p.point) values.push_back(value);
    for (const Summary& run : p.runs) {
      inputs.push_back(values);
      // `indicators` gives a fixed order, so index `ind` names the same indicator in every run.
      outputs.push_back(indicators(run));
    }
  }
  const std::size_t count = outputs.empty() ? 0 : outputs.front().size();
  for (std::size_t ind = 0; ind < count; ++ind) {
    SensitivityRow row;
    row.indicator = outputs.front()[ind].first;
    std::vector<std::vector<double>> x;
    std::vector<double> y;
    for (std::size_t r = 0; r < outputs.size(); ++r) {
      const double v = outputs[r][ind].second;
      // A run where this indicator is NaN is left out of this row only, so `runs` can differ from
      // row to row.
      if (std::isnan(v)) continue;
      x.push_back(inputs[r]);
      y.push_back(v);
    }
    row.runs = y.size();
    for (std::size_t j = 0; j < s.keys.size(); ++j) row.prcc.push_back(y.empty() ? kNaN : prcc(x, y, j));
    s.rows.push_back(std::move(row));
  }
  return s;
}

}  // namespace velka
