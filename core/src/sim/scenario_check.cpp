#include "sim/scenario_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <string>

#include "spec/catalogue.hpp"
#include "spec/households.hpp"
#include "spec/param_bounds.hpp"
#include "util/number_text.hpp"

namespace velka {

namespace {

using IdMap = std::map<std::string, std::uint32_t>;

std::string num(double v) {
  return number_text(v);
}

std::string num(std::size_t v) {
  return std::to_string(v);
}

class Checker {
 public:
  explicit Checker(const ScenarioSpec& spec) : spec_(spec) {}

  std::vector<std::string> run() {
    references();
    clock();
    positions();
    sizes();
    defaults();
    return std::move(errors_);
  }

 private:
  void add(std::string text) { errors_.push_back(std::move(text)); }

  static bool known(const IdMap& ids, const std::string& id) { return ids.contains(id); }

  // The order is construction's: its first error is the first one listed here.
  void references() {
    const IdMap zones = index_by_id(spec_.zones);
    const IdMap nodes = index_by_id(spec_.road_nodes);
    const IdMap sites = index_by_id(spec_.sites);
    for (const RoadSpec& r : spec_.roads) {
      if (!known(nodes, r.a)) add("unknown road node " + r.a);
      if (!known(nodes, r.b)) add("unknown road node " + r.b);
    }
    for (const SiteSpec& s : spec_.sites)
      if (!known(zones, s.zone)) add("unknown zone " + s.zone);
    for (const SettlementSpec& s : spec_.settlements) {
      if (!known(zones, s.zone)) add("unknown zone " + s.zone);
      if (s.node && !known(nodes, *s.node)) add("unknown road node " + *s.node);
      for (const std::string& id : s.shelters)
        if (!known(sites, id)) add("unknown shelter " + id);
    }
    for (const ExitSpec& e : spec_.exits)
      if (!known(nodes, e.node)) add("unknown exit node " + e.node);
    if (spec_.households)
      if (auto file = household_file(*spec_.households); !file) add(file.error());
  }

  // A run must end, and every tick must move the clock on: the clock counts
  // minutes in single precision, so a tick far below its resolution (or of
  // zero) leaves it standing, and a duration past the limits never ends in time.
  void clock() {
    if (!(spec_.duration_h >= 0 && spec_.duration_h <= kMaxDurationH))
      add("duration_h must be between 0 and " + num(kMaxDurationH) + " hours, not " + num(spec_.duration_h));
    bool steps_ok = true;
    for (std::size_t i = 0; i < spec_.dt_schedule.size(); ++i) {
      const auto [from_h, step_min] = spec_.dt_schedule[i];
      if (!std::isfinite(from_h)) {
        add("dt_schedule[" + num(i) + "]: the hour must be a number, not " + num(from_h));
        steps_ok = false;
      }
      if (!(step_min >= kMinTickMin && step_min <= kMaxTickMin)) {
        add("dt_schedule[" + num(i) + "]: the step must be between " + num(kMinTickMin) + " and " + num(kMaxTickMin) +
            " minutes, not " + num(step_min));
        steps_ok = false;
      }
    }
    if (steps_ok && spec_.duration_h <= kMaxDurationH) most("the number of ticks", ticks(), kMaxTicks);
  }

  // The ticks a run takes, counted per stretch of the schedule. A tick's length
  // is the step of the last listed entry whose hour has come, so the entries
  // are visited by hour, keeping the latest listed one met.
  double ticks() const {
    const auto& schedule = spec_.dt_schedule;
    std::vector<std::size_t> by_hour(schedule.size());
    std::iota(by_hour.begin(), by_hour.end(), std::size_t{0});
    std::stable_sort(by_hour.begin(), by_hour.end(),
                     [&](std::size_t x, std::size_t y) { return schedule[x][0] < schedule[y][0]; });
    const double end = spec_.duration_h;
    std::optional<std::size_t> latest;
    std::size_t next = 0;
    double at = 0, total = 0;
    while (true) {
      for (; next < by_hour.size() && schedule[by_hour[next]][0] <= at; ++next)
        latest = std::max(latest.value_or(0), by_hour[next]);
      if (!(at < end)) return total;
      const double step = latest ? schedule[*latest][1] : 1.0;
      const double until = next < by_hour.size() ? std::min(schedule[by_hour[next]][0], end) : end;
      // A stretch ends within a tick, so each may take one more.
      total += std::ceil((until - at) * 60.0 / step);
      at = until;
    }
  }

  // Latitude first: a pair written longitude first is the usual slip, and in
  // most of the world it puts the latitude out of range.
  void position(const std::string& where, const LatLon& p) {
    if (!(std::abs(p.lat) <= 90))
      add(where + ": latitude " + num(p.lat) + " is outside -90 to 90 (positions are [latitude, longitude])");
    if (!(std::abs(p.lon) <= 180)) add(where + ": longitude " + num(p.lon) + " is outside -180 to 180");
  }

  void positions() {
    position("origin", spec_.origin);
    for (const auto& s : spec_.settlements) position("settlement " + s.id, s.pos);
    for (const auto& s : spec_.sites) position("site " + s.id, s.pos);
    for (const auto& n : spec_.road_nodes) position("road node " + n.id, n.pos);
    for (std::size_t i = 0; i < spec_.towers.extra.size(); ++i)
      position("towers.extra[" + num(i) + "]", spec_.towers.extra[i]);
  }

  void radius(const std::string& where, double r) {
    if (!(r > 0 && r <= kMaxRadiusM))
      add(where + " must be more than 0 and at most " + num(kMaxRadiusM) + " metres, not " + num(r));
  }

  void most(const std::string& what, double value, double limit) {
    if (!(value <= limit)) add(what + " is " + num(value) + "; at most " + num(limit) + " can be simulated");
  }

  static double peak(const Curve& c) {
    double top = 0;
    for (const auto& [h, v] : c.points)
      top = std::isnan(v) ? std::numeric_limits<double>::infinity() : std::max(top, v);
    return top;
  }

  // What construction and the run make one of per unit: people, base stations
  // and their grid cells, responders.
  void sizes() {
    if (spec_.carriers.size() > kMaxCarriers)
      add(num(spec_.carriers.size()) + " carriers; at most " + num(kMaxCarriers) + " can be simulated");
    // Zone indices are 16 bits wide, with the all-ones value meaning none.
    constexpr std::uint16_t kMaxZones = std::numeric_limits<std::uint16_t>::max() - 1;
    if (spec_.zones.size() > kMaxZones)
      add(num(spec_.zones.size()) + " zones; at most " + num(std::size_t{kMaxZones}) + " can be simulated");

    // With a household file the settlements' head counts come from it, and its size is known.
    double people = 0;
    if (!spec_.households)
      for (const auto& s : spec_.settlements) people += s.pop;
    for (const auto& s : spec_.sites) people += s.occupancy;
    const double staff_ratio = spec_.behavior.staff_ratio;
    for (const auto& s : spec_.sites)
      if (s.kind == SiteKind::shelter && s.designated) people += std::max(1.0, std::round(s.capacity * staff_ratio));
    most("the number of people (settlements, building occupants, shelter staff)", people, kMaxPeople);

    const double per_tower = spec_.towers.people_per_tower;
    if (!std::isfinite(per_tower) || per_tower <= 0) {
      add("towers.people_per_tower must be more than 0, not " + num(per_tower));
    } else {
      double per_carrier = static_cast<double>(spec_.towers.extra.size());
      for (const auto& s : spec_.settlements) per_carrier += std::max(1.0, std::ceil(s.pop / per_tower));
      for (const auto& s : spec_.sites)
        if (s.occupancy > 0) per_carrier += std::max(1.0, std::ceil(s.occupancy / per_tower));
      double own = 0;
      for (const auto& c : spec_.carriers) own += c.roams_on ? 0 : 1;
      most("the number of generated base stations", per_carrier * own, kMaxTowers);
    }
    radius("towers.radius_m", spec_.towers.radius_m);
    for (const auto& s : spec_.ships) radius("ship " + s.name + ": radius_m", s.radius_m);
    for (const auto& s : spec_.mobile_bs) radius("mobile base station " + s.name + ": radius_m", s.radius_m);

    most("the largest value of rescue.teams", peak(spec_.rescue.teams), kMaxResponders);
    most("the largest value of rescue.helicopters", peak(spec_.rescue.helicopters), kMaxResponders);
    most("rescue.local_teams", spec_.rescue.local_teams, kMaxResponders);
    most("the largest value of supply.trucks", peak(spec_.supply.trucks), kMaxResponders);
    most("supply.liaisons_per_zone", spec_.supply.liaisons_per_zone, kMaxLiaisonsPerZone);
  }

  // The scenario's own parameter defaults are held to the bounds any run's are.
  void defaults() {
    const ParamOverrides& d = spec_.defaults;
    for (const auto& [key, value] :
         {std::pair{"population_scale", d.population_scale}, std::pair{"adoption", d.adoption},
          std::pair{"adoption_students", d.adoption_students}, std::pair{"mesh_range_m", d.mesh_range_m}})
      if (value)
        if (auto ok = check_param_bound(key, *value); !ok) add("defaults." + ok.error());
  }

  const ScenarioSpec& spec_;
  std::vector<std::string> errors_;
};

}  // namespace

std::vector<std::string> scenario_errors(const ScenarioSpec& spec) {
  return Checker(spec).run();
}

}  // namespace velka
