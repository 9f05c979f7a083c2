#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/model.hpp"
#include "sim/sim.hpp"
#include "util/vec2.hpp"

namespace velka {

/// Side of a node grid cell, metres.
inline constexpr float kNodeCell = 2000;
/// Walking speed assumed by the route search, metres per minute.
inline constexpr float kRouteWalk = 70;

/// How a mover uses the roads: a vehicle keeps off roads it believes cut, a
/// pedestrian may still take those passable on foot.
enum class Travel : std::uint8_t { foot, vehicle };

/// A vehicle for responders (role rescue team and above) and for people with a car.
inline Travel travel_of(const Agent& a) {
  return a.role >= Role::rescue_team || a.has_car ? Travel::vehicle : Travel::foot;
}

/// A path over the road graph: its nodes from start to goal, and the edge
/// joining each two consecutive nodes (one fewer than the nodes).
struct Route {
  std::vector<std::uint32_t> nodes;
  std::vector<std::uint32_t> edges;
};

/// The road node nearest to `p`, through the 2000 m node grid; the first index
/// among equals; none without nodes or beyond 63 rings of cells (about 126 km).
std::optional<std::uint32_t> nearest_node(const Sim& sim, Vec2 p);

/// Shortest-time path from `start` to `goal` for agent `mover`, avoiding the
/// roads it believes cut (it knows the road_cut message and not the road_open
/// one); nothing when the goal cannot be reached. Whether a road is cut right
/// now plays no part: only what the mover knows does.
std::optional<Route> route(const Sim& sim, std::uint32_t mover, std::uint32_t start, std::uint32_t goal,
                           Travel how);

/// The road nodes `mover` could reach from `start` by the rules of `route`:
/// one entry per node, non-zero where reachable. Shared, as the same set
/// serves every mover starting there with the same believed cuts.
std::shared_ptr<const std::vector<char>> reachable(const Sim& sim, std::uint32_t mover, std::uint32_t start,
                                                   Travel how);

/// Makes and installs a plan that takes `agent` to `dest`, aiming at
/// `goal_node` (none: the node nearest `dest`). Trips of 1500 m or less go
/// straight, on foot. False when no road path exists; the agent is then left
/// untouched. On success the agent has left its site.
bool plan_move(Sim& sim, std::uint32_t agent, std::uint32_t goal_node, PlanGoal goal, Vec2 dest);

}  // namespace velka
