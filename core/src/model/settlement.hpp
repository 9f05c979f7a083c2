#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "model/ids.hpp"
#include "util/vec2.hpp"

namespace velka {

/// One household: its home and its members, in creation order.
struct Household {
  Vec2 home;
  std::vector<std::uint32_t> members;

  bool operator==(const Household&) const = default;
};

/// A populated place. Its other scenario figures (elderly share, evacuation and
/// car ratios, tsunami heights) are read from the scenario when needed.
struct Settlement {
  std::string id;
  std::string name;
  std::uint16_t zone = 0;
  Vec2 pos;                              ///< centre
  float radius = 0;                      ///< metres
  std::uint32_t pop = 0;                 ///< population
  double collapse = 0;                   ///< share of collapsed houses
  float tsunami_at = kNever;             ///< minutes; tsunami arrival
  std::uint32_t node = kNone;            ///< road access point
  std::vector<std::uint32_t> shelters;   ///< the shelters its people go to; the first is the main one
  Vec2 flee_to;                          ///< where its coastal people flee from a tsunami
  std::vector<Household> households;     ///< in creation order
  float isolated_since = kNever;         ///< minutes; cut off since
  std::uint32_t isolated_msg = kNone;    ///< its `isolated` message
  float search_effort = 0;               ///< search effort spent there
  bool isolated_event_sent = false;
  bool tsunami_reported = false;         ///< the tsunami's arrival has been dealt with

  bool operator==(const Settlement&) const = default;
};

}  // namespace velka
