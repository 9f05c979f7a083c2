/*
 * Checks the bounds table for simulation parameters. Every floating-point key written by
 * params_to_json must have exactly one bound. The defaults of SimParams and of every built-in
 * scenario must lie within those bounds. Out-of-range or non-finite values must be refused with a
 * message naming the key, the range and the value. Each case goes through check_param_bound on a
 * single key and through check_param_bounds on a whole SimParams, so the two paths must agree.
 */
#include "spec/param_bounds.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "spec/catalogue.hpp"

namespace velka {
namespace {

TEST(ParamBounds, EveryRealParameterHasOneBoundAndEveryDefaultLiesWithinIt) {
  // A parameter added without a bound would let its surface take any value again.
  const auto keys = params_to_json(SimParams{});
  std::size_t reals = 0;
  for (const auto& [key, value] : keys.items()) {
    // Only floating-point JSON values count as reals; the unsigned seed and boolean flags such as
    // ships are skipped and must have no bound.
    if (!value.is_number_float()) continue;
    ++reals;
    const ParamBound* b = param_bound(key);
    ASSERT_NE(b, nullptr) << key;
    EXPECT_LT(b->min, b->max) << key;
  }
  // Every real key was found above, so equal counts mean the table holds no bound for anything
  // that is not a real parameter.
  EXPECT_EQ(param_bounds().size(), reals);
  EXPECT_EQ(param_bound("seed"), nullptr);
  EXPECT_EQ(param_bound("ships"), nullptr);
  EXPECT_EQ(param_bound("nope"), nullptr);

  EXPECT_TRUE(check_param_bounds(SimParams{}));
  for (const ScenarioSpec& spec : builtin_scenarios()) EXPECT_TRUE(check_param_bounds(default_params(spec))) << spec.id;
}

TEST(ParamBounds, ValuesOutsideOrNotNumbersAreRefusedWithTheKeyAndTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* key;
    double value;
    std::string error;  // empty: accepted
  } cases[] = {
      {"mesh_contacts_per_min", 1e9, "mesh_contacts_per_min must be between 0 and 60, not 1000000000"},
      {"rescue_capacity_factor", 1e9, "rescue_capacity_factor must be between 0 and 10, not 1000000000"},
      {"population_scale", 4.5, "population_scale must be between 0 and 4, not 4.5"},
      {"adoption", -0.1, "adoption must be between 0 and 1, not -0.1"},
      {"mesh_range_m", inf, "mesh_range_m must be between 0 and 1000, not inf"},
      {"discovery_s", nan, "discovery_s must be between 0 and 86400, not nan"},
      // Both ends belong to the range.
      {"population_scale", 0, ""},
      {"population_scale", 4, ""},
      {"mesh_contacts_per_min", 60, ""},
      {"adoption", 1, ""},
      // Keys without a bound pass whatever the value.
      {"seed", -5, ""},
      {"nope", 1e300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + std::to_string(c.value));
    // An accepted value turns into an empty string here, so one comparison covers both acceptance
    // and the exact error text.
    const Result<void> one = check_param_bound(c.key, c.value);
    EXPECT_EQ(one ? "" : one.error(), c.error);
    // Keys without a bound, such as seed and nope, are checked only through the single-key path,
    // since there is no member pointer to set.
    if (const ParamBound* b = param_bound(c.key)) {
      SimParams p;
      // field is a pointer to a double member of SimParams; every other field keeps its default,
      // which the first test proved in range, so any error comes from this one value.
      p.*b->field = c.value;
      const Result<void> all = check_param_bounds(p);
      EXPECT_EQ(all ? "" : all.error(), c.error);
    }
  }
}

TEST(ParamBounds, TheFirstFaultInFieldOrderIsNamed) {
  SimParams p;
  p.rescue_capacity_factor = -1;
  p.adoption = 2;
  // rescue_capacity_factor is also out of range, yet adoption is named: checking stops at the
  // first failing field, and adoption comes before rescue_capacity_factor, which the JSON writes
  // last.
  EXPECT_EQ(check_param_bounds(p).error(), "adoption must be between 0 and 1, not 2");
}

}  // namespace
}  // namespace velka
