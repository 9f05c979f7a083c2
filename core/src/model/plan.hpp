#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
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

/// What everyone is doing: the activities, and beside them one byte per person
/// saying which of the three each is. An activity is some 90 bytes; the passes
/// over everyone that only ask whether a person is moving read the byte. Every
/// change of kind goes through `set`, so the two never disagree.
class Activities {
 public:
  const Activity& operator[](std::size_t i) const { return all_[i]; }
  /// Replaces person `i`'s activity.
  void set(std::size_t i, Activity a) {
    kind_[i] = static_cast<std::uint8_t>(a.index());
    until_[i] = kind_[i] == kWait ? std::get<Wait>(a).until : 0.0f;
    all_[i] = std::move(a);
  }
  /// The plan of a moving person, to be walked on in place; null otherwise.
  Plan* plan_of(std::size_t i) { return kind_[i] == kPlan ? &std::get<Plan>(all_[i]) : nullptr; }
  const Plan* plan_of(std::size_t i) const { return kind_[i] == kPlan ? &std::get<Plan>(all_[i]) : nullptr; }
  bool moving(std::size_t i) const { return kind_[i] == kPlan; }
  bool waiting(std::size_t i) const { return kind_[i] == kWait; }
  /// When a waiting person's wait ends, from a dense array: most waits are
  /// looked at only to find them not yet over.
  float wait_until(std::size_t i) const { return until_[i]; }

  void push_back(Activity a) {
    kind_.push_back(static_cast<std::uint8_t>(a.index()));
    until_.push_back(kind_.back() == kWait ? std::get<Wait>(a).until : 0.0f);
    all_.push_back(std::move(a));
  }
  void emplace_back() { push_back(Idle{}); }
  std::size_t size() const { return all_.size(); }
  bool empty() const { return all_.empty(); }
  const Activity* data() const { return all_.data(); }

  bool operator==(const Activities& o) const { return all_ == o.all_; }

 private:
  static constexpr std::uint8_t kPlan = 1;  // the variant's index of each kind
  static constexpr std::uint8_t kWait = 2;
  static_assert(std::variant_size_v<Activity> == 3 && std::is_same_v<std::variant_alternative_t<1, Activity>, Plan> &&
                std::is_same_v<std::variant_alternative_t<2, Activity>, Wait>);
  std::vector<Activity> all_;
  std::vector<std::uint8_t> kind_;
  std::vector<float> until_;  // a wait's end, 0 for the other kinds
};

}  // namespace velka
