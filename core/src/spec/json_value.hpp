#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace velka {

/// A place in a text: 1-based line and byte column. Line 0 means "not from a
/// text" (a value handed over in memory), and no position is reported.
struct TextPos {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  auto operator<=>(const TextPos&) const = default;
};

/// A parsed JSON value that remembers where it ends in the text and keeps every
/// key of an object in document order, repeated keys included: the scenario
/// reader reports repeated fields and the position of each fault, which a
/// general-purpose JSON library does not give.
struct JsonValue {
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::string text;               ///< a string's content, or a number as written
  std::vector<JsonValue> items;   ///< array elements, or object values
  std::vector<std::string> keys;  ///< object keys, parallel to `items`
  TextPos end;                    ///< the last character of the value
};

/// Objects and arrays nested deeper than this are refused, so hostile input
/// cannot exhaust the stack.
inline constexpr int kMaxJsonDepth = 512;

/// Parses a complete JSON text (nothing but white space may follow the value).
Result<JsonValue> parse_json(std::string_view text);

/// Parses a complete JSON text into a general value. Nesting deeper than
/// `kMaxJsonDepth` is refused before the text is parsed, so no walk over the
/// tree later (reading, checking, writing, freeing) can exhaust the stack.
/// Fails with the parser's text, e.g. "recursion limit exceeded at line 1 column 513".
Result<nlohmann::json> parse_json_document(std::string_view text);

/// The same tree for a value that was parsed elsewhere; it carries no positions.
JsonValue from_json(const nlohmann::json& j);

/// " at line L column C", or nothing for a position outside any text.
std::string position_suffix(TextPos pos);

}  // namespace velka
