#include "cli/scenario_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "spec/catalogue.hpp"

namespace velka::cli {

Result<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path + ": " + std::strerror(errno));
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("cannot read " + path + ": " + std::strerror(errno));
  return text;
}

Result<ScenarioSpec> read_scenario_file(const std::string& path) {
  auto text = read_text_file(path);
  if (!text) return fail(text.error());
  auto spec = parse_scenario(*text);
  if (!spec) return fail(path + ": " + spec.error());
  return spec;
}

}  // namespace velka::cli
