#pragma once
// Experimental designs: which parameters a sweep varies and the points it runs,
// each point one value per varied parameter. A design is written out point by
// point, so that whoever runs it, here or on a cluster, runs the same points.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "spec/params.hpp"
#include "util/result.hpp"

namespace velka {

enum class DesignKind : std::uint8_t { factorial, lhs };
inline constexpr std::array<const char*, 2> kDesignKindNames = {"factorial", "lhs"};

struct SweepDesign {
  DesignKind kind = DesignKind::factorial;
  std::vector<std::string> keys;            ///< the varied parameters, as `SimParams` JSON keys
  std::vector<std::vector<double>> points;  ///< one value per key; a flag is 0 (off) or 1 (on)

  bool operator==(const SweepDesign&) const = default;
};

/// A parameter and the values a factorial design gives it.
struct FactorLevels {
  std::string key;
  std::vector<double> values;
};

/// Every combination of the levels, once each. The order is that of an
/// odometer: the last parameter changes fastest, the first slowest, each
/// through its values in the order given.
SweepDesign factorial_design(const std::vector<FactorLevels>& factors);

/// A parameter and the interval a Latin hypercube samples it over.
struct FactorRange {
  std::string key;
  double lo = 0;
  double hi = 0;
};

/// A Latin-hypercube sample of `n` points: each range is cut into `n` equal
/// strata and every stratum of every parameter holds exactly one point, at a
/// uniform place inside it. The strata are matched up at random from
/// `design_seed`, so the same seed gives the same points.
SweepDesign lhs_design(const std::vector<FactorRange>& ranges, std::size_t n, std::uint64_t design_seed);

/// Whether `key` is a parameter a design may vary (any but the seed, which
/// replicates set), and whether it is a flag.
bool is_design_key(const std::string& key);
bool is_flag_key(const std::string& key);

/// `params` with point `point` of the design set.
SimParams design_params(const SimParams& params, const SweepDesign& design, std::size_t point);

/// Checks the design's keys and every point's parameters before any run: an
/// unknown, repeated or fixed key, a flag valued other than on/off, or a value
/// outside the parameter's bounds fails with the text saying which.
Result<void> check_design(const SimParams& params, const SweepDesign& design);

}  // namespace velka
