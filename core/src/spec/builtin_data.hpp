#pragma once
#include <string_view>

namespace velka {

/// The built-in scenario and household texts, linked into the library.
std::string_view builtin_text(std::string_view file_name);

}  // namespace velka
