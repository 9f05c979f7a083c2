/*
 * Looks up scenario and household texts that are linked into the binary. Each text is bounded by a
 * pair of start and end symbols declared `extern "C"`. `builtin_text` matches the name exactly
 * against a table of five entries. It returns a view into that static data, or an empty view when
 * no name matches.
 */
#include "spec/builtin_data.hpp"

#include <array>
#include <utility>

// Symbols laid down by the assembler around each data file.
#define VELKA_DATA(sym)            \
  extern "C" const char sym[];     \
  extern "C" const char sym##_end[];
VELKA_DATA(velka_data_shelter_json)
VELKA_DATA(velka_data_kawauchi_json)
VELKA_DATA(velka_data_noto_json)
VELKA_DATA(velka_data_shelter_households_csv)
VELKA_DATA(velka_data_noto_households_csv)
#undef VELKA_DATA

namespace velka {

std::string_view builtin_text(std::string_view file_name) {
  static constexpr auto span = [](const char* begin, const char* end) {
    // The length is the distance from the start symbol to the end symbol.
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
  };
  const std::array<std::pair<std::string_view, std::string_view>, 5> files = {{
      {"shelter.json", span(velka_data_shelter_json, velka_data_shelter_json_end)},
      {"kawauchi.json", span(velka_data_kawauchi_json, velka_data_kawauchi_json_end)},
      {"noto.json", span(velka_data_noto_json, velka_data_noto_json_end)},
      {"shelter_households.csv", span(velka_data_shelter_households_csv, velka_data_shelter_households_csv_end)},
      {"noto_households.csv", span(velka_data_noto_households_csv, velka_data_noto_households_csv_end)},
  }};
  for (const auto& [name, text] : files) {
    if (name == file_name) return text;
  }
  // An unknown name gives an empty view rather than an error.
  return {};
}

}  // namespace velka
