/*
 * Turns the lines of a household CSV file into rows. The district column is resolved to a
 * settlement index with `index_by_id`. Parsing is forgiving: a field that does not parse takes a
 * fallback value, and lines with too few fields or an unknown district are dropped.
 * `household_file` accepts only the two built-in file names.
 */
#include "spec/households.hpp"

#include <charconv>
#include <cmath>

#include "spec/builtin_data.hpp"
#include "spec/catalogue.hpp"

namespace velka {
namespace {

// A whole field as a number, or the fallback when it is anything else.
double number_or(std::string_view field, double fallback) {
  // The whole field must parse. "12abc", an empty field, a leading space and infinity all give the
  // fallback.
  double d = 0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), d);
  if (ec != std::errc() || ptr != field.data() + field.size() || !std::isfinite(d)) return fallback;
  return d;
}

std::uint32_t count_or(std::string_view field, std::uint32_t fallback) {
  // One leading '+' is removed because `from_chars` does not accept it for integers. "+3" gives 3,
  // while "-1" and an empty field give the fallback.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  std::uint32_t n = 0;
  const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  if (field.empty() || ec != std::errc() || ptr != field.data() + field.size()) return fallback;
  return n;
}

}  // namespace

std::vector<HouseholdRow> read_households(std::string_view text, const std::vector<SettlementSpec>& settlements) {
  const auto district_index = index_by_id(settlements);
  std::vector<HouseholdRow> rows;
  bool header = true;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Handles files with CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The first line is skipped whatever it holds, even if it is empty.
    if (header) {
      header = false;
      continue;
    }
    // Fields are split up to seven; the seventh ends at the next comma, so columns beyond it are
    // ignored. An empty line yields one field and is skipped.
    std::array<std::string_view, 7> f;
    std::size_t n = 0;
    for (std::size_t start = 0; n < f.size();) {
      const std::size_t comma = line.find(',', start);
      // When no comma is found, `comma - start` is huge and `substr` takes the rest of the line.
      f[n++] = line.substr(start, comma - start);
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    if (n < f.size()) continue;
    // The district must match a settlement id exactly; no spaces are trimmed.
    const auto district = district_index.find(std::string(f[4]));
    if (district == district_index.end()) continue;
    // The columns are, in order, lat, lon, people, elderly, district, elevation and coast
    // distance, with the fallbacks 0, 0, 1, 0.3, 10 and 5000.
    rows.push_back({number_or(f[0], 0), number_or(f[1], 0), count_or(f[2], 1), number_or(f[3], 0.3), district->second,
                    number_or(f[5], 10), number_or(f[6], 5000)});
  }
  return rows;
}

Result<std::string_view> household_file(std::string_view name) {
  if (name == "shelter_households.csv" || name == "noto_households.csv") return builtin_text(name);
  return fail("unknown household file " + std::string(name));
}

}  // namespace velka
