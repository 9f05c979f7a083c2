// A household file read against the settlements of the whole peninsula, the
// scenario with the most districts to resolve.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "spec/catalogue.hpp"
#include "spec/households.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const velka::ScenarioSpec noto = *velka::scenario("noto");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)velka::read_households(text, noto.settlements);
  return 0;
}
