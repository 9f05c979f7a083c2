#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "spec/scenario.hpp"
#include "util/result.hpp"

namespace velka {

/// Parses a scenario text; the error names the fault and its line and column.
Result<ScenarioSpec> parse_scenario(std::string_view text);

/// The three built-in scenarios, parsed afresh, in the order shelter, kawauchi, noto.
std::vector<ScenarioSpec> builtin_scenarios();

/// The built-in scenario with this id (byte-wise), or "unknown scenario {}".
Result<ScenarioSpec> scenario(std::string_view id);

/// The catalogue entries: id, name, description, start, duration_h, defaults.
nlohmann::ordered_json list_scenarios();

/// Id → position in `records`; of two records sharing an id the later one is found.
template <class Record>
std::map<std::string, std::uint32_t> index_by_id(const std::vector<Record>& records) {
  std::map<std::string, std::uint32_t> index;
  for (std::uint32_t i = 0; i < records.size(); ++i) index[records[i].id] = i;
  return index;
}

}  // namespace velka
