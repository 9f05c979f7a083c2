// The command surface as the bridge drives it: the first line names the
// command, the rest is its JSON argument object. The run is a tiny shelter
// world; commands that would build or run whole worlds for long are kept small
// here, since the fuzzer needs thousands of inputs a second: `sweep` is left
// out (its arguments are read like `create_sim`'s), `create_sim` builds only
// small worlds and `advance` steps at most a day.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/commands.hpp"
#include "spec/json_value.hpp"

namespace {

velka::shell::Shell& shell() {
  static velka::shell::Shell s = [] {
    velka::shell::Shell made;
    nlohmann::json params = nlohmann::json::parse(velka::params_to_json(velka::SimParams{}).dump());
    params["population_scale"] = 0.05;
    (void)velka::shell::call_command(made, "create_sim", {{"id", "shelter"}, {"params", params}});
    return made;
  }();
  return s;
}

bool too_costly(std::string_view name, const nlohmann::json& args) {
  if (name == "sweep") return true;
  if (!args.is_object()) return false;
  if (name == "advance" && args.contains("minutes") && args["minutes"].is_number())
    return !(args["minutes"].get<double>() <= 24 * 60);
  if (name == "create_sim" && args.contains("params") && args["params"].is_object()) {
    const auto& p = args["params"];
    if (!p.contains("population_scale") || !p["population_scale"].is_number()) return false;
    const double scale = p["population_scale"].get<double>();
    const bool noto = args.contains("id") && args["id"] == "noto";
    return !(scale <= (noto ? 0.01 : 0.2));
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = input.find('\n');
  const std::string_view name = input.substr(0, nl);
  const std::string_view body = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  if (!velka::shell::is_command(name)) return 0;
  auto args = body.empty() ? velka::Result<nlohmann::json>(nlohmann::json::object()) : velka::parse_json_document(body);
  if (!args || too_costly(name, *args)) return 0;
  (void)velka::shell::call_command(shell(), name, *args);
  return 0;
}
