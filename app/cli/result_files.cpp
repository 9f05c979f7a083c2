#include "cli/result_files.hpp"

#include <nlohmann/json.hpp>

#include "frame/frame.hpp"
#include "metrics/json.hpp"

namespace velka::cli {

namespace {

std::string line_of(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
}

}  // namespace

std::string series_csv(const std::vector<Sample>& series) {
  // The columns come from the sample's own JSON form, so the file and the
  // status can never disagree on names or order.
  std::string out;
  const nlohmann::ordered_json header = Sample{};
  for (auto it = header.begin(); it != header.end(); ++it) out += (it == header.begin() ? "" : ",") + it.key();
  out += '\n';
  for (const Sample& s : series) {
    const nlohmann::ordered_json row = s;
    bool first = true;
    for (const auto& value : row) {
      if (!first) out += ',';
      first = false;
      // Pandas and R both read an empty field as missing.
      if (value.is_number()) out += value.dump();
    }
    out += '\n';
  }
  return out;
}

std::string events_jsonl(const std::vector<SimEvent>& events) {
  std::string out;
  for (const SimEvent& e : events) out += line_of(e);
  return out;
}

}  // namespace velka::cli
