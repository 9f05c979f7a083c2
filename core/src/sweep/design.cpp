/*
 * Builds the designs a sweep runs, either a factorial grid of given levels or a Latin-hypercube
 * sample of given ranges, and applies them to a parameter set. Which keys a design may vary, and
 * which of them are flags, is read from the JSON form of the default `SimParams`. `design_params`
 * sets a point's values by writing them into that JSON and reading it back. It dereferences the
 * read result without a check, so a design should pass `check_design` first, which itself uses
 * `design_params` to bound the whole run.
 */
#include "sweep/design.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

#include <nlohmann/json.hpp>

#include "sim/rng.hpp"
#include "spec/param_bounds.hpp"
#include "util/number_text.hpp"

namespace velka {
namespace {

// Built once, on the first call, and shared by `is_design_key` and `is_flag_key` as the set of
// known keys and their JSON types.
const nlohmann::ordered_json& default_params_json() {
  static const nlohmann::ordered_json j = params_to_json(SimParams{});
  return j;
}

}  // namespace

SweepDesign factorial_design(const std::vector<FactorLevels>& factors) {
  SweepDesign d;
  d.kind = DesignKind::factorial;
  // With no factors the design has no points rather than one empty point; a factor with no values
  // also makes the product zero.
  std::size_t total = factors.empty() ? 0 : 1;
  for (const FactorLevels& f : factors) {
    d.keys.push_back(f.key);
    total *= f.values.size();
  }
  d.points.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    std::vector<double> point(factors.size());
    std::size_t rest = i;
    // Decodes `i` as a mixed-radix number, last factor lowest. With level counts 2 and 3, i = 4
    // gives 4 % 3 = 1 for the second factor, then 1 % 2 = 1 for the first, so point 4 is
    // (values[1], values[1]).
    for (std::size_t f = factors.size(); f-- > 0;) {
      point[f] = factors[f].values[rest % factors[f].values.size()];
      rest /= factors[f].values.size();
    }
    d.points.push_back(std::move(point));
  }
  return d;
}

SweepDesign lhs_design(const std::vector<FactorRange>& ranges, std::size_t n, std::uint64_t design_seed) {
  SweepDesign d;
  d.kind = DesignKind::lhs;
  d.points.assign(n, std::vector<double>(ranges.size()));
  Rng rng(design_seed);
  for (std::size_t f = 0; f < ranges.size(); ++f) {
    const FactorRange& r = ranges[f];
    d.keys.push_back(r.key);
    std::vector<std::size_t> strata(n);
    std::iota(strata.begin(), strata.end(), 0);
    // Each parameter gets its own shuffled order of strata, drawn from `rng.index`, so the draws
    // depend on the seed, the number of ranges and their order.
    for (std::size_t i = n; i > 1; --i) std::swap(strata[i - 1], strata[rng.index(i)]);
    for (std::size_t i = 0; i < n; ++i) {
      // A 32-bit place kept half a step away from either edge, so that rounding
      // never moves a value into the next stratum.
      const double u = (static_cast<double>(rng.next_u32()) + 0.5) * 0x1.0p-32;
      // With n = 4, stratum 2 and u = 0.5, x = 0.625; a range from 10 to 20 then gives 16.25.
      const double x = (static_cast<double>(strata[i]) + u) / static_cast<double>(n);
      d.points[i][f] = r.lo + x * (r.hi - r.lo);
    }
  }
  return d;
}

bool is_design_key(const std::string& key) { return key != "seed" && default_params_json().contains(key); }

bool is_flag_key(const std::string& key) {
  const auto& j = default_params_json();
  return j.contains(key) && j[key].is_boolean();
}

SimParams design_params(const SimParams& params, const SweepDesign& design, std::size_t point) {
  nlohmann::ordered_json j = params_to_json(params);
  for (std::size_t f = 0; f < design.keys.size(); ++f) {
    const std::string& key = design.keys[f];
    const double v = design.points[point][f];
    // Any nonzero value turns the flag on; `check_design` allows only 0 and 1.
    if (is_flag_key(key)) j[key] = v != 0;
    else j[key] = v;
  }
  // The dump and parse turn the ordered JSON into the plain `nlohmann::json` that
  // `params_from_json` reads.
  return *params_from_json(nlohmann::json::parse(j.dump()));
}

Result<void> check_design(const SimParams& params, const SweepDesign& design) {
  // Holds each key seen so far, so that a key varied twice is caught.
  std::set<std::string> seen;
  for (const std::string& key : design.keys) {
    if (key == "seed") return fail("the seed cannot be varied: replicates (--seeds) vary it");
    if (!is_design_key(key)) return fail("unknown parameter `" + key + "`");
    if (!seen.insert(key).second) return fail("parameter `" + key + "` is varied twice");
  }
  for (std::size_t i = 0; i < design.points.size(); ++i) {
    const std::vector<double>& point = design.points[i];
    if (point.size() != design.keys.size())
      return fail("point " + std::to_string(i) + " has " + std::to_string(point.size()) + " values for " +
                  std::to_string(design.keys.size()) + " parameters");
    for (std::size_t f = 0; f < point.size(); ++f) {
      const std::string& key = design.keys[f];
      if (!std::isfinite(point[f])) return fail("parameter `" + key + "` must be a finite number");
      if (is_flag_key(key) && point[f] != 0 && point[f] != 1)
        return fail("parameter `" + key + "` is a flag: its values are true and false, not " + number_text(point[f]));
    }
    // The varied values first, so that the text names the point's own value;
    // then the whole run, whose other parameters the design may not touch.
    for (std::size_t f = 0; f < point.size(); ++f)
      if (auto ok = check_param_bound(design.keys[f], point[f]); !ok)
        return fail("point " + std::to_string(i) + ": " + ok.error());
    // Bounding the whole parameter set catches a limit that depends on other parameters as well as
    // on the varied one.
    if (auto ok = check_param_bounds(design_params(params, design, i)); !ok)
      return fail("point " + std::to_string(i) + ": " + ok.error());
  }
  return {};
}

}  // namespace velka
