#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velka {

/// What an entry of the event feed reports. Serialised as its name.
enum class EventKind : std::uint8_t {
  rescue_too_late,
  tsunami_exposed,
  water_shortage,
  food_shortage,
  supply_concentration,
  isolated_unknown,
  unknown_road_cut,
  fake_dispatch,
  starlink_congestion,
  direct_congestion,
  anpi_unknown_long,
  shelter_unknown,
};

inline constexpr std::array<std::string_view, 12> kEventKindNames = {
    "rescue_too_late",   "tsunami_exposed", "water_shortage",      "food_shortage",
    "supply_concentration", "isolated_unknown", "unknown_road_cut", "fake_dispatch",
    "starlink_congestion", "direct_congestion", "anpi_unknown_long", "shelter_unknown"};

constexpr std::string_view name_of(EventKind k) { return kEventKindNames[static_cast<std::size_t>(k)]; }

/// One entry of the event feed, append-only. Field order is the JSON order.
struct SimEvent {
  float t = 0;  ///< minutes
  EventKind kind = EventKind::rescue_too_late;
  std::string label;      ///< a short title
  std::uint8_t severity = 1;  ///< 1 notice, 2 important, 3 grave
  std::string text;
  double lat = 0;  ///< where it happened
  double lon = 0;
  std::uint32_t count = 0;  ///< how many it concerns

  bool operator==(const SimEvent&) const = default;
};

}  // namespace velka
