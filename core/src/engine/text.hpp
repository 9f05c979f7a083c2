#pragma once
// Small helpers for the Japanese texts of messages and events. The standard
// library we build with has no std::format, and these texts need no more
// than numbers spliced into fixed phrases.
#include <array>
#include <charconv>
#include <string>
#include <system_error>

namespace velka {

/// `v` with exactly `decimals` digits after the point, rounded to nearest.
inline std::string fixed(double v, int decimals) {
  std::array<char, 512> buf{};  // room for any finite double
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return {};
  return std::string(buf.data(), res.ptr);
}

}  // namespace velka
