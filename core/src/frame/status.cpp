/*
 * Assembles a Status reply for a simulation's current clock. It gathers the sample from
 * compute_sample, the counters, the per-tower, per-road and per-site state, the events and series
 * points past caller-given offsets, and the newest messages. Nothing in the simulation is changed.
 * clock_label formats the clock as a day number and a time for the reply's label.
 */
#include <cmath>
#include <cstdio>

#include "frame/frame.hpp"
#include "metrics/metrics.hpp"

namespace velka {
namespace {

// However long the run, a status reply carries at most this many messages, so
// its size does not grow with the run.
constexpr std::size_t kNewestMessages = 60;

float hours(float minutes) { return minutes / 60.0f; }

// Stock in days for the people present; -1 when there is nothing to divide by.
float days_of(double stock, std::uint32_t present, double per_person_day) {
  // present is widened to double before the multiply. With nobody present or a zero rate the
  // divisor is 0 and -1 comes back, and the negated test also catches a NaN rate; e.g. 300 litres
  // for 50 people at 3 per day gives 2 days.
  const double divisor = present * per_person_day;
  if (!(divisor > 0)) return -1.0f;
  return static_cast<float>(stock / divisor);
}

SiteStatus site_status(const Sim& sim, const Site& s) {
  const SupplySpec& supply = sim.spec.supply;
  SiteStatus st;
  st.present = s.present;
  st.peak = s.peak;
  st.water_days = days_of(s.water_l, s.present, supply.water_l_per_person_day);
  st.food_days = days_of(s.food, s.present, supply.food_per_person_day);
  // Internet comes from either the fixed-line time or Starlink, so Starlink alone sets both flags.
  st.starlink = sim.t >= s.starlink_at;
  st.internet = sim.t >= s.fixed_at || st.starlink;
  // A site counts as known if headquarters knows it, it was reported to headquarters, or
  // operations knows it.
  st.known = s.known_to_hq || s.reported_to_hq || s.known_to_ops;
  // Only occupied sites can be short; an empty site with no stock is not.
  st.short_ = s.present > 0 && (s.water_l <= 0 || s.food <= 0);
  st.need = s.water_msg != kNone || s.food_msg != kNone;
  st.surplus = s.surplus_msg != kNone;
  st.board = s.known.count;
  return st;
}

// A road may be believed cut while already open, and open while the operations
// still believe it cut: the second value follows what the operations know.
std::pair<bool, bool> road_status(const Sim& sim, const RoadEdge& e) {
  // The real state is cut inside the half-open window [cut_from, cut_until).
  const bool cut = e.cut_from <= sim.t && sim.t < e.cut_until;
  // Believed cut while operations knows the cut message and either no open message exists or
  // operations does not yet know it.
  const bool believed = e.cut_msg != kNone && sim.ops_known.contains(e.cut_msg) &&
                        (e.open_msg == kNone || !sim.ops_known.contains(e.open_msg));
  return {cut, believed};
}

MsgInfo msg_info(const Sim& sim, const Message& m) {
  const LatLon p = sim.proj.unproject(m.pos);
  MsgInfo mi;
  mi.id = m.id;
  mi.kind = m.kind;
  mi.text = m.text;
  mi.created_h = hours(m.created_at);
  mi.internet_h = hours(m.internet_at);
  mi.hq_h = hours(m.hq_at);
  mi.ops_h = hours(m.ops_at);
  mi.sns_h = hours(m.sns_at);
  mi.mesh_h = hours(m.mesh_at);
  mi.reach = m.reach;
  mi.via_mesh = m.via_mesh;
  mi.lat = p.lat;
  mi.lon = p.lon;
  mi.fake = m.fake;
  return mi;
}

template <class T>
std::vector<T> tail_from(const std::vector<T>& all, std::uint64_t from) {
  // An offset at or past the end gives an empty list, so passing back the last total returns
  // nothing new.
  if (from >= all.size()) return {};
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

}  // namespace

std::string clock_label(float t_min) {
  const double t = t_min;
  // Day 0 starts at t = 0; e.g. 1530 minutes is day 1 (1530 / 1440 floored), 01:30 (90 minutes
  // into that day, 30 past the hour).
  const auto day = static_cast<long long>(std::floor(t / 1440.0));
  const auto hh = static_cast<int>(std::floor(std::fmod(t, 1440.0) / 60.0));
  const auto mm = static_cast<int>(std::floor(std::fmod(t, 60.0)));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld日 %02d:%02d", day, hh, mm);
  return buf;
}

Status status(const Sim& sim, std::uint64_t events_from, std::uint64_t series_from) {
  Status st;
  st.t = sim.t;
  st.label = clock_label(sim.t);
  // The run counts as done once the clock reaches end_t.
  st.done = sim.t >= sim.end_t;
  st.now = compute_sample(sim);
  st.counters = sim.counters;

  st.towers_up.reserve(sim.towers.size());
  for (const Tower& t : sim.towers) st.towers_up.push_back(t.up);
  st.roads.reserve(sim.edges.size());
  for (const RoadEdge& e : sim.edges) st.roads.push_back(road_status(sim, e));
  st.sites.reserve(sim.sites.size());
  for (const Site& s : sim.sites) st.sites.push_back(site_status(sim, s));

  st.events = tail_from(sim.events, events_from);
  st.events_total = sim.events.size();
  st.series = tail_from(sim.series, series_from);
  st.series_total = sim.series.size();

  const std::size_t n = sim.messages.size();
  const std::size_t shown = std::min(n, kNewestMessages);
  st.messages.reserve(shown);
  // Messages are copied newest first: k = 0 takes the last created one, so with 100 messages the
  // reply holds indices 99 down to 40.
  for (std::size_t k = 0; k < shown; ++k) st.messages.push_back(msg_info(sim, sim.messages[n - 1 - k]));
  st.messages_total = n;

  st.sd_demand = sim.sd_demand;
  st.sd_capacity = sim.sd_capacity;
  st.depot_water = sim.depot_water;
  return st;
}

}  // namespace velka
