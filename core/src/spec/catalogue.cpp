/*
 * Builds the built-in scenario catalogue from the embedded texts. `builtin_scenarios` parses all
 * three texts on every call and aborts the process if any fails to parse. `scenario` and
 * `list_scenarios` both go through it, so each lookup re-parses every text.
 */
#include "spec/catalogue.hpp"

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "spec/builtin_data.hpp"
#include "spec/params.hpp"

namespace velka {

std::vector<ScenarioSpec> builtin_scenarios() {
  std::vector<ScenarioSpec> all;
  for (const char* file : {"shelter.json", "kawauchi.json", "noto.json"}) {
    // The JSON texts are named here, and this list sets the order of the catalogue.
    auto spec = parse_scenario(builtin_text(file));
    if (!spec) {
      // The texts are part of the program; one that does not parse is a broken build.
      std::fprintf(stderr, "invalid built-in scenario: %s\n", spec.error().c_str());
      std::abort();
    }
    all.push_back(std::move(*spec));
  }
  return all;
}

// All three scenarios are parsed, and the matching one is moved out of the temporary vector.
Result<ScenarioSpec> scenario(std::string_view id) {
  for (auto& spec : builtin_scenarios()) {
    if (spec.id == id) return std::move(spec);
  }
  return fail("unknown scenario " + std::string(id));
}

nlohmann::ordered_json list_scenarios() {
  auto list = nlohmann::ordered_json::array();
  for (const auto& spec : builtin_scenarios()) {
    list.push_back({{"id", spec.id},
                    {"name", spec.name},
                    {"description", spec.description},
                    {"start", spec.start},
                    {"duration_h", spec.duration_h},
                    {"defaults", params_to_json(default_params(spec))}});
  }
  return list;
}

}  // namespace velka
