/*
 * Builds a ready-to-run Sim from a validated scenario and run parameters. Sim::create fills the
 * world in a fixed order: roads, then sites, zones, settlements, exits, towers and spatial grids,
 * then people, leaders, occupants, staff, household index, car navigation and trapped victims.
 * Each step reads what the earlier ones built: sites need road nodes, zones need sites,
 * settlements need sites and nodes, and towers need settlements and sites. Nearly every random
 * choice comes from the one sim.rng, so the same seed and spec give the same world only while the
 * order of draws stays as it is.
 */
#include "sim/build.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/routing.hpp"
#include "sim/scenario_check.hpp"
#include "spec/catalogue.hpp"
#include "spec/households.hpp"
#include "spec/param_bounds.hpp"

namespace velka {

namespace {

using IdMap = std::map<std::string, std::uint32_t>;

/// Side of a tower grid cell, metres.
constexpr float kTowerCell = 5000;
/// Seeds the car navigation units' own generator together with the run's seed.
constexpr std::uint64_t kCarnavSeedMix = 0x6E617669;

// Gives a pointer into the map, or null when the id is absent; the pointer stays valid only as
// long as the map does.
const std::uint32_t* find(const IdMap& ids, const std::string& id) {
  const auto it = ids.find(id);
  return it == ids.end() ? nullptr : &it->second;
}

/// An id that `scenario_errors` has already found in `ids`.
std::uint32_t resolved(const IdMap& ids, const std::string& id) { return ids.at(id); }

// Scenario times are in hours and the simulation clock is in minutes, so 1.5 h becomes 90.
float minutes_of(double hours) { return static_cast<float>(hours * 60); }
// A time the spec leaves out becomes kNever.
float minutes_or_never(const std::optional<double>& hours) { return hours ? minutes_of(*hours) : kNever; }

/// The nearest of `points` to `p`, the first on equal distance; none for no points.
std::uint32_t nearest_of(const std::vector<Vec2>& points, Vec2 p) {
  std::uint32_t best = kNone;
  float best_d2 = 0;
  for (std::uint32_t i = 0; i < points.size(); ++i) {
    const float d2 = dist2(points[i], p);
    // The strict comparison keeps the earlier index when two points are equally far away.
    if (best == kNone || d2 < best_d2) best = i, best_d2 = d2;
  }
  return best;
}

// Nodes are pushed in spec order, so a node's index matches its entry in node_ids. Each edge goes
// into the adjacency lists of both of its ends.
void build_roads(Sim& sim, const IdMap& node_ids) {
  const ScenarioSpec& spec = sim.spec;
  sim.nodes.reserve(spec.road_nodes.size());
  for (const auto& n : spec.road_nodes) sim.nodes.push_back(sim.proj.project(n.pos));
  sim.adj.assign(sim.nodes.size(), {});

  sim.edges.reserve(spec.roads.size());
  for (const auto& road : spec.roads) {
    const std::uint32_t a = resolved(node_ids, road.a);
    const std::uint32_t b = resolved(node_ids, road.b);
    RoadEdge e;
    e.name = road.name;
    e.a = a;
    e.b = b;
    // An explicit length wins. Otherwise the straight-line distance is scaled by winding, so nodes
    // 3000 m apart with winding 1.2 give 3600 m.
    e.length_m = road.length_m ? static_cast<float>(*road.length_m)
                               : std::sqrt(dist2(sim.nodes[a], sim.nodes[b])) * static_cast<float>(road.winding);
    // Converts km/h to metres per minute: 60 km/h gives 1000.
    e.car_speed = static_cast<float>(road.speed_kmh * 1000 / 60);
    // Roads without a cut keep the RoadEdge defaults for the cut window, foot access and cause.
    if (road.cut) {
      e.cut_from = minutes_of(road.cut->from_h);
      e.cut_until = minutes_of(road.cut->until_h);
      e.foot_ok = road.cut->foot_ok;
      e.cause = road.cut->cause;
    }
    // The new edge's id is its index before the push.
    const auto id = static_cast<std::uint32_t>(sim.edges.size());
    sim.edges.push_back(std::move(e));
    sim.adj[a].push_back({id, b});
    sim.adj[b].push_back({id, a});
  }
}

// Needs sim.nodes to be built already, because each site is tied to its nearest road node.
void build_sites(Sim& sim, const IdMap& zone_ids) {
  sim.sites.reserve(sim.spec.sites.size());
  for (const auto& ss : sim.spec.sites) {
    Site s;
    s.id = ss.id;
    s.name = ss.name;
    s.kind = ss.kind;
    s.zone = static_cast<std::uint16_t>(resolved(zone_ids, ss.zone));
    s.pos = sim.proj.project(ss.pos);
    s.radius = static_cast<float>(ss.radius_m);
    if (ss.floor) s.floor = std::pair{static_cast<float>((*ss.floor)[0]), static_cast<float>((*ss.floor)[1])};
    s.capacity = ss.capacity;
    s.designated = ss.designated;
    // Unless the spec says otherwise, HQ knows designated shelters and every site that is not a
    // shelter. An undesignated shelter starts unknown to HQ.
    s.known_to_hq = ss.known_to_hq.value_or(ss.designated || ss.kind != SiteKind::shelter);
    s.peak_observed = ss.peak_observed;
    s.water_l = ss.stock_water_l;
    s.food = ss.stock_food;
    s.power_at = minutes_or_never(ss.power_from_h);
    s.fixed_at = minutes_or_never(ss.fixed_from_h);
    s.satphone_at = minutes_or_never(ss.satphone_from_h);
    // Starlink times are taken only when the starlink_fixed parameter is set; otherwise the site
    // never gets it.
    s.starlink_at = sim.params.starlink_fixed ? minutes_or_never(ss.starlink_from_h) : kNever;
    s.open_at = minutes_of(ss.open_h);
    // kNone when the scenario has no road nodes.
    s.node = nearest_of(sim.nodes, s.pos);
    sim.sites.push_back(std::move(s));
  }
}

// Runs after build_sites because it links each zone to an HQ site.
void build_zones(Sim& sim) {
  sim.zones.reserve(sim.spec.zones.size());
  for (const auto& zs : sim.spec.zones) {
    Zone z;
    z.id = zs.id;
    z.name = zs.name;
    z.musen_ok = zs.musen_ok;
    sim.zones.push_back(std::move(z));
  }
  for (std::uint32_t i = 0; i < sim.sites.size(); ++i) {
    const Site& s = sim.sites[i];
    // The first HQ site listed in a zone becomes its hq_site. HQ sites whose zone index is out of
    // range are skipped.
    if (s.kind == SiteKind::hq && s.zone < sim.zones.size() && sim.zones[s.zone].hq_site == kNone)
      sim.zones[s.zone].hq_site = i;
  }
  // One power-outage value per zone, starting at zero.
  sim.zone_power_out.assign(sim.zones.size(), 0.0f);
}

/// The four shelters of the settlement's zone nearest to it, nearest first.
std::vector<std::uint32_t> nearest_shelters(const Sim& sim, const Settlement& st) {
  // Only shelters in the settlement's own zone count. The stable sort keeps site order among equal
  // distances, and a zone with fewer than four shelters gives fewer.
  std::vector<std::pair<float, std::uint32_t>> by_distance;
  for (std::uint32_t i = 0; i < sim.sites.size(); ++i) {
    const Site& s = sim.sites[i];
    if (s.kind == SiteKind::shelter && s.zone == st.zone) by_distance.emplace_back(dist2(s.pos, st.pos), i);
  }
  std::stable_sort(by_distance.begin(), by_distance.end(),
                   [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < by_distance.size() && i < 4; ++i) out.push_back(by_distance[i].second);
  return out;
}

/// Where the settlement's coastal people flee: the nearest high ground of its
/// zone, else its main shelter, else its own centre.
Vec2 flee_point(const Sim& sim, const Settlement& st) {
  std::uint32_t best = kNone;
  float best_d2 = 0;
  for (std::uint32_t i = 0; i < sim.sites.size(); ++i) {
    const Site& s = sim.sites[i];
    if (s.kind != SiteKind::high_ground || s.zone != st.zone) continue;
    const float d2 = dist2(s.pos, st.pos);
    if (best == kNone || d2 < best_d2) best = i, best_d2 = d2;
  }
  if (best != kNone) return sim.sites[best].pos;
  // Depends on st.shelters being filled before this is called, as build_settlements does.
  if (!st.shelters.empty()) return sim.sites[st.shelters.front()].pos;
  return st.pos;
}

// Needs sites and nodes already built: shelters, flee points and the fallback node all come from
// them.
void build_settlements(Sim& sim, const IdMap& zone_ids, const IdMap& node_ids, const IdMap& site_ids) {
  sim.settlements.reserve(sim.spec.settlements.size());
  for (const auto& ss : sim.spec.settlements) {
    Settlement st;
    st.id = ss.id;
    st.name = ss.name;
    st.zone = static_cast<std::uint16_t>(resolved(zone_ids, ss.zone));
    st.pos = sim.proj.project(ss.pos);
    st.radius = static_cast<float>(ss.radius_m);
    st.pop = ss.pop;
    st.collapse = ss.collapse;
    st.tsunami_at = minutes_or_never(ss.tsunami_arrival_h);
    // An explicit node in the spec wins; otherwise the nearest road node is used.
    st.node = ss.node ? resolved(node_ids, *ss.node) : nearest_of(sim.nodes, st.pos);
    if (ss.shelters.empty()) {
      st.shelters = nearest_shelters(sim, st);
    } else {
      // Listed shelters are used in the order given, with no zone check.
      for (const auto& id : ss.shelters) st.shelters.push_back(resolved(site_ids, id));
    }
    st.flee_to = flee_point(sim, st);
    sim.settlements.push_back(std::move(st));
  }
}

void build_exits(Sim& sim, const IdMap& node_ids) {
  for (const auto& es : sim.spec.exits)
    sim.exits.push_back({es.id, es.name, resolved(node_ids, es.node), es.travel_h, es.internet});
}

/// Where people are, for spreading a carrier's towers: settlements, then occupied buildings.
struct PopulationSource {
  Vec2 centre;
  float radius = 0;
  std::uint32_t count = 0;
  std::uint16_t zone = 0;
};

// Settlement sources come first, one per settlement and aligned by index. Sites with occupancy
// follow. Counts are the spec's unscaled figures.
std::vector<PopulationSource> population_sources(const Sim& sim) {
  std::vector<PopulationSource> out;
  for (std::size_t i = 0; i < sim.settlements.size(); ++i) {
    const Settlement& st = sim.settlements[i];
    out.push_back({st.pos, st.radius, sim.spec.settlements[i].pop, st.zone});
  }
  for (std::size_t i = 0; i < sim.sites.size(); ++i) {
    // sim.sites and spec.sites share indices because build_sites pushed them in spec order.
    const std::uint32_t occupancy = sim.spec.sites[i].occupancy;
    if (occupancy > 0) out.push_back({sim.sites[i].pos, sim.sites[i].radius, occupancy, sim.sites[i].zone});
  }
  return out;
}

Tower carrier_tower(const Sim& sim, std::uint8_t carrier, Vec2 pos, std::uint16_t zone, float key) {
  Tower t;
  t.pos = pos;
  t.radius = static_cast<float>(sim.spec.towers.radius_m);
  t.zone = zone;
  t.carrier = carrier;
  // The one-bit carrier mask covers only carriers 0 to 31; a higher index gets an empty mask.
  t.carriers = carrier < 32 ? 1u << carrier : 0u;
  t.key = key;
  t.up = true;
  return t;
}

/// Bits of the listed carriers that the scenario defines (a tower's mask holds 32).
std::uint32_t carrier_bits(const IdMap& carrier_ids, const std::vector<std::string>& ids) {
  // Ids that are unknown, or whose index is 32 or more, are left out of the mask without notice.
  std::uint32_t bits = 0;
  for (const auto& id : ids)
    if (const std::uint32_t* c = find(carrier_ids, id); c && *c < 32) bits |= 1u << *c;
  return bits;
}

// Roaming carriers get no towers of their own. Every other carrier gets towers spread over each
// population source plus one at each extra point, so extra points are repeated per carrier.
void build_towers(Sim& sim, const IdMap& carrier_ids) {
  const ScenarioSpec& spec = sim.spec;
  sim.roam_host.resize(spec.carriers.size());
  for (std::size_t i = 0; i < spec.carriers.size(); ++i) {
    // A carrier maps to its host's index, or to itself when it has no roams_on or the host id is
    // not found.
    const std::uint32_t* host = spec.carriers[i].roams_on ? find(carrier_ids, *spec.carriers[i].roams_on) : nullptr;
    sim.roam_host[i] = static_cast<std::uint8_t>(host ? *host : i);
  }

  const std::vector<PopulationSource> sources = population_sources(sim);
  for (std::size_t k = 0; k < spec.carriers.size(); ++k) {
    if (spec.carriers[k].roams_on) continue;
    const auto carrier = static_cast<std::uint8_t>(k);
    for (const PopulationSource& src : sources) {
      // This is the tower count, not people per tower: 2500 people at 1000 per tower gives 3. The
      // max below gives even an empty source one tower.
      const double per_tower = std::ceil(src.count / spec.towers.people_per_tower);
      const std::uint32_t n = std::max<std::uint32_t>(1, to_u32(per_tower));
      for (std::uint32_t j = 0; j < n; ++j) {
        const float theta = sim.rng.angle();
        // The square root of a uniform draw spreads towers evenly over the disc, within 60% of the
        // source's radius.
        const float r = std::sqrt(sim.rng.uniform_f32()) * src.radius * 0.6f;
        const Vec2 pos = src.centre + polar(r, theta);
        // The angle, radius and key are three rng draws per tower, so adding a tower shifts every
        // later draw.
        const float key = sim.rng.uniform_f32();
        sim.towers.push_back(carrier_tower(sim, carrier, pos, src.zone, key));
      }
    }
    for (const LatLon& at : spec.towers.extra) {
      const Vec2 pos = sim.proj.project(at);
      const std::uint16_t zone = zone_near(sim, pos);
      const float key = sim.rng.uniform_f32();
      sim.towers.push_back(carrier_tower(sim, carrier, pos, zone, key));
    }
  }

  // Ships and mobile stations serve from their schedule; the tick brings them up.
  auto temporary = [&](const std::string& name, LatLon at, double radius_m, const std::vector<std::string>& carriers) {
    // A temporary tower has no single carrier set. Its mask comes from the listed carriers, and
    // its zone from the nearest settlement or site.
    Tower t;
    t.name = name;
    t.pos = sim.proj.project(at);
    t.radius = static_cast<float>(radius_m);
    t.zone = zone_near(sim, t.pos);
    t.carriers = carrier_bits(carrier_ids, carriers);
    t.temporary = true;
    return t;
  };
  // Ships are added only when the ships parameter is on. Each gets a service window and a
  // capacity.
  if (sim.params.ships)
    for (const auto& ship : spec.ships) {
      Tower t = temporary(ship.name, ship.pos, ship.radius_m, ship.carriers);
      t.from = minutes_of(ship.from_h);
      t.until = minutes_of(ship.until_h);
      t.capacity = static_cast<float>(ship.capacity);
      sim.towers.push_back(std::move(t));
    }
  // Mobile base stations get only a start time, not an end.
  if (sim.params.mobile_bs)
    for (const auto& bs : spec.mobile_bs) {
      Tower t = temporary(bs.name, bs.pos, bs.radius_m, bs.carriers);
      t.from = minutes_of(bs.from_h);
      sim.towers.push_back(std::move(t));
    }
}

// Each tower is listed in every grid cell its bounding square touches, so a lookup in one cell
// finds all towers that might reach it.
void build_grids(Sim& sim) {
  for (std::uint32_t i = 0; i < sim.towers.size(); ++i) {
    const Tower& t = sim.towers[i];
    const std::int32_t x0 = cell_coord(t.pos.x - t.radius, kTowerCell);
    const std::int32_t x1 = cell_coord(t.pos.x + t.radius, kTowerCell);
    const std::int32_t y0 = cell_coord(t.pos.y - t.radius, kTowerCell);
    const std::int32_t y1 = cell_coord(t.pos.y + t.radius, kTowerCell);
    // The loop counters are 64-bit so that cx <= x1 still ends when x1 is the largest 32-bit
    // value.
    for (std::int64_t cx = x0; cx <= x1; ++cx)
      for (std::int64_t cy = y0; cy <= y1; ++cy)
        sim.tower_grid[{static_cast<std::int32_t>(cx), static_cast<std::int32_t>(cy)}].push_back(i);
  }
  // A node goes in just the one cell that holds it.
  for (std::uint32_t i = 0; i < sim.nodes.size(); ++i) sim.node_grid[cell_of(sim.nodes[i], kNodeCell)].push_back(i);
}

// ---- People ----

AgeClass age_class_of(double u, double elderly) {
  // The lowest band of u, up to elderly, is elderly, the next 0.11 is child, and the rest adult.
  // With elderly 0.3, u = 0.35 is a child and 0.45 an adult.
  if (u < elderly) return AgeClass::elderly;
  if (u < elderly + 0.11) return AgeClass::child;
  return AgeClass::adult;
}

/// Residents drawn around the settlement centres, in households of about the scenario's mean size.
void populate_around_centres(Sim& sim) {
  // Keeps the mean household size at least one.
  const double hs = std::max(sim.spec.behavior.household_size, 1.0);
  for (std::uint32_t s = 0; s < sim.settlements.size(); ++s) {
    const SettlementSpec& ss = sim.spec.settlements[s];
    // The scaled head count for this settlement. The loop below fills it exactly.
    const std::uint32_t n = round_u32(ss.pop * sim.params.population_scale);
    for (std::uint32_t placed = 0; placed < n;) {
      // Size is round(2·u·hs) clamped to 1..6, which averages about hs. With hs 2.5 and u 0.7 this
      // gives round(3.5) = 4.
      const double size_d = std::clamp(std::round(2 * sim.rng.uniform_f64() * hs), 1.0, 6.0);
      // The last household is cut short so the settlement gets exactly n people.
      const std::uint32_t size = std::min(static_cast<std::uint32_t>(size_d), n - placed);
      const float theta = sim.rng.angle();
      const float r = std::sqrt(sim.rng.uniform_f32()) * sim.settlements[s].radius;
      Household h{sim.settlements[s].pos + polar(r, theta), {}};
      for (std::uint32_t m = 0; m < size; ++m) {
        const AgeClass age = age_class_of(sim.rng.uniform_f64(), ss.elderly);
        // Members stand within 4 m of the household's home point on each axis.
        const float dx = sim.rng.uniform_f32(-4, 4);
        const float dy = sim.rng.uniform_f32(-4, 4);
        const std::uint32_t a =
            new_agent(sim, Role::resident, sim.settlements[s].zone, s, age, false, h.home + Vec2{dx, dy});
        // tsunami_zone is the share of residents, drawn one by one, who count as both coastal and
        // inside the inundation area.
        if (sim.rng.uniform_f64() < ss.tsunami_zone) {
          sim.agents[a].coastal = true;
          sim.agents[a].in_inundation = true;
          ++sim.counters.tsunami_population;
        }
        h.members.push_back(a);
      }
      sim.settlements[s].households.push_back(std::move(h));
      placed += size;
    }
  }
}

/// The lines of a household file after the header, each without its line end.
std::vector<std::string_view> data_lines(std::string_view text) {
  // The first line is always dropped as a header, and a trailing CR is removed. A final newline
  // adds no empty line, but blank lines in the middle are kept.
  std::vector<std::string_view> lines;
  bool header = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (header) {
      header = false;
      continue;
    }
    lines.push_back(line);
  }
  return lines;
}

/// Field `i` of a comma-separated line, or nothing when the line is shorter.
std::optional<std::string_view> field(std::string_view line, std::size_t i) {
  // Skips i commas. For "a,b,c", i = 1 gives "b", i = 2 gives "c" up to the line's end, and i = 3
  // gives nothing.
  for (std::size_t k = 0; k < i; ++k) {
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    line.remove_prefix(comma + 1);
  }
  return line.substr(0, line.find(','));
}

/// A few adults per hundred residents make rounds of their settlement.
void pick_leaders(Sim& sim) {
  // Candidates are non-child agents in normal state from the settlement's households. That leaves
  // out occupants and staff, who are created later.
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t s = 0; s < sim.settlements.size(); ++s) {
    const double lp = sim.spec.settlements[s].leaders_per_100.value_or(sim.spec.behavior.leaders_per_100);
    candidates.clear();
    for (const Household& h : sim.settlements[s].households)
      for (std::uint32_t m : h.members)
        if (sim.agents[m].age_class != AgeClass::child && sim.agents[m].state == AgentState::normal)
          candidates.push_back(m);
    if (candidates.empty()) continue;
    const auto count = static_cast<std::uint32_t>(candidates.size());
    // With 250 candidates and 2 per hundred, k = 5. Any positive rate gives at least one leader.
    std::uint32_t k = std::min(round_u32(count * lp / 100), count);
    if (lp > 0) k = std::max<std::uint32_t>(k, 1);
    // Picks are drawn with replacement, so one agent can be picked twice and end with fewer than k
    // leaders.
    for (std::uint32_t i = 0; i < k; ++i) sim.agents[candidates[sim.rng.index(count)]].leader = true;
  }
}

// Occupants belong to no settlement and stand at the building itself.
void place_occupants(Sim& sim) {
  for (std::uint32_t s = 0; s < sim.sites.size(); ++s) {
    const SiteSpec& ss = sim.spec.sites[s];
    if (ss.occupancy == 0) continue;
    const std::uint32_t n = round_u32(ss.occupancy * sim.params.population_scale);
    for (std::uint32_t i = 0; i < n; ++i) {
      const Vec2 pos = random_in_site(sim, s);
      const bool student = sim.rng.uniform_f64() < ss.student_share;
      AgeClass age = AgeClass::adult;
      // Non-students have a 10% chance of being elderly; students are always adults.
      if (!student && sim.rng.uniform_f64() < 0.1) age = AgeClass::elderly;
      const std::uint32_t a =
          new_agent(sim, student ? Role::student : Role::resident, sim.sites[s].zone, kNone, age, student, pos);
      sim.agents[a].site = s;
      // Students are kept without a car whatever new_agent drew for them.
      if (student) sim.agents[a].has_car = false;
    }
  }
}

// Only designated shelters get staff. Each gets at least one even at tiny population scales, so
// capacity 500, ratio 0.02 and scale 1 give 10.
void place_staff(Sim& sim) {
  for (std::uint32_t s = 0; s < sim.sites.size(); ++s) {
    if (sim.sites[s].kind != SiteKind::shelter || !sim.sites[s].designated) continue;
    const double want = sim.sites[s].capacity * sim.spec.behavior.staff_ratio * sim.params.population_scale;
    const std::uint32_t n = std::max<std::uint32_t>(1, round_u32(want));
    for (std::uint32_t i = 0; i < n; ++i) {
      const Vec2 pos = random_in_site(sim, s);
      const std::uint32_t a = new_agent(sim, Role::staff, sim.sites[s].zone, kNone, AgeClass::adult, false, pos);
      Agent& staff = sim.agents[a];
      staff.post = s;
      staff.site = s;
      staff.settled = true;
      // Staff wait until their shelter opens and are counted as its occupants from the start.
      sim.plan.set(a, Wait{sim.sites[s].open_at, Wait::nothing});
      sim.sites[s].occupants.push_back(a);
    }
  }
}

// Must run after every agent exists, since it is sized to sim.agents. Agents outside settlement
// households keep the default HouseholdOf.
void fill_household_of(Sim& sim) {
  sim.household_of.assign(sim.agents.size(), HouseholdOf{});
  for (std::uint32_t s = 0; s < sim.settlements.size(); ++s) {
    const auto& households = sim.settlements[s].households;
    for (std::uint32_t h = 0; h < households.size(); ++h)
      for (std::uint32_t m : households[h].members) sim.household_of[m] = {s, h};
  }
}

/// Car navigation units come from a generator of their own, so that their
/// adoption can be varied without changing any other draw of the world.
void fit_carnav(Sim& sim) {
  Rng carnav(sim.params.seed ^ kCarnavSeedMix);
  for (const Settlement& st : sim.settlements)
    for (const Household& h : st.households) {
      // The household's first member with a car is its driver; households without a car get
      // nothing and use no draws.
      const auto driver = std::find_if(h.members.begin(), h.members.end(),
                                       [&](std::uint32_t m) { return sim.agents[m].has_car; });
      if (driver == h.members.end()) continue;
      // Both draws are taken before any comparison, so each driving household spends exactly two
      // draws whatever the adoption rates are.
      const double u1 = carnav.uniform_f64();
      const double u2 = carnav.uniform_f64();
      Agent& a = sim.agents[*driver];
      a.has_carnav = u1 < sim.params.carnav_adoption;
      a.carnav_connected = a.has_carnav && u2 < sim.params.carnav_connected;
    }
}

// Only residents of a settlement can be trapped. Occupants and staff are left out.
void trap_victims(Sim& sim) {
  std::vector<std::vector<std::uint32_t>> residents(sim.settlements.size());
  for (std::uint32_t i = 0; i < sim.agents.size(); ++i) {
    const Agent& a = sim.agents[i];
    if (a.role == Role::resident && a.settlement < residents.size()) residents[a.settlement].push_back(i);
  }
  const RescueSpec& rescue = sim.spec.rescue;
  for (std::uint32_t s = 0; s < sim.settlements.size(); ++s) {
    const std::vector<std::uint32_t>& r = residents[s];
    // x is the expected number trapped. Its whole part is certain and the fraction adds one more
    // by chance: 300 residents, collapse 0.05 and rate 0.1 give 1.5, so 1 or 2 victims.
    const double x = r.size() * sim.settlements[s].collapse * rescue.trapped_per_person_collapsed;
    const double whole = std::floor(x);
    std::uint64_t n = to_u32(whole);
    if (sim.rng.uniform_f64() < x - whole) ++n;
    n = std::min<std::uint64_t>(n, r.size());
    for (std::uint64_t i = 0; i < n; ++i) {
      // Victims are picked with replacement, and anyone already trapped is skipped, so fewer than
      // n victims can result.
      const std::uint32_t a = r[sim.rng.index(r.size())];
      if (sim.agents[a].state != AgentState::normal) continue;
      const double u_light = sim.rng.uniform_f64();
      const double u_s = sim.rng.uniform_f64();
      const bool light = u_light < rescue.light_share;
      const double hours = survival_hour(rescue.survival, u_s);
      Victim v;
      v.agent = a;
      v.settlement = s;
      // Light victims last four times the drawn survival time. Hours become minutes.
      v.deadline = static_cast<float>((light ? 4 * hours : hours) * 60);
      v.heavy = !light;
      Agent& person = sim.agents[a];
      person.victim = static_cast<std::uint32_t>(sim.victims.size());
      person.state = AgentState::trapped;
      person.settled = true;
      // A trapped person is no longer treated as coastal.
      person.coastal = false;
      sim.victims.push_back(v);
    }
  }
}

/// Reads a whole text as a number; a leading "+" is allowed.
std::optional<float> number_of(std::string_view text) {
  // from_chars does not accept a leading plus sign, so it is removed first. The whole remaining
  // text must be consumed, and empty text gives nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

// Every agent must enter through here so that all the per-agent vectors stay the same length. The
// return value is the new agent's index.
std::uint32_t append_agent(Sim& sim, const Agent& a) {
  sim.agents.push_back(a);
  sim.plan.push_back(Idle{});
  sim.reported.emplace_back();
  sim.known.emplace_back();
  sim.anpi_carry.emplace_back();
  sim.anpi_posted.push_back(0);
  return static_cast<std::uint32_t>(sim.agents.size() - 1);
}

// The rng draws happen in a fixed order, and some are conditional: phone, carrier, app, direct
// capability, battery, iOS, car, jitter, pace, family outside, first call.
std::uint32_t new_agent(Sim& sim, Role role, std::uint16_t zone, std::uint32_t settlement, AgeClass age_class,
                        bool student, Vec2 pos) {
  const ScenarioSpec& spec = sim.spec;
  const SimParams& params = sim.params;
  Rng& rng = sim.rng;
  Agent a;

  const bool staff = role == Role::staff;
  // Staff always have a phone and use no draw for it; everyone else uses a probability set by age
  // class.
  a.has_phone = staff || rng.uniform_f64() < spec.behavior.phone_by_age[static_cast<std::size_t>(age_class)];

  // Walks the cumulative carrier shares. With shares 0.4, 0.35, 0.25 and u = 0.6, the first fails,
  // u drops to 0.2, and carrier 1 is chosen. If the shares run out first, carrier 0 stays.
  double u = rng.uniform_f64();
  a.carrier = 0;
  for (std::size_t c = 0; c < spec.carriers.size(); ++c) {
    if (spec.carriers[c].share > u) {
      a.carrier = static_cast<std::uint8_t>(c);
      break;
    }
    u -= spec.carriers[c].share;
  }

  // App adoption for students and staff replaces the base rate, while elderly people scale it.
  double p = params.adoption;
  if (student)
    p = params.adoption_students;
  else if (staff)
    p = params.staff_adoption;
  else if (age_class == AgeClass::elderly)
    p *= params.elderly_adoption_factor;

  // Only phone holders draw for the app, and only those on a direct-to-cell carrier draw for
  // device support. The number of draws per agent therefore varies.
  if (a.has_phone) {
    a.has_app = rng.uniform_f64() < p;
    if (a.carrier < spec.carriers.size() && spec.carriers[a.carrier].direct_to_cell)
      a.direct_capable = rng.uniform_f64() < spec.starlink_direct.device_share;
  }
  // Staff batteries start at 0.9 without a draw; others are uniform from 0.25 to 1.
  a.battery = staff ? 0.9f : rng.uniform_f32(0.25f, 1.0f);
  // Drawn here but compared later, so its place in the draw order does not depend on age class.
  const double u_ios = rng.uniform_f64();
  // Only adults draw for a car, with an 80% chance.
  if (age_class == AgeClass::adult) a.has_car = rng.uniform_f64() < 0.8;
  a.jitter = rng.uniform_f32();
  a.pace = rng.uniform_f32(0.15f, 1.0f);
  a.family_outside = rng.uniform_f64() < spec.behavior.family_outside;
  // The first call attempt comes 1 to 20 minutes after the disaster.
  a.next_call_at = rng.uniform_f32(1, 20);
  a.is_ios = u_ios < params.ios_share;

  a.pos = pos;
  a.home = pos;
  a.role = role;
  a.zone = zone;
  a.settlement = settlement;
  a.age_class = age_class;

  return append_agent(sim, a);
}

// Builds residents from a household file; settlement populations are recounted from the rows that
// are kept.
void populate_households(Sim& sim, std::string_view text) {
  const std::vector<HouseholdRow> rows = read_households(text, sim.spec.settlements);
  const IdMap settlement_ids = index_by_id(sim.spec.settlements);

  std::uint64_t people = 0;
  for (const HouseholdRow& row : rows) people += row.people;
  // Reserves for every listed person, even if scaling later drops some rows.
  sim.agents.reserve(people + sim.agents.size());

  // Populations are reset here and rebuilt only from kept rows, counted at their full unscaled
  // size.
  for (Settlement& st : sim.settlements) st.pop = 0;
  const bool scaled = sim.params.population_scale < 1;
  // `rows` holds the lines that have seven fields and name a settlement, in
  // file order; the scaling draw comes before the district is looked at, so
  // the lines are walked here to spend exactly one draw per seven-field line.
  std::size_t next_row = 0;
  for (std::string_view line : data_lines(text)) {
    if (!field(line, 6)) continue;
    // A row is kept with probability population_scale. The draw is spent even when scaling is off
    // only if scaled is true.
    const bool dropped = scaled && sim.rng.uniform_f64() >= sim.params.population_scale;
    const std::uint32_t* district = find(settlement_ids, std::string(*field(line, 4)));
    if (!district) continue;
    // Stops if the file yields more matching lines than read_households returned.
    if (next_row >= rows.size()) break;
    const HouseholdRow& row = rows[next_row++];
    assert(row.settlement == *district);
    if (dropped) continue;

    const std::uint32_t s = row.settlement;
    const SettlementSpec& ss = sim.spec.settlements[s];
    // Inside the inundation area means within 800 m of the coast and at or below the tsunami
    // height, taken as 0 when unset. Coastal also takes in homes within 1000 m at or below the
    // flee height, so 900 m from the coast at 5 m, with a flee height of 10, is coastal but not
    // inundated.
    const bool in_inundation = row.coast_m <= 800 && row.elev_m <= ss.tsunami_height_m.value_or(0);
    const bool coastal = in_inundation || (row.coast_m <= 1000 && row.elev_m <= ss.tsunami_flee_m.value_or(0));
    Household h{sim.proj.project(row.lat, row.lon), {}};
    for (std::uint32_t m = 0; m < row.people; ++m) {
      const AgeClass age = age_class_of(sim.rng.uniform_f64(), row.elderly);
      const float dx = sim.rng.uniform_f32(-3, 3);
      const float dy = sim.rng.uniform_f32(-3, 3);
      const std::uint32_t a =
          new_agent(sim, Role::resident, sim.settlements[s].zone, s, age, false, h.home + Vec2{dx, dy});
      sim.agents[a].coastal = coastal;
      sim.agents[a].in_inundation = in_inundation;
      if (in_inundation) ++sim.counters.tsunami_population;
      h.members.push_back(a);
    }
    sim.settlements[s].pop += row.people;
    sim.settlements[s].households.push_back(std::move(h));
  }
}

// A site with a floor gives a uniform point in a centred rectangle: a 40 × 20 floor gives offsets
// within ±20 and ±10. Otherwise the point is uniform over the site's disc.
Vec2 random_in_site(Sim& sim, std::uint32_t site) {
  const Site& s = sim.sites[site];
  if (s.floor) {
    const float u = sim.rng.uniform_f32();
    const float v = sim.rng.uniform_f32();
    return s.pos + Vec2{s.floor->first * (u - 0.5f), s.floor->second * (v - 0.5f)};
  }
  const float theta = sim.rng.angle();
  const float r = s.radius * std::sqrt(sim.rng.uniform_f32());
  return s.pos + polar(r, theta);
}

// Takes the zone of the nearest settlement or site centre, the first one on equal distance.
// Without any, the result is zone 0.
std::uint16_t zone_near(const Sim& sim, Vec2 p) {
  std::uint16_t zone = 0;
  float best = 0;
  bool found = false;
  auto consider = [&](Vec2 at, std::uint16_t z) {
    const float d2 = dist2(at, p);
    if (!found || d2 < best) zone = z, best = d2, found = true;
  };
  for (const Settlement& st : sim.settlements) consider(st.pos, st.zone);
  for (const Site& s : sim.sites) consider(s.pos, s.zone);
  return zone;
}

// Reads the hour and minutes after the 'T' of the start text: "T07:30" gives 7.5. Anything that
// does not parse gives noon, and minutes need at least two characters.
float start_hour_of(std::string_view start) {
  constexpr float kNoon = 12.0f;
  const std::size_t t = start.find('T');
  if (t == std::string_view::npos) return kNoon;
  const std::string_view clock = start.substr(t + 1);
  const std::size_t colon = clock.find(':');
  if (colon == std::string_view::npos) return kNoon;
  const std::string_view rest = clock.substr(colon + 1);
  const std::optional<float> hours = number_of(clock.substr(0, colon));
  const std::optional<float> minutes = rest.size() < 2 ? std::nullopt : number_of(rest.substr(0, 2));
  if (!hours || !minutes) return kNoon;
  return *hours + *minutes / 60;
}

// Inverts a falling survival curve: it finds the first segment ending at or below u and
// interpolates inside it. For points (0,1), (24,0.5) and (72,0.1) with u = 0.3, the result is 24 +
// 0.2·48/0.4 = 48. A flat segment gives its start, and a u below every point gives infinity.
double survival_hour(const Curve& survival, double u) {
  const auto& pts = survival.points;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const auto [h0, s0] = pts[i];
    const auto [h1, s1] = pts[i + 1];
    if (s1 > u) continue;
    if (std::abs(s0 - s1) < 1e-12) return h0;
    return h0 + (s0 - u) * (h1 - h0) / (s0 - s1);
  }
  return std::numeric_limits<double>::infinity();
}

Result<Sim> Sim::create(const ScenarioSpec& spec, const SimParams& params) {
  // Only the first scenario error is reported.
  if (const std::vector<std::string> errors = scenario_errors(spec); !errors.empty()) return fail(errors.front());
  if (auto bounded = check_param_bounds(params); !bounded) return fail(bounded.error());
  Sim sim;
  sim.spec = spec;
  sim.params = params;
  sim.proj = Projection::at_origin(spec.origin);
  // Every later random draw of the world comes from this one generator, except the car navigation
  // units.
  sim.rng = Rng(params.seed);

  const IdMap zone_ids = index_by_id(spec.zones);
  const IdMap node_ids = index_by_id(spec.road_nodes);
  const IdMap site_ids = index_by_id(spec.sites);
  const IdMap carrier_ids = index_by_id(spec.carriers);

  // The order matters, since each builder reads what the earlier ones produced.
  build_roads(sim, node_ids);
  build_sites(sim, zone_ids);
  build_zones(sim);
  build_settlements(sim, zone_ids, node_ids, site_ids);
  build_exits(sim, node_ids);
  build_towers(sim, carrier_ids);
  build_grids(sim);
  // A depot id that is not among the sites is ignored.
  if (spec.supply.depot)
    if (const std::uint32_t* d = find(site_ids, *spec.supply.depot)) sim.depot = *d;

  sim.start_hour = start_hour_of(spec.start);
  sim.t = 0;
  sim.end_t = static_cast<float>(spec.duration_h * 60);

  // Residents come from the household file when there is one, otherwise from draws around the
  // settlement centres.
  if (spec.households) {
    const Result<std::string_view> text = household_file(*spec.households);
    if (!text) return fail(text.error());
    populate_households(sim, *text);
  } else {
    populate_around_centres(sim);
  }
  // Leaders come only from settlement households, so occupants and staff placed afterwards are
  // never leaders.
  pick_leaders(sim);
  place_occupants(sim);
  place_staff(sim);
  fill_household_of(sim);
  fit_carnav(sim);
  // Runs last so that victims are drawn from the final set of residents.
  trap_victims(sim);

  // The step defaults to one minute. The last schedule entry starting at or before hour zero sets
  // it.
  sim.dt = 1.0f;
  for (const auto& [from_h, step] : spec.dt_schedule)
    if (from_h <= 0) sim.dt = static_cast<float>(step);
  return sim;
}

}  // namespace velka
