#pragma once
#include <expected>
#include <string>

namespace velka {

/// A value or the system's error text. Failures are values, never exceptions
/// across module boundaries.
template <class T>
using Result = std::expected<T, std::string>;

/// The error half of a `Result`, for returning a failure.
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace velka
