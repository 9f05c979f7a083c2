#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/ids.hpp"
#include "spec/scenario.hpp"
#include "util/bitset.hpp"
#include "util/vec2.hpp"

namespace velka {

/// A named facility: shelter, headquarters, fire station, building, depot and so on.
struct Site {
  std::string id;
  std::string name;
  SiteKind kind = SiteKind::shelter;
  std::uint16_t zone = 0;
  Vec2 pos;                                  ///< centre
  float radius = 0;                          ///< metres
  std::optional<std::pair<float, float>> floor;  ///< width and depth of a rectangular floor, metres
  std::uint32_t capacity = 0;                ///< people it is built to hold
  bool designated = false;                   ///< officially designated shelter
  bool known_to_hq = false;                  ///< the municipal headquarters knows it from the start
  std::optional<std::uint32_t> peak_observed;  ///< recorded peak of evacuees, shown only
  double water_l = 0;                        ///< litres held
  double food = 0;                           ///< meals held
  float power_at = kNever;                   ///< minutes; mains power back
  float fixed_at = kNever;                   ///< minutes; fixed line working
  float satphone_at = kNever;                ///< minutes; satellite phone on site
  float starlink_at = kNever;                ///< minutes; Starlink terminal working
  float open_at = 0;                         ///< minutes; opens and its staff take post
  std::uint32_t node = kNone;                ///< road access point
  std::vector<std::uint32_t> occupants;      ///< people who stay at the site (staff)
  BitSet known;                              ///< the notice board; its count is the `board` figure
  std::uint32_t present = 0;                 ///< people here in this tick
  std::uint32_t peak = 0;                    ///< most people here so far
  float next_report_at = 0;                  ///< minutes; next report to headquarters
  std::uint32_t water_msg = kNone;           ///< standing need_water message
  std::uint32_t food_msg = kNone;            ///< standing need_food message
  std::uint32_t surplus_msg = kNone;         ///< standing surplus message
  float need_level = -1;                     ///< reported level of need
  float last_supply_at = 0;                  ///< minutes; last delivery
  std::uint32_t deliveries = 0;
  double water_received = 0;                 ///< litres brought by deliveries
  std::uint32_t phones_here = 0;             ///< phones with charge here in this tick
  float starlink_share = 1.0f;               ///< share of its users' demand the terminal serves this tick
  bool known_to_ops = false;                 ///< the prefecture's operations know the site
  bool reported_to_hq = false;               ///< a headquarters learnt a need, surplus or roster about it
  bool short_reported = false;
  bool unknown_event_sent = false;
  std::vector<std::uint32_t> people_here;    ///< people here in this tick, rebuilt every tick
  std::vector<std::uint32_t> reported_safe;  ///< reported safe in person since the last roster
  float last_roster_at = kLongAgo;           ///< minutes
  float water_out_since = kNever;            ///< minutes; water stock empty since
  float food_out_since = kNever;             ///< minutes; food stock empty since
  double shortage_hours = 0;                 ///< hours without water in shortages that have ended
  bool water_event_sent = false;
  bool food_event_sent = false;
  float last_concentration_at = kLongAgo;    ///< minutes; last supply concentration event

  bool operator==(const Site&) const = default;
};

}  // namespace velka
