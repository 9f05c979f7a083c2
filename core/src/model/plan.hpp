#pragma once
#include <cstdint>
#include <variant>
#include <vector>

#include "util/vec2.hpp"

namespace velka {

/// The purpose of a trip: a tag the caller chooses and reads back on arrival,
/// with one payload (a site, exit or household index, or nothing).
struct PlanGoal {
  enum Tag : std::uint32_t {
    home = 0,
    site = 1,         ///< payload: the site index
    exit = 2,         ///< payload: the exit index (leaving the area)
    team_target = 3,  ///< a response team's target (settlement, victim, false request)
    point = 4,        ///< tsunami flight, parking near a shelter, a signal spot
    household = 5,    ///< payload: the household index within the mover's settlement
  };
  Tag tag = home;
  std::uint32_t payload = 0;

  static PlanGoal to_home() { return {home, 0}; }
  static PlanGoal to_site(std::uint32_t s) { return {site, s}; }
  static PlanGoal to_exit(std::uint16_t e) { return {exit, e}; }
  static PlanGoal to_team_target() { return {team_target, 0}; }
  static PlanGoal to_point() { return {point, 0}; }
  static PlanGoal to_household(std::uint32_t h) { return {household, h}; }

  bool operator==(const PlanGoal&) const = default;
};

/// A movement plan: a polyline walked or driven at one flat speed.
struct Plan {
  std::vector<Vec2> points;         ///< first: the mover when planned; last: the destination
  std::vector<std::uint32_t> legs;  ///< leg i runs from point i to i + 1: its edge, or kNone off-road
  PlanGoal goal;
  std::uint32_t leg = 0;  ///< index of the current leg
  float along = 0;        ///< metres travelled on the current leg
  float speed = 0;        ///< metres per minute
  float started_at = 0;   ///< minutes
  bool on_foot = false;   ///< the mover is not in a vehicle

  bool operator==(const Plan&) const = default;
};

/// Standing still, with nothing planned.
struct Idle {
  bool operator==(const Idle&) const = default;
};

/// A pause: nothing until `until`, then the follow-up action `then`.
struct Wait {
  enum Then : std::uint8_t {
    nothing = 0,
    go_to_shelter = 1,
    go_home = 2,
    go_to_shelter_again = 3,  ///< acts as go_to_shelter
    come_back = 4,            ///< come back into the area from outside
  };
  float until = 0;  ///< minutes
  Then then = nothing;

  bool operator==(const Wait&) const = default;
};

/// What a person is doing: idle, moving along a plan, or waiting.
using Activity = std::variant<Idle, Plan, Wait>;

inline bool is_moving(const Activity& a) { return std::holds_alternative<Plan>(a); }
inline bool is_waiting(const Activity& a) { return std::holds_alternative<Wait>(a); }
inline bool is_idle(const Activity& a) { return std::holds_alternative<Idle>(a); }

}  // namespace velka
