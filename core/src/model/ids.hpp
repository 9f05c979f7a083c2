#pragma once
#include <cstdint>
#include <limits>

namespace velka {

// Records refer to each other by index into the tables of the `Sim`: u32 for
// people, sites, settlements, messages, towers, edges, nodes and victims, u16
// for zones and exits, u8 for carriers. "None" is the all-ones value of the
// index's width.

/// No person, site, settlement, message, tower, edge, node, victim or team.
inline constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
/// No zone or exit.
inline constexpr std::uint16_t kNone16 = std::numeric_limits<std::uint16_t>::max();
/// No carrier (also "not decided" for small codes such as `evac_choice`).
inline constexpr std::uint8_t kNone8 = std::numeric_limits<std::uint8_t>::max();

/// A time that never comes, in minutes since the disaster.
inline constexpr float kNever = std::numeric_limits<float>::infinity();
/// A time before anything happened ("never so far" for last-done times).
inline constexpr float kLongAgo = -std::numeric_limits<float>::infinity();

}  // namespace velka
