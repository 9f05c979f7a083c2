#pragma once
#include <span>
#include <string_view>

#include "spec/params.hpp"
#include "util/result.hpp"

namespace velka {

/// The range a run accepts for one real-valued parameter, both ends included.
/// The ranges are wide enough for any study but keep a run finite in time and
/// memory. The seed and the flags take any value of their type.
struct ParamBound {
  std::string_view key;
  double SimParams::*field;
  double min;
  double max;
};

/// Every bounded parameter, in field order.
std::span<const ParamBound> param_bounds();

/// The bound of the parameter named `key`; null for the seed, the flags and unknown keys.
const ParamBound* param_bound(std::string_view key);

/// Fails with "{key} must be between {min} and {max}, not {value}" when `value`
/// lies outside the bound of `key` (or is not a number); passes keys without a bound.
Result<void> check_param_bound(std::string_view key, double value);

/// The first parameter, in field order, outside its bound, with the text of `check_param_bound`.
Result<void> check_param_bounds(const SimParams& params);

}  // namespace velka
