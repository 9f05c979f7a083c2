// A parameter object as `--params`, `--set` and the page's commands read it:
// the JSON text, the reader, then the bounds every surface checks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "spec/json_value.hpp"
#include "spec/param_bounds.hpp"
#include "spec/params.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto j = velka::parse_json_document(text);
  if (!j) return 0;
  const auto p = velka::params_from_json(*j);
  if (!p) return 0;
  if (velka::check_param_bounds(*p)) (void)velka::params_to_json(*p).dump();
  return 0;
}
