#pragma once
#include <string>

#include "spec/scenario.hpp"
#include "util/result.hpp"

namespace velka::cli {

/// The whole text of a file, or "cannot read {path}: {reason}".
Result<std::string> read_text_file(const std::string& path);

/// A scenario read from a file by the same reader as the built-in catalogue;
/// a fault in the text comes back as "{path}: {the reader's text}", with its
/// line and column. Ids are not resolved here (see `scenario_errors`).
Result<ScenarioSpec> read_scenario_file(const std::string& path);

}  // namespace velka::cli
