#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace velka::bridge {

/// A fresh random 128-bit token as 32 hex digits, from the system's random source.
std::string new_token();

/// Compares two secrets in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

/// The value of cookie `name` in a Cookie header, if present.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name);

/// The token of an "Authorization: Bearer <token>" header, if it is one.
std::optional<std::string_view> bearer_token(std::string_view header);

/// The content security policy of the page, for a bridge at `origin`
/// (map tiles from `tile_origin` are the only thing loaded from elsewhere).
std::string content_security_policy(std::string_view origin, std::string_view tile_origin);

}  // namespace velka::bridge
