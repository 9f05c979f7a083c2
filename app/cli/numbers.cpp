/*
 * Builds CLI11 validators, each made once as a function-local static, that return an empty string
 * to accept an option's text or a message to reject it.
 */
#include "cli/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

namespace velka::cli {
namespace {

// The whole text as a finite double, or nothing.
std::optional<double> finite(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // from_chars takes no leading '+' or spaces, ptr != end rejects trailing text such as "2x", and
  // isfinite rejects the inf and nan that from_chars can parse.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

const CLI::Validator& whole_number() {
  static const CLI::Validator v(
      [](std::string& text) -> std::string {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
          return "`" + text + "` is not a whole number of 0 or more";
        // The converter reads a leading zero as octal.
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return {};
      },
      "WHOLE NUMBER");
  return v;
}

const CLI::Validator& non_negative_number() {
  static const CLI::Validator v(
      [](std::string& text) -> std::string {
        const auto d = finite(text);
        if (!d || *d < 0) return "`" + text + "` is not a number of 0 or more";
        return {};
      },
      "NUMBER >= 0");
  return v;
}

const CLI::Validator& finite_number() {
  static const CLI::Validator v(
      [](std::string& text) -> std::string {
        if (!finite(text)) return "`" + text + "` is not a number";
        return {};
      },
      "NUMBER");
  return v;
}

}  // namespace velka::cli
