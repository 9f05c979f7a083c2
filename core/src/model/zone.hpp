#pragma once
#include <cstdint>
#include <string>

#include "model/ids.hpp"
#include "util/bitset.hpp"
#include "util/curve.hpp"

namespace velka {

/// A municipality. Its outage curves stay in the scenario.
struct Zone {
  std::string id;
  std::string name;
  BitSet known;                   ///< what the municipal headquarters knows
  std::uint32_t hq_site = kNone;  ///< the first site of kind hq in the zone
  double musen_ok = 0.5;          ///< share for which the municipal radio works
  double fire_lines = 0;          ///< emergency-call line tokens available now

  bool operator==(const Zone&) const = default;
};

/// A way out of the area.
struct Exit {
  std::string id;
  std::string name;
  std::uint32_t node = kNone;  ///< road node where it is reached
  Curve travel_h;              ///< hours needed to get out, over time
  bool internet = true;        ///< leaving by it reaches places with internet

  bool operator==(const Exit&) const = default;
};

}  // namespace velka
