#include "sweep/stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>


namespace velka {

double student_t95(std::size_t df) {
  // Exact to nine decimals up to 30 degrees of freedom, where replicates usually are.
  static constexpr std::array<double, 30> kTable = {
      12.706204736, 4.302652730, 3.182446305, 2.776445105, 2.570581836, 2.446911851, 2.364624252, 2.306004135,
      2.262157163,  2.228138852, 2.200985160, 2.178812830, 2.160368656, 2.144786688, 2.131449546, 2.119905299,
      2.109815578,  2.100922040, 2.093024054, 2.085963447, 2.079613845, 2.073873068, 2.068657610, 2.063898562,
      2.059538553,  2.055529439, 2.051830516, 2.048407142, 2.045229642, 2.042272456};
  if (df >= 1 && df <= kTable.size()) return kTable[df - 1];
  // Beyond the table the Cornish-Fisher expansion around the normal quantile
  // is within 1e-8 of the exact value.
  const double z = 1.959963984540054;
  const double n = static_cast<double>(df);
  const double z2 = z * z;
  const double z3 = z2 * z, z5 = z3 * z2, z7 = z5 * z2, z9 = z7 * z2;
  return z + (z3 + z) / (4 * n) + (5 * z5 + 16 * z3 + 3 * z) / (96 * n * n) +
         (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * n * n * n) +
         (79 * z9 + 776 * z7 + 1482 * z5 - 1920 * z3 - 945 * z) / (92160 * n * n * n * n);
}

IndicatorStats indicator_stats(const std::vector<Summary>& runs) {
  IndicatorStats s;
  std::map<std::string, std::vector<double>> values;
  for (const Summary& run : runs)
    for (const auto& [name, value] : indicators(run))
      if (!std::isnan(value)) values[name].push_back(value);
  for (const auto& [name, xs] : values) {
    // Summed in run order, so that a mean repeats bit for bit wherever the runs were made.
    double sum = 0;
    for (double x : xs) sum += x;
    const double n = static_cast<double>(xs.size());
    const double mean = sum / n;
    s.mean[name] = mean;
    s.min[name] = *std::ranges::min_element(xs);
    s.max[name] = *std::ranges::max_element(xs);
    if (xs.size() < 2) continue;
    double squares = 0;
    for (double x : xs) squares += (x - mean) * (x - mean);
    const double sd = std::sqrt(squares / (n - 1));
    const double half = student_t95(xs.size() - 1) * sd / std::sqrt(n);
    s.sd[name] = sd;
    s.ci95_lo[name] = mean - half;
    s.ci95_hi[name] = mean + half;
  }
  return s;
}

}  // namespace velka
