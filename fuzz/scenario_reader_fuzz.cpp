// A scenario file as `velka validate` and `velka run --scenario-file` read it:
// the reader, then every check that stands between the file and a world.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/scenario_check.hpp"
#include "spec/catalogue.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto spec = velka::parse_scenario(text)) (void)velka::scenario_errors(*spec);
  return 0;
}
