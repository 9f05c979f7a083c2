#include "sim/routing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace velka {

namespace {

/// Rings of grid cells searched around a point: 0..63, about 126 km each way.
constexpr std::int64_t kMaxRing = 63;
/// Trips up to this straight distance go directly, metres.
constexpr float kStraightTrip = 1500;
constexpr float kCarSpeed = 500;       ///< metres per minute along a routed plan
constexpr float kOffRoadCar = 400;     ///< metres per minute without a road graph
constexpr float kWalk = 70;            ///< metres per minute
constexpr float kElderlyWalk = 45;     ///< metres per minute

/// The mover knows the road is cut and has not heard it reopened.
bool believed_cut(const BitSet& known, const RoadEdge& e) {
  return e.cut_msg != kNone && known.contains(e.cut_msg) && !(e.open_msg != kNone && known.contains(e.open_msg));
}

}  // namespace

std::optional<std::uint32_t> nearest_node(const Sim& sim, Vec2 p) {
  if (sim.nodes.empty() || sim.node_grid.empty()) return std::nullopt;
  const Cell c = cell_of(p, kNodeCell);
  std::uint32_t best = kNone;
  float best_d2 = 0;
  auto scan = [&](std::int64_t x, std::int64_t y) {
    if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max() ||
        y < std::numeric_limits<std::int32_t>::min() || y > std::numeric_limits<std::int32_t>::max())
      return;
    const auto it = sim.node_grid.find({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    if (it == sim.node_grid.end()) return;
    for (std::uint32_t n : it->second) {
      const float d2 = dist2(sim.nodes[n], p);
      // Cells are visited ring by ring, not in index order: ties go to the lower index.
      if (best == kNone || d2 < best_d2 || (d2 == best_d2 && n < best)) best = n, best_d2 = d2;
    }
  };
  for (std::int64_t r = 0; r <= kMaxRing; ++r) {
    if (r == 0) {
      scan(c.x, c.y);
    } else {
      for (std::int64_t x = c.x - r; x <= c.x + r; ++x) {
        scan(x, c.y - r);
        scan(x, c.y + r);
      }
      for (std::int64_t y = c.y - r + 1; y <= c.y + r - 1; ++y) {
        scan(c.x - r, y);
        scan(c.x + r, y);
      }
    }
    // Every node of a later ring lies at least r cells away.
    if (best != kNone && (r > kMaxRing - 1 || static_cast<float>(r) * kNodeCell > std::sqrt(best_d2))) return best;
  }
  return std::nullopt;
}

std::optional<Route> route(const Sim& sim, std::uint32_t mover, std::uint32_t start, std::uint32_t goal,
                           Travel how) {
  using Entry = std::pair<float, std::uint32_t>;  // (cost in minutes, node)
  RouteScratch& s = sim.route_scratch;
  const std::size_t n = sim.nodes.size();
  if (s.stamp.size() != n || ++s.current == 0) {
    s.dist.assign(n, 0.0f);
    s.prev_node.assign(n, kNone);
    s.prev_edge.assign(n, kNone);
    s.stamp.assign(n, 0);
    s.current = 1;
  }
  const std::uint32_t now = s.current;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  auto dist = [&](std::uint32_t node) { return s.stamp[node] == now ? s.dist[node] : kInf; };
  const BitSet& known = sim.known[mover];

  // A binary heap ordered by cost alone, driven exactly as a priority queue
  // would drive it: entries of equal cost leave in the heap's own order.
  auto later = [](const Entry& l, const Entry& r) { return l.first > r.first; };
  std::vector<Entry>& heap = s.heap;
  heap.clear();
  auto push = [&](Entry e) {
    heap.push_back(e);
    std::push_heap(heap.begin(), heap.end(), later);
  };
  s.stamp[start] = now;
  s.dist[start] = 0;
  s.prev_node[start] = kNone;
  s.prev_edge[start] = kNone;
  push({0.0f, start});
  while (!heap.empty()) {
    const auto [c, node] = heap.front();
    std::pop_heap(heap.begin(), heap.end(), later);
    heap.pop_back();
    if (node == goal) break;
    if (c > dist(node)) continue;  // stale
    for (const Adjacent& next : sim.adj[node]) {
      const RoadEdge& e = sim.edges[next.edge];
      float speed = how == Travel::vehicle ? e.car_speed : kRouteWalk;
      if (believed_cut(known, e)) {
        if (how == Travel::vehicle || !e.foot_ok) continue;
        speed = kRouteWalk;
      }
      const float w = c + e.length_m / speed;
      if (w < dist(next.node)) {
        s.stamp[next.node] = now;
        s.dist[next.node] = w;
        s.prev_node[next.node] = node;
        s.prev_edge[next.node] = next.edge;
        push({w, next.node});
      }
    }
  }
  if (dist(goal) == kInf) return std::nullopt;

  Route out;
  for (std::uint32_t at = goal; at != start; at = s.prev_node[at]) {
    out.nodes.push_back(at);
    out.edges.push_back(s.prev_edge[at]);
  }
  out.nodes.push_back(start);
  std::reverse(out.nodes.begin(), out.nodes.end());
  std::reverse(out.edges.begin(), out.edges.end());
  return out;
}

bool plan_move(Sim& sim, std::uint32_t agent, std::uint32_t goal_node, PlanGoal goal, Vec2 dest) {
  Agent& a = sim.agents[agent];
  const Travel how = travel_of(a);
  const bool in_car = how == Travel::vehicle;
  const float walk = a.age_class == AgeClass::elderly ? kElderlyWalk : kWalk;
  const float d = std::sqrt(dist2(a.pos, dest));

  Plan plan;
  if (d > kStraightTrip && !sim.nodes.empty()) {
    const std::optional<std::uint32_t> start = nearest_node(sim, a.pos);
    const std::optional<std::uint32_t> end = goal_node != kNone ? std::optional(goal_node) : nearest_node(sim, dest);
    if (!start || !end) return false;
    Route path{{*start}, {}};
    if (*start != *end) {
      std::optional<Route> found = route(sim, agent, *start, *end, how);
      if (!found) return false;
      path = std::move(*found);
    }
    plan.points.reserve(path.nodes.size() + 2);
    plan.points.push_back(a.pos);
    for (std::uint32_t node : path.nodes) plan.points.push_back(sim.nodes[node]);
    plan.points.push_back(dest);
    plan.legs.reserve(path.edges.size() + 2);
    plan.legs.push_back(kNone);
    plan.legs.insert(plan.legs.end(), path.edges.begin(), path.edges.end());
    plan.legs.push_back(kNone);
    // The plan moves at one flat speed; the edges' car speeds only rank the routes.
    plan.speed = in_car ? kCarSpeed : walk;
  } else {
    // A driver walks short trips, though it does not count as on foot.
    plan.points = {a.pos, dest};
    plan.legs = {kNone};
    plan.speed = in_car && d > kStraightTrip ? kOffRoadCar : walk;
  }
  plan.goal = goal;
  plan.started_at = sim.t;
  plan.on_foot = !in_car;
  sim.plan[agent] = std::move(plan);
  a.site = kNone;
  return true;
}

}  // namespace velka
