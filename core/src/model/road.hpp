#pragma once
#include <cstdint>
#include <string>

#include "model/ids.hpp"

namespace velka {

/// An undirected road between two nodes.
struct RoadEdge {
  std::string name;
  std::uint32_t a = kNone;
  std::uint32_t b = kNone;
  float length_m = 0;
  float car_speed = 0;         ///< metres per minute
  float cut_from = kNever;     ///< minutes; never when the road is not cut
  float cut_until = kNever;    ///< minutes
  bool foot_ok = true;         ///< passable on foot while cut
  std::string cause;           ///< empty when not cut
  std::uint32_t cut_msg = kNone;   ///< its road_cut message
  std::uint32_t open_msg = kNone;  ///< its road_open message

  bool operator==(const RoadEdge&) const = default;
};

/// One entry of a node's adjacency list: the edge and the node at its other end.
struct Adjacent {
  std::uint32_t edge = kNone;
  std::uint32_t node = kNone;

  bool operator==(const Adjacent&) const = default;
};

}  // namespace velka
