/*
 * Helpers for the bridge's access checks: a random hex token, a comparison of secrets that does
 * not stop at the first difference, parsing of Cookie and Bearer headers, and the page's content
 * security policy.
 */
#include "bridge/security.hpp"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace velka::bridge {

std::string new_token() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    // getrandom may fill fewer bytes than asked or be interrupted, so the loop resumes after the
    // bytes it already has.
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source for the bridge token");
    }
    got += static_cast<std::size_t>(n);
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : bytes) {
    // High nibble first: byte 0xa7 becomes "a7", so 16 bytes make 32 digits.
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  return hex;
}

bool same_secret(std::string_view a, std::string_view b) {
  // Only the lengths end the comparison early; inputs of equal length visit every byte, OR-ing
  // their XOR differences.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t eq = pair.find('=');
    // Pairs are split at ';' and stripped of leading spaces; the first exact name wins, e.g. "a=1;
    // b=2" gives "2" for b. The result views into header.
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
  }
  return std::nullopt;
}

std::optional<std::string_view> bearer_token(std::string_view header) {
  constexpr std::string_view kScheme = "Bearer ";
  if (!header.starts_with(kScheme)) return std::nullopt;
  return header.substr(kScheme.size());
}

std::string content_security_policy(std::string_view origin, std::string_view tile_origin) {
  std::string csp = "default-src 'self'; img-src 'self' data: ";
  csp.append(tile_origin).append("; style-src 'self' 'unsafe-inline'; connect-src 'self' ").append(origin);
  return csp;
}

}  // namespace velka::bridge
