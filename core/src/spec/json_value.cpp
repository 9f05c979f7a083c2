/*
 * A recursive-descent JSON parser builds `JsonValue` trees. Each value records the line and column
 * of its last character, and numbers keep their literal text for later decoding. The first error
 * stops parsing and is reported with its position. `parse_json_document` takes another route: it
 * checks nesting depth without recursion, hands the text to nlohmann's parser, and `from_json` can
 * convert that result into a `JsonValue` that has no positions.
 */
#include "spec/json_value.hpp"

#include <optional>

#include <nlohmann/json.hpp>

namespace velka {
namespace {

class Parser {
 public:
  // Holds only a view, so the text must outlive the parser.
  explicit Parser(std::string_view text) : s_(text) {}

  Result<JsonValue> document() {
    JsonValue v;
    skip_ws();
    if (!value(v, 0)) return fail(error_);
    skip_ws();
    if (i_ < s_.size()) return fail_at("trailing characters");
    return v;
  }

 private:
  // Only objects and arrays raise the depth; scalars are parsed at their container's depth.
  bool value(JsonValue& v, int depth) {
    if (i_ >= s_.size()) return error_at("EOF while parsing a value");
    switch (s_[i_]) {
      case '{': return object(v, depth + 1);
      case '[': return array(v, depth + 1);
      case '"':
        v.kind = JsonValue::Kind::string;
        return string(v.text) && mark(v);
      case 't': return literal("true", v, JsonValue::Kind::boolean, true);
      case 'f': return literal("false", v, JsonValue::Kind::boolean, false);
      case 'n': return literal("null", v, JsonValue::Kind::null, false);
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return number(v);
        // The cursor moves past the bad character first, so the error's column points at it; for
        // "x" that is column 1.
        advance();
        return error_at("expected value");
    }
  }

  bool object(JsonValue& v, int depth) {
    if (depth > kMaxJsonDepth) return error_at("recursion limit exceeded");
    v.kind = JsonValue::Kind::object;
    advance();  // '{'
    skip_ws();
    if (peek() == '}') return advance(), mark(v);
    while (true) {
      skip_ws();
      if (i_ >= s_.size()) return error_at("EOF while parsing an object");
      if (s_[i_] != '"') return advance(), error_at("key must be a string");
      std::string key;
      if (!string(key)) return false;
      skip_ws();
      if (i_ >= s_.size()) return error_at("EOF while parsing an object");
      if (s_[i_] != ':') return advance(), error_at("expected `:`");
      advance();
      skip_ws();
      // The key is stored before its value is parsed, so `keys` and `items` stay parallel.
      // Duplicate keys are kept in order and left for `Fields::find` to report.
      v.keys.push_back(std::move(key));
      v.items.emplace_back();
      if (!value(v.items.back(), depth)) return false;
      skip_ws();
      if (i_ >= s_.size()) return error_at("EOF while parsing an object");
      const char c = s_[i_];
      advance();
      if (c == '}') return mark(v);
      if (c != ',') return error_at("expected `,` or `}`");
      skip_ws();
      // For "[1,]" this reports a trailing comma at column 4, the closing bracket.
      if (peek() == '}') return advance(), error_at("trailing comma");
    }
  }

  bool array(JsonValue& v, int depth) {
    if (depth > kMaxJsonDepth) return error_at("recursion limit exceeded");
    v.kind = JsonValue::Kind::array;
    advance();  // '['
    skip_ws();
    if (peek() == ']') return advance(), mark(v);
    while (true) {
      skip_ws();
      v.items.emplace_back();
      if (!value(v.items.back(), depth)) return false;
      skip_ws();
      if (i_ >= s_.size()) return error_at("EOF while parsing a list");
      const char c = s_[i_];
      advance();
      if (c == ']') return mark(v);
      if (c != ',') return error_at("expected `,` or `]`");
      skip_ws();
      if (peek() == ']') return advance(), error_at("trailing comma");
    }
  }

  // Compares one character at a time. "tru" at the end of the text is an EOF error and "trux"
  // fails at 'x'. What follows the word is left to the caller.
  bool literal(std::string_view word, JsonValue& v, JsonValue::Kind kind, bool b) {
    for (char c : word) {
      if (i_ >= s_.size()) return error_at("EOF while parsing a value");
      if (s_[i_] != c) return advance(), error_at("expected ident");
      advance();
    }
    v.kind = kind;
    v.boolean = b;
    return mark_last(v);
  }

  // Accepts an optional minus, then either a single 0 or digits not starting with 0, then an
  // optional fraction and an optional exponent. "01", "1." and "-" are rejected. The text is kept
  // as written, so range checks happen only when it is decoded.
  bool number(JsonValue& v) {
    const std::size_t start = i_;
    if (peek() == '-') advance();
    if (!digit(peek())) return advance(), error_at("invalid number");
    if (peek() == '0') {
      advance();
      if (digit(peek())) return advance(), error_at("invalid number");
    } else {
      while (digit(peek())) advance();
    }
    if (peek() == '.') {
      advance();
      if (!digit(peek())) return advance(), error_at("invalid number");
      while (digit(peek())) advance();
    }
    if (peek() == 'e' || peek() == 'E') {
      advance();
      if (peek() == '+' || peek() == '-') advance();
      if (!digit(peek())) return advance(), error_at("invalid number");
      while (digit(peek())) advance();
    }
    v.kind = JsonValue::Kind::number;
    v.text.assign(s_.substr(start, i_ - start));
    return mark_last(v);
  }

  // Columns count bytes, not characters: a multi-byte UTF-8 character moves `col_` by its byte
  // length.
  bool string(std::string& out) {
    advance();  // opening quote
    while (true) {
      if (i_ >= s_.size()) return error_at("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') return advance(), true;
      // Raw bytes below 0x20 are not allowed inside strings; they must be escaped.
      if (c < 0x20) return advance(), error_at("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        // Copy a run of plain bytes at once; the text is large.
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] != '"' && s_[i_] != '\\' && static_cast<unsigned char>(s_[i_]) >= 0x20) {
          ++i_;
        }
        // The fast path moves `i_` directly, so it updates `col_` itself. The run never contains a
        // newline, since newline is below 0x20, so `line_` is unaffected.
        col_ += static_cast<std::uint32_t>(i_ - start);
        out.append(s_.substr(start, i_ - start));
        continue;
      }
      advance();
      if (i_ >= s_.size()) return error_at("EOF while parsing a string");
      const char e = s_[i_];
      advance();
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (!unicode_escape(out)) return false;
          break;
        default: return error_at("invalid escape");
      }
    }
  }

  // Reads exactly four hex digits in either case into `cp`.
  bool hex4(std::uint32_t& cp) {
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (i_ >= s_.size()) return error_at("EOF while parsing a string");
      const char h = s_[i_];
      advance();
      int d = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : (h >= 'A' && h <= 'F') ? h - 'A' + 10 : -1;
      if (d < 0) return error_at("invalid escape");
      cp = cp * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  bool unicode_escape(std::string& out) {
    std::uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return error_at("lone leading surrogate in hex escape");
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') return error_at("unexpected end of hex escape");
      advance();
      advance();
      std::uint32_t low;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return error_at("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(out, cp);
    return true;
  }

  // Encodes the code point as UTF-8 in one to four bytes; for example 0xE9 becomes C3 A9.
  static void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  // At the end of the text this returns '\0', which fails every digit, quote and bracket test.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  // Does nothing at the end of the text, so error paths can call it unconditionally. A newline
  // starts the next line at column 0.
  void advance() {
    if (i_ >= s_.size()) return;
    if (s_[i_] == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    ++i_;
  }

  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) advance();
  }

  // The value just finished with the character before the cursor.
  bool mark(JsonValue& v) { return mark_last(v); }
  bool mark_last(JsonValue& v) {
    v.end = {line_, col_};
    return true;
  }

  bool error_at(std::string_view what) {
    // Column 0 means nothing has been consumed on this line yet; it is reported as column 1.
    error_ = std::string(what) + position_suffix({line_, col_ == 0 ? 1 : col_});
    return false;
  }
  // Moves past the offending character first, so the reported column names it.
  std::unexpected<std::string> fail_at(std::string_view what) {
    advance();
    error_at(what);
    return fail(error_);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t col_ = 0;  // column of the last character consumed
  std::string error_;
};

// The first bracket that opens deeper than the limit, found without recursion
// and without building anything; strings are skipped, escapes included.
std::optional<TextPos> too_deep(std::string_view text) {
  // Counts brackets outside strings. A backslash skips the next character, so an escaped quote
  // does not end the string, and closing brackets at depth 0 are ignored. Other syntax errors are
  // left to the library parser.
  int depth = 0;
  bool in_string = false;
  TextPos at{1, 0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++at.line;
      at.column = 0;
    } else {
      ++at.column;
    }
    if (in_string) {
      if (c == '\\') {
        ++i;
        ++at.column;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Returns the position of the first bracket that takes the depth past the limit.
      if (++depth > kMaxJsonDepth) return at;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<JsonValue> parse_json(std::string_view text) { return Parser(text).document(); }

Result<nlohmann::json> parse_json_document(std::string_view text) {
  // Deep nesting is rejected with a position before the library parser runs.
  if (const auto at = too_deep(text)) return fail("recursion limit exceeded" + position_suffix(*at));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // The parser's words say where the text goes wrong, e.g. a number too large for a double.
    return fail(e.what());
  }
}

// The converted tree carries no positions. Numbers are re-rendered with `dump()` so that `decode`
// reads them as literals; for example a float 5.0 becomes "5.0" and is treated as floating point.
// Object keys come in the library's iteration order.
JsonValue from_json(const nlohmann::json& j) {
  JsonValue v;
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    // Null, discarded and binary values leave `v` as it was default-constructed.
    case nlohmann::json::value_t::discarded: break;
    case nlohmann::json::value_t::boolean:
      v.kind = JsonValue::Kind::boolean;
      v.boolean = j.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      v.kind = JsonValue::Kind::number;
      v.text = j.dump();
      break;
    case nlohmann::json::value_t::string:
      v.kind = JsonValue::Kind::string;
      v.text = j.get<std::string>();
      break;
    case nlohmann::json::value_t::array:
      v.kind = JsonValue::Kind::array;
      for (const auto& e : j) v.items.push_back(from_json(e));
      break;
    case nlohmann::json::value_t::object:
      v.kind = JsonValue::Kind::object;
      for (const auto& [k, e] : j.items()) {
        v.keys.push_back(k);
        v.items.push_back(from_json(e));
      }
      break;
    case nlohmann::json::value_t::binary: break;
  }
  return v;
}

std::string position_suffix(TextPos pos) {
  if (pos.line == 0) return {};
  return " at line " + std::to_string(pos.line) + " column " + std::to_string(pos.column);
}

}  // namespace velka
