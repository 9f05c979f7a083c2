#pragma once
#include <cstdint>
#include <string>

#include "spec/scenario.hpp"
#include "util/result.hpp"

namespace velka::cli {

/// Largest input file read, bytes: far above any scenario, parameter or result
/// file, far below what would exhaust memory.
inline constexpr std::uint64_t kMaxInputBytes = std::uint64_t{256} << 20;

/// The whole text of a regular file, or "cannot read {path}: {reason}";
/// directories, devices, FIFOs and files past `kMaxInputBytes` are refused.
Result<std::string> read_text_file(const std::string& path);

/// A scenario read from a file by the same reader as the built-in catalogue;
/// a fault in the text comes back as "{path}: {the reader's text}", with its
/// line and column. Ids are not resolved here (see `scenario_errors`).
Result<ScenarioSpec> read_scenario_file(const std::string& path);

}  // namespace velka::cli
