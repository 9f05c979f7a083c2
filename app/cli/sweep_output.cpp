// What a sweep prints, the same whether it ran here or was merged from jobs.
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/sweep_jobs.hpp"
#include "sweep/sensitivity.hpp"

namespace velka::cli {
namespace {

// Pads with spaces up to `width`, on the left when `right` is set and on the right otherwise; text
// already as long as `width` comes back whole, never cut. For example, `padded("ab", 5, true)`
// gives `"   ab"`.
std::string padded(const std::string& text, std::size_t width, bool right) {
  const std::string pad(width > text.size() ? width - text.size() : 0, ' ');
  return right ? pad + text : text + pad;
}

// NaN shows as "n/a". Any other value gets an explicit sign and three decimals, so 0.5 becomes
// "+0.500" and -1 becomes "-1.000".
std::string coefficient_text(double v) {
  if (std::isnan(v)) return "n/a";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%+.3f", v);
  return buf;
}

// The shortest text that reads back to the number, as the CSV has always written it.
std::string csv_number(double v) {
  char buf[32];
  // `to_chars` on a double with no format writes the shortest form that parses back to the same
  // value. The string is built from `buf` up to the returned `ptr`, since nothing is
  // null-terminated.
  return {buf, std::to_chars(buf, buf + sizeof buf, v).ptr};
}

}  // namespace

// Writes one JSON object per point in an array, indented by two spaces and ending in a newline;
// `ordered_json` keeps each object's keys in the order `to_json` adds them.
std::string points_text(const std::vector<SweepPoint>& points) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const SweepPoint& p : points) {
    nlohmann::ordered_json j;
    to_json(j, p);
    out.push_back(std::move(j));
  }
  return out.dump(2) + '\n';
}

std::string runs_csv(const std::vector<SweepPoint>& points) {
  // The layout is chosen from the first point alone. With a design, the header takes its keys from
  // the first point's map, but each row writes its own point's map, so the columns line up only
  // when every point holds the same keys in the same order.
  const bool design = !points.empty() && points.front().point;
  std::string out = "job,";
  if (design) {
    out += "point";
    for (const auto& [key, value] : *points.front().point) out += "," + key;
  } else {
    out += "adoption";
  }
  out += ",seed";
  // A default `Summary` is used only for its indicator names, in the same order that
  // `indicators(run)` yields values for each row.
  for (const auto& [name, value] : indicators(Summary{})) out += "," + name;
  out += '\n';
  // `job` counts runs across all points, so each CSV row gets its own number: two points with
  // three seeds each give jobs 0 to 5.
  std::size_t job = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    std::string varied;
    if (design) {
      varied = std::to_string(i);
      for (const auto& [key, value] : *points[i].point)
        varied += "," + (is_flag_key(key) ? std::string(value != 0 ? "true" : "false") : csv_number(value));
    } else {
      varied = csv_number(points[i].adoption);
    }
    for (const Summary& run : points[i].runs) {
      out += std::to_string(job++) + ',' + varied + ',' + std::to_string(run.seed);
      for (const auto& [name, value] : indicators(run)) {
        out += ',';
        // A NaN indicator leaves an empty cell, but the comma is still written so the later
        // columns keep their place.
        if (!std::isnan(value)) out += csv_number(value);
      }
      out += '\n';
    }
  }
  return out;
}

std::string sensitivity_text(const std::vector<SweepPoint>& points) {
  const Sensitivity s = sensitivity(points);
  // The starting width is 9, the length of the "indicator" header.
  std::size_t name_width = 9;
  for (const SensitivityRow& row : s.rows) name_width = std::max(name_width, row.indicator.size());
  std::string out = "Partial rank correlation of each varied parameter with each indicator\n"
                    "(-1 to +1; n/a where the indicator or the parameter never changes, where the other parameters\n"
                    "account for all of the indicator's ranks, or where the runs are too few)\n\n";
  out += padded("indicator", name_width, false) + "  " + padded("runs", 5, true);
  // Each parameter column is at least 6 wide, which fits a coefficient such as "+0.123" or
  // "-1.000", and "n/a".
  for (const std::string& key : s.keys) out += "  " + padded(key, std::max<std::size_t>(key.size(), 6), true);
  out += '\n';
  for (const SensitivityRow& row : s.rows) {
    out += padded(row.indicator, name_width, false) + "  " + padded(std::to_string(row.runs), 5, true);
    for (std::size_t j = 0; j < s.keys.size(); ++j)
      out += "  " + padded(coefficient_text(row.prcc[j]), std::max<std::size_t>(s.keys[j].size(), 6), true);
    out += '\n';
  }
  return out;
}

}  // namespace velka::cli
