#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spec/json_value.hpp"
#include "util/curve.hpp"
#include "util/projection.hpp"

namespace velka {

/// The first fault met while reading records out of a JSON tree. Faults are
/// ordered by their place in the text, so the one reported is the first a
/// reader going through the text from the top would meet.
struct DecodeError {
  std::optional<std::string> text;
  TextPos pos;

  void add(std::string what, TextPos at) {
    if (!text || at < pos) {
      text = std::move(what);
      pos = at;
    }
  }
  bool failed() const { return text.has_value(); }
  std::string message() const { return *text + position_suffix(pos); }
};

/// How a value that has the wrong type is named in an error, e.g.
/// "floating point `12.5`", "string \"x\"", "sequence".
std::string unexpected_kind(const JsonValue& v);

void invalid_type(const JsonValue& v, std::string_view expected, DecodeError& err);

// Readers of the value types of the format. Each leaves `out` alone on failure.
void decode(const JsonValue& v, double& out, DecodeError& err);
void decode(const JsonValue& v, std::uint32_t& out, DecodeError& err);
void decode(const JsonValue& v, std::uint64_t& out, DecodeError& err);
void decode(const JsonValue& v, bool& out, DecodeError& err);
void decode(const JsonValue& v, std::string& out, DecodeError& err);
void decode(const JsonValue& v, LatLon& out, DecodeError& err);
void decode(const JsonValue& v, Curve& out, DecodeError& err);

template <std::size_t N>
void decode(const JsonValue& v, std::array<double, N>& out, DecodeError& err);

template <class T>
void decode(const JsonValue& v, std::vector<T>& out, DecodeError& err) {
  if (v.kind != JsonValue::Kind::array) return invalid_type(v, "a sequence", err);
  std::vector<T> items(v.items.size());
  for (std::size_t i = 0; i < items.size(); ++i) decode(v.items[i], items[i], err);
  out = std::move(items);
}

/// An optional value: JSON null stands for "absent".
template <class T>
void decode(const JsonValue& v, std::optional<T>& out, DecodeError& err) {
  if (v.kind == JsonValue::Kind::null) {
    out.reset();
    return;
  }
  T value{};
  decode(v, value, err);
  out = std::move(value);
}

/// Reads a string naming one of `names` into the enumeration `E`.
template <class E, std::size_t N>
void decode_enum(const JsonValue& v, E& out, const std::array<const char*, N>& names, DecodeError& err) {
  if (v.kind != JsonValue::Kind::string) return invalid_type(v, "a variant name", err);
  for (std::size_t i = 0; i < N; ++i) {
    if (v.text == names[i]) {
      out = static_cast<E>(i);
      return;
    }
  }
  std::string expected = "one of ";
  for (std::size_t i = 0; i < N; ++i) expected += (i ? ", `" : "`") + std::string(names[i]) + "`";
  err.add("unknown variant `" + v.text + "`, expected " + expected, v.end);
}

/// Reads the fields of one record from a JSON object. Keys the record does
/// not define are ignored; a defined key given twice, a missing required key
/// and a value of the wrong type are faults.
class Fields {
 public:
  /// `expected` names the record in a type error, e.g. "struct View".
  Fields(const JsonValue& v, std::string_view expected, DecodeError& err);

  /// A key that must be present.
  template <class T>
  void req(std::string_view key, T& out) {
    if (const JsonValue* v = find(key)) {
      decode(*v, out, err_);
    } else if (ok_) {
      err_.add("missing field `" + std::string(key) + "`", obj_.end);
    }
  }

  /// A key that may be missing, leaving `out` at its default.
  template <class T>
  void opt(std::string_view key, T& out) {
    if (const JsonValue* v = find(key)) decode(*v, out, err_);
  }

  /// The raw value of a key, for records read by hand; null when missing.
  const JsonValue* find(std::string_view key);

  bool ok() const { return ok_; }

 private:
  const JsonValue& obj_;
  DecodeError& err_;
  bool ok_;
};

}  // namespace velka
