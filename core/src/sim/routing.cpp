#include "sim/routing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <queue>
#include <unordered_map>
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

/// A road that has a cut message, or may be given one as its cut window
/// holds; no other road is ever believed cut.
bool may_be_cut(const RoadEdge& e) { return e.cut_from != kNever || e.cut_msg != kNone; }

}  // namespace

// What a search or fill weighed that may differ between movers: each road it
// looked at that may be believed cut, as twice its index plus one where the
// mover believed it cut; ascending. Any mover who believes the same of each
// of these roads gets the same answer, for the search takes the very same steps.
using Watched = std::vector<std::uint32_t>;

struct RouteMemoData {
  struct Key {
    std::uint32_t start = 0;
    std::uint32_t goal = 0;
    Travel how = Travel::foot;

    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::uint64_t h = static_cast<std::uint64_t>(k.start) << 32 | k.goal;
      h ^= static_cast<std::uint64_t>(k.how) << 63;
      return static_cast<std::size_t>((h ^ (h >> 31)) * 0x9e3779b97f4a7c15ull);
    }
  };
  template <class Answer>
  struct Entry {
    Watched watched;
    Answer answer;
  };
  template <class Answer>
  using Table = std::unordered_map<Key, std::vector<Entry<Answer>>, KeyHash>;

  /// A road leaving a node, with what a search by one way of travel reads of
  /// it: its cost in minutes, and whether anyone may believe it cut. In 16
  /// bytes, four to a cache line.
  struct Arc {
    std::uint32_t node = 0;
    std::uint32_t edge = 0;
    float cost = 0;
    bool may_be_cut = false;
  };

  std::size_t nodes_seen = 0;  ///< the graph the answers hold for
  std::size_t edges_seen = 0;
  // The road graph laid out for the searches, once for each way of travel:
  // the roads leaving node n are arcs[how][first[n]] to arcs[how][first[n + 1]],
  // in adjacency order.
  std::vector<std::uint32_t> first;
  std::array<std::vector<Arc>, 2> arcs;
  Table<std::optional<Route>> routes;
  // Reach fills by way of travel. A fill finds the start's whole connected
  // part of the roads, so it serves any start within it.
  std::array<std::vector<Entry<std::shared_ptr<const std::vector<char>>>>, 2> reach;
  std::size_t route_entries = 0;
};

RouteMemo::RouteMemo() = default;
RouteMemo::~RouteMemo() = default;
RouteMemo::RouteMemo(const RouteMemo&) {}
RouteMemo::RouteMemo(RouteMemo&&) noexcept = default;
RouteMemo& RouteMemo::operator=(const RouteMemo& other) {
  if (this != &other) data_.reset();
  return *this;
}
RouteMemo& RouteMemo::operator=(RouteMemo&&) noexcept = default;

RouteMemoData& RouteMemo::data() {
  if (!data_) data_ = std::make_unique<RouteMemoData>();
  return *data_;
}

namespace {

// Bounds of the memo: past them it starts afresh, which costs only searching again.
constexpr std::size_t kPerQuestion = 4;  // answers kept for one question, for movers believing different cuts
constexpr std::size_t kRoutesKept = 8192;
constexpr std::size_t kReachKept = 16;  // per way of travel

// The memo, emptied if the road graph is no longer the one its answers are for.
RouteMemoData& memo_of(const Sim& sim) {
  RouteMemoData& memo = sim.route_memo.data();
  if (memo.nodes_seen != sim.nodes.size() || memo.edges_seen != sim.edges.size()) {
    memo = RouteMemoData{};
    memo.nodes_seen = sim.nodes.size();
    memo.edges_seen = sim.edges.size();
    memo.first.reserve(sim.adj.size() + 1);
    for (const std::vector<Adjacent>& out : sim.adj) {
      memo.first.push_back(static_cast<std::uint32_t>(memo.arcs[0].size()));
      for (const Adjacent& next : out) {
        const RoadEdge& e = sim.edges[next.edge];
        memo.arcs[static_cast<std::size_t>(Travel::foot)].push_back(
            {next.node, next.edge, e.length_m / kRouteWalk, may_be_cut(e)});
        memo.arcs[static_cast<std::size_t>(Travel::vehicle)].push_back(
            {next.node, next.edge, e.length_m / e.car_speed, may_be_cut(e)});
      }
    }
    memo.first.push_back(static_cast<std::uint32_t>(memo.arcs[0].size()));
  }
  return memo;
}

bool holds(const Sim& sim, const BitSet& known, const Watched& watched) {
  for (const std::uint32_t w : watched)
    if (believed_cut(known, sim.edges[w >> 1]) != ((w & 1) != 0)) return false;
  return true;
}

void settle(Watched& watched) {
  std::sort(watched.begin(), watched.end());
  watched.erase(std::unique(watched.begin(), watched.end()), watched.end());
}

// The answer kept for `key` that holds for `known`, if any.
template <class Answer>
const Answer* recall(const Sim& sim, const RouteMemoData::Table<Answer>& table, const RouteMemoData::Key& key,
                     const BitSet& known) {
  const auto it = table.find(key);
  if (it == table.end()) return nullptr;
  for (const auto& entry : it->second)
    if (holds(sim, known, entry.watched)) return &entry.answer;
  return nullptr;
}

// Keeps an answer, giving up the oldest for the same question, or all when too many are kept.
template <class Answer>
void keep(RouteMemoData::Table<Answer>& table, std::size_t& count, std::size_t bound, const RouteMemoData::Key& key,
          Watched watched, Answer answer) {
  if (count >= bound) {
    table.clear();
    count = 0;
  }
  auto& entries = table[key];
  if (entries.size() >= kPerQuestion) {
    entries.erase(entries.begin());
    --count;
  }
  entries.push_back({std::move(watched), std::move(answer)});
  ++count;
}

// Whether the mover may take a road that may be cut, noting in `watched` what
// it believes of it. Cut roads are closed to vehicles; on foot, those passable
// cost what any road does.
[[gnu::noinline]] bool passable(const Sim& sim, std::uint32_t edge, const BitSet& known, Travel how,
                                Watched& watched) {
  const RoadEdge& e = sim.edges[edge];
  const bool cut = believed_cut(known, e);
  watched.push_back(edge << 1 | static_cast<std::uint32_t>(cut));
  return !cut || (how == Travel::foot && e.foot_ok);
}

// The cost of taking `arc` for a mover knowing `known`; infinite where it may not pass.
float arc_cost(const Sim& sim, const RouteMemoData::Arc& arc, const BitSet& known, Travel how, Watched& watched) {
  if (arc.may_be_cut && !passable(sim, arc.edge, known, how, watched)) return std::numeric_limits<float>::infinity();
  return arc.cost;
}

std::optional<Route> search(const Sim& sim, const RouteMemoData& memo, std::uint32_t mover, std::uint32_t start,
                            std::uint32_t goal, Travel how, Watched& watched);

std::shared_ptr<const std::vector<char>> fill(const Sim& sim, const RouteMemoData& memo, std::uint32_t mover,
                                              std::uint32_t start, Travel how, Watched& watched);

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
  RouteMemoData& memo = memo_of(sim);
  const RouteMemoData::Key key{start, goal, how};
  if (const auto* kept = recall(sim, memo.routes, key, sim.known[mover])) return *kept;
  Watched watched;
  std::optional<Route> found = search(sim, memo, mover, start, goal, how, watched);
  keep(memo.routes, memo.route_entries, kRoutesKept, key, std::move(watched), found);
  return found;
}

std::shared_ptr<const std::vector<char>> reachable(const Sim& sim, std::uint32_t mover, std::uint32_t start,
                                                   Travel how) {
  RouteMemoData& memo = memo_of(sim);
  // Roads are passable both ways alike, so a start inside a part found
  // before, for the same beliefs, has that same part.
  auto& kept = memo.reach[static_cast<std::size_t>(how)];
  for (const auto& entry : kept)
    if ((*entry.answer)[start] && holds(sim, sim.known[mover], entry.watched)) return entry.answer;
  Watched watched;
  std::shared_ptr<const std::vector<char>> seen = fill(sim, memo, mover, start, how, watched);
  if (kept.size() >= kReachKept) kept.erase(kept.begin());
  kept.push_back({std::move(watched), seen});
  return seen;
}

namespace {

// The shortest-time search behind `route`, worked out afresh; notes in
// `watched` the roads it weighed that may be believed cut.
std::optional<Route> search(const Sim& sim, const RouteMemoData& memo, std::uint32_t mover, std::uint32_t start,
                            std::uint32_t goal, Travel how, Watched& watched) {
  using Entry = std::pair<float, std::uint32_t>;  // (cost in minutes, node)
  RouteScratch& s = sim.route_scratch;
  const std::size_t n = sim.nodes.size();
  if (s.visit.size() != n || ++s.current == 0) {
    s.visit.assign(n, RouteScratch::Visit{});
    s.current = 1;
  }
  const std::uint32_t now = s.current;
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<RouteScratch::Visit>& visit = s.visit;
  auto dist = [&](std::uint32_t node) { return visit[node].stamp == now ? visit[node].dist : kInf; };
  const BitSet& known = sim.known[mover];
  const std::vector<RouteMemoData::Arc>& arcs = memo.arcs[static_cast<std::size_t>(how)];

  // A binary heap ordered by cost alone, driven exactly as a priority queue
  // would drive it: entries of equal cost leave in the heap's own order.
  auto later = [](const Entry& l, const Entry& r) { return l.first > r.first; };
  std::vector<Entry>& heap = s.heap;
  heap.clear();
  auto push = [&](Entry e) {
    heap.push_back(e);
    std::push_heap(heap.begin(), heap.end(), later);
  };
  visit[start] = {now, 0.0f, kNone, kNone};
  push({0.0f, start});
  while (!heap.empty()) {
    const auto [c, node] = heap.front();
    std::pop_heap(heap.begin(), heap.end(), later);
    heap.pop_back();
    if (node == goal) break;
    if (c > dist(node)) continue;  // stale
    for (std::uint32_t k = memo.first[node]; k < memo.first[node + 1]; ++k) {
      const RouteMemoData::Arc& next = arcs[k];
      const float cost = arc_cost(sim, next, known, how, watched);
      if (cost == kInf) continue;
      const float w = c + cost;
      if (w < dist(next.node)) {
        visit[next.node] = {now, w, node, next.edge};
        push({w, next.node});
      }
    }
  }
  settle(watched);
  if (dist(goal) == kInf) return std::nullopt;

  Route out;
  for (std::uint32_t at = goal; at != start; at = visit[at].prev_node) {
    out.nodes.push_back(at);
    out.edges.push_back(visit[at].prev_edge);
  }
  out.nodes.push_back(start);
  std::reverse(out.nodes.begin(), out.nodes.end());
  std::reverse(out.edges.begin(), out.edges.end());
  return out;
}

// The flood fill behind `reachable`: a road counts where the search would
// give it a finite cost. Notes in `watched` as the search does.
std::shared_ptr<const std::vector<char>> fill(const Sim& sim, const RouteMemoData& memo, std::uint32_t mover,
                                              std::uint32_t start, Travel how, Watched& watched) {
  const BitSet& known = sim.known[mover];
  const std::vector<RouteMemoData::Arc>& arcs = memo.arcs[static_cast<std::size_t>(how)];
  auto out = std::make_shared<std::vector<char>>(sim.nodes.size(), 0);
  std::vector<char>& seen = *out;
  std::vector<std::uint32_t> stack{start};
  seen[start] = 1;
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    for (std::uint32_t k = memo.first[n]; k < memo.first[n + 1]; ++k) {
      const RouteMemoData::Arc& next = arcs[k];
      if (seen[next.node]) continue;
      if (!std::isfinite(arc_cost(sim, next, known, how, watched))) continue;
      seen[next.node] = 1;
      stack.push_back(next.node);
    }
  }
  settle(watched);
  return out;
}

}  // namespace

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
  sim.plan.set(agent, std::move(plan));
  a.site = kNone;
  return true;
}

}  // namespace velka
