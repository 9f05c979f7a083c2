/*
 * Builds the StaticInfo snapshot of a run: the parts that do not change with the clock, read from
 * the scenario spec and the simulation. Positions held in projected coordinates are turned back
 * into latitude and longitude with the simulation's projection. Times kept in minutes are turned
 * into hours. Site notes and road geometry are matched to their spec entries by index.
 */
#include <algorithm>
#include <cmath>

#include "frame/frame.hpp"

namespace velka {
namespace {

// Road geometry comes from the scenario file; five decimals (about a metre)
// is all a map line needs and keeps the reply small.
double round5(double v) { return std::round(v * 1e5) / 1e5; }

// Simulation times are minutes and the reply uses hours, e.g. 90 becomes 1.5.
float hours(float minutes) { return minutes / 60.0f; }

}  // namespace

StaticInfo static_info(const Sim& sim) {
  const ScenarioSpec& spec = sim.spec;
  StaticInfo info;
  info.id = spec.id;
  info.name = spec.name;
  info.description = spec.description;
  info.start = spec.start;
  info.duration_h = spec.duration_h;
  info.view = spec.view;
  info.projection = sim.proj;
  info.params = sim.params;

  info.sites.reserve(sim.sites.size());
  for (std::size_t i = 0; i < sim.sites.size(); ++i) {
    const Site& s = sim.sites[i];
    const LatLon p = sim.proj.unproject(s.pos);
    SiteInfo si;
    si.id = s.id;
    si.name = s.name;
    si.kind = s.kind;
    si.lat = p.lat;
    si.lon = p.lon;
    si.radius = s.radius;
    si.floor = s.floor;
    si.capacity = s.capacity;
    si.designated = s.designated;
    si.peak_observed = s.peak_observed;
    // starlink_from_h is only converted when params.starlink_fixed is set; otherwise kNever is
    // written.
    si.starlink_from_h = sim.params.starlink_fixed ? hours(s.starlink_at) : kNever;
    // The note comes from the spec site at the same index; a site beyond the spec list gets none.
    if (i < spec.sites.size()) si.note = spec.sites[i].note;
    info.sites.push_back(std::move(si));
  }

  info.settlements.reserve(sim.settlements.size());
  for (const Settlement& s : sim.settlements) {
    const LatLon p = sim.proj.unproject(s.pos);
    info.settlements.push_back({s.name, p.lat, p.lon, s.pop, s.radius});
  }

  // Edge i is paired with spec road i, so only edges that have a matching spec road are exported.
  const std::size_t roads = std::min(sim.edges.size(), spec.roads.size());
  info.roads.reserve(roads);
  for (std::size_t i = 0; i < roads; ++i) {
    const RoadEdge& e = sim.edges[i];
    RoadInfo r;
    for (const LatLon& g : spec.roads[i].geom) r.geom.push_back({round5(g.lat), round5(g.lon)});
    r.name = e.name;
    // An endpoint index outside the node list gives a default LatLon instead of reading past the
    // end.
    r.a = e.a < sim.nodes.size() ? sim.proj.unproject(sim.nodes[e.a]) : LatLon{};
    r.b = e.b < sim.nodes.size() ? sim.proj.unproject(sim.nodes[e.b]) : LatLon{};
    // An edge whose cut_from is kNever was never cut and gets kNever for both times; otherwise
    // both times are converted to hours.
    const bool cut = e.cut_from != kNever;
    r.cut_from_h = cut ? hours(e.cut_from) : kNever;
    r.cut_until_h = cut ? hours(e.cut_until) : kNever;
    r.foot_ok = e.foot_ok;
    r.cause = e.cause;
    info.roads.push_back(std::move(r));
  }

  info.towers.reserve(sim.towers.size());
  for (const Tower& t : sim.towers) {
    const LatLon p = sim.proj.unproject(t.pos);
    TowerInfo ti;
    ti.lat = p.lat;
    ti.lon = p.lon;
    // kNone8 marks a tower without a carrier; carrier then stays empty and is written as null.
    if (t.carrier != kNone8) ti.carrier = t.carrier;
    ti.radius = t.radius;
    ti.temporary = t.temporary;
    ti.name = t.name;
    ti.from_h = hours(t.from);
    ti.until_h = hours(t.until);
    info.towers.push_back(std::move(ti));
  }

  for (const CarrierSpec& c : spec.carriers) info.carriers.push_back({c.id, c.name});
  for (const Zone& z : sim.zones) info.zones.push_back({z.id, z.name});
  info.sources = spec.sources;
  info.notes = spec.notes;
  info.victims = static_cast<std::uint32_t>(sim.victims.size());
  return info;
}

}  // namespace velka
