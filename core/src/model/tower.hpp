#pragma once
#include <cstdint>
#include <limits>
#include <string>

#include "model/ids.hpp"
#include "util/vec2.hpp"

namespace velka {

/// One base station: generated for a carrier, ship-borne or mobile.
struct Tower {
  std::string name;              ///< empty for generated towers
  Vec2 pos;
  float radius = 0;              ///< coverage, metres
  std::uint16_t zone = 0;        ///< municipality whose power and outage curves apply
  std::uint8_t carrier = kNone8; ///< owning carrier; none for ships and mobile stations
  std::uint32_t carriers = 0;    ///< bit i set for each carrier i served
  float from = 0;                ///< minutes; service window
  float until = kNever;
  float capacity = std::numeric_limits<float>::infinity();  ///< users it can serve
  float key = 1.0f;              ///< per-tower key for outage decisions
  bool up = false;               ///< in service at this tick
  bool temporary = false;        ///< a ship or mobile station
  std::uint32_t load = 0;        ///< phones served in this tick
  std::uint32_t prev_load = 0;   ///< phones served in the previous tick

  bool operator==(const Tower&) const = default;
};

}  // namespace velka
