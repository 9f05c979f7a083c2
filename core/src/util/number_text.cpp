/*
 * Writes a double the way a person would: nan and infinities as words, whole values below 1e15 in
 * fixed notation, others in shortest round-trip form.
 */
#include "util/number_text.hpp"

#include <charconv>
#include <cmath>

namespace velka {

std::string number_text(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  // The 1e15 cap keeps fixed output of a whole value like 1e300 from overrunning buf.
  const bool whole = v == std::trunc(v) && std::abs(v) < 1e15;
  const auto end = whole ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr
                         : std::to_chars(buf, buf + sizeof buf, v).ptr;
  return std::string(buf, end);
}

}  // namespace velka
