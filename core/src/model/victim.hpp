#pragma once
#include <cstdint>

#include "model/ids.hpp"

namespace velka {

enum class VictimStatus : std::uint8_t { trapped, freed_by_neighbors, rescued_by_team, dead };

/// One person trapped under a collapsed house.
struct Victim {
  std::uint32_t agent = kNone;
  std::uint32_t settlement = kNone;
  float deadline = kNever;  ///< minutes; dies if not freed by then
  bool heavy = false;       ///< needs a rescue team; neighbours free only light victims
  VictimStatus status = VictimStatus::trapped;
  float found_at = kNever;            ///< minutes
  float neighbor_rescue_at = kNever;  ///< minutes
  float ended_at = kNever;            ///< minutes; rescue or death
  std::uint32_t msg = kNone;          ///< its trapped message
  std::uint32_t team = kNone;         ///< the team sent for it
  std::uint32_t finder = kNone;       ///< the person who found it

  bool operator==(const Victim&) const = default;
};

}  // namespace velka
