/*
 * Reads the format's value types out of parsed `JsonValue` nodes and records any fault in a
 * `DecodeError`, which keeps the fault earliest in the text. Number nodes hold their literal text,
 * so integers are read exactly with `from_chars` and error messages can quote the literal.
 * `Fields` wraps an object node: it looks up keys, reports duplicates and feeds each value to the
 * matching `decode` overload.
 */
#include "spec/decode.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace velka {
namespace {

// Any '.', 'e' or 'E' marks a literal as floating point, so "1e3" counts as floating point even
// though its value is whole.
bool is_integer_literal(const std::string& t) { return t.find_first_of(".eE") == std::string::npos; }

// Gives the shortest round-trip text for the value and adds ".0" to finite values that lack both
// '.' and 'e'. For example 12 becomes "12.0", while 1e+20 is left as it is.
std::string float_text(double d) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, end);
  if (std::isfinite(d) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// Produces messages such as "invalid value: integer `-5`, expected u32", placed at the end of the
// value.
void invalid_value(const JsonValue& v, std::string_view expected, DecodeError& err) {
  const char* kind = is_integer_literal(v.text) ? "integer" : "floating point";
  err.add("invalid value: " + std::string(kind) + " `" + v.text + "`, expected " + std::string(expected), v.end);
}

// Reads an integer literal as an unsigned value no larger than `max`.
template <class U>
void decode_unsigned(const JsonValue& v, U& out, std::string_view expected, DecodeError& err) {
  // A value of the wrong kind, and a floating literal such as 1.5, are type errors. A well-formed
  // integer that does not fit the target is a value error.
  if (v.kind != JsonValue::Kind::number) return invalid_type(v, expected, err);
  if (!is_integer_literal(v.text)) return invalid_type(v, expected, err);
  // "-0" reads as zero; any other negative literal, such as -1, is an invalid value.
  if (v.text[0] == '-') {
    // "-0" is zero as an integer
    if (v.text.find_first_not_of("-0") == std::string::npos) {
      out = 0;
      return;
    }
    return invalid_value(v, expected, err);
  }
  U value = 0;
  const auto [ptr, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), value);
  // An out-of-range literal fails here; for example 4294967296 for a u32 gives
  // `result_out_of_range`.
  if (ec != std::errc() || ptr != v.text.data() + v.text.size()) return invalid_value(v, expected, err);
  out = value;
}

}  // namespace

std::string unexpected_kind(const JsonValue& v) {
  switch (v.kind) {
    case JsonValue::Kind::null: return "null";
    case JsonValue::Kind::boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
    case JsonValue::Kind::number:
      if (is_integer_literal(v.text)) return "integer `" + v.text + "`";
      // The literal is re-rendered through `strtod` and `float_text`, so "1.50" is shown as "1.5".
      return "floating point `" + float_text(std::strtod(v.text.c_str(), nullptr)) + "`";
    case JsonValue::Kind::string: return "string \"" + v.text + "\"";
    case JsonValue::Kind::array: return "sequence";
    case JsonValue::Kind::object: return "map";
  }
  // Reached only if `kind` holds a value outside the listed enumerators.
  return "value";
}

void invalid_type(const JsonValue& v, std::string_view expected, DecodeError& err) {
  err.add("invalid type: " + unexpected_kind(v) + ", expected " + std::string(expected), v.end);
}

void decode(const JsonValue& v, double& out, DecodeError& err) {
  if (v.kind != JsonValue::Kind::number) return invalid_type(v, "f64", err);
  double d = 0;
  const auto [ptr, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d);
  // A literal beyond the range of f64 would become infinite: refuse it.
  if (ec != std::errc() || !std::isfinite(d)) return invalid_value(v, "f64", err);
  out = d;
}

// The u32 and u64 readers share one implementation; they differ only in the target type and in the
// word used in error messages.
void decode(const JsonValue& v, std::uint32_t& out, DecodeError& err) { decode_unsigned(v, out, "u32", err); }
void decode(const JsonValue& v, std::uint64_t& out, DecodeError& err) { decode_unsigned(v, out, "u64", err); }

void decode(const JsonValue& v, bool& out, DecodeError& err) {
  if (v.kind != JsonValue::Kind::boolean) return invalid_type(v, "a boolean", err);
  out = v.boolean;
}

void decode(const JsonValue& v, std::string& out, DecodeError& err) {
  if (v.kind != JsonValue::Kind::string) return invalid_type(v, "a string", err);
  out = v.text;
}

template <std::size_t N>
void decode(const JsonValue& v, std::array<double, N>& out, DecodeError& err) {
  // A non-array is a type error and a wrong count is a length error; for example three items for
  // N=2 gives "invalid length 3, expected an array of length 2".
  const std::string expected = "an array of length " + std::to_string(N);
  if (v.kind != JsonValue::Kind::array) return invalid_type(v, expected, err);
  if (v.items.size() != N) {
    return err.add("invalid length " + std::to_string(v.items.size()) + ", expected " + expected, v.end);
  }
  // Each element is read into a local array, which is then copied to `out` in one step.
  std::array<double, N> values{};
  for (std::size_t i = 0; i < N; ++i) decode(v.items[i], values[i], err);
  out = values;
}
// The template is defined in this file, so only these two lengths are available to other files.
template void decode(const JsonValue&, std::array<double, 2>&, DecodeError&);
template void decode(const JsonValue&, std::array<double, 3>&, DecodeError&);

void decode(const JsonValue& v, LatLon& out, DecodeError& err) {
  std::array<double, 2> p{};
  decode(v, p, err);
  out = {p[0], p[1]};
}

// The sequence is read as pairs first, and each pair then becomes one curve point; `out` is
// cleared before it is refilled.
void decode(const JsonValue& v, Curve& out, DecodeError& err) {
  std::vector<std::array<double, 2>> points;
  decode(v, points, err);
  out.points.clear();
  out.points.reserve(points.size());
  for (const auto& p : points) out.points.emplace_back(p[0], p[1]);
}

// The type error is recorded once, here. While `ok_` is false, `find` returns null and `req` adds
// no missing-field errors on top.
Fields::Fields(const JsonValue& v, std::string_view expected, DecodeError& err)
    : obj_(v), err_(err), ok_(v.kind == JsonValue::Kind::object) {
  if (!ok_) invalid_type(v, expected, err);
}

// Scans the keys linearly. For {"a":1,"a":2}, looking up "a" records a duplicate at the end of the
// second value and returns the first value.
const JsonValue* Fields::find(std::string_view key) {
  if (!ok_) return nullptr;
  const JsonValue* found = nullptr;
  for (std::size_t i = 0; i < obj_.keys.size(); ++i) {
    if (obj_.keys[i] != key) continue;
    if (found) {
      err_.add("duplicate field `" + std::string(key) + "`", obj_.items[i].end);
      return found;
    }
    found = &obj_.items[i];
  }
  return found;
}

}  // namespace velka
