#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spec/scenario.hpp"
#include "util/result.hpp"

namespace velka {

/// One household of a household file, its district resolved to a settlement.
struct HouseholdRow {
  double lat = 0;
  double lon = 0;
  std::uint32_t people = 1;
  double elderly = 0.3;      ///< chance that a member is elderly
  std::uint32_t settlement;  ///< index of the district's settlement in the scenario
  double elev_m = 10;        ///< elevation of the home
  double coast_m = 5000;     ///< distance of the home from the coast
};

/// Parses a household file. The header line is skipped; lines with fewer than
/// seven fields or naming no settlement of `settlements` are skipped; a field
/// that does not parse takes its fallback value.
std::vector<HouseholdRow> read_households(std::string_view text, const std::vector<SettlementSpec>& settlements);

/// The text of a built-in household file, or "unknown household file {}".
Result<std::string_view> household_file(std::string_view name);

}  // namespace velka
