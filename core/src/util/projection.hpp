#pragma once
#include "util/vec2.hpp"

namespace velka {

/// A latitude/longitude pair in decimal degrees.
struct LatLon {
  double lat = 0;
  double lon = 0;

  bool operator==(const LatLon&) const = default;
};

/// Latitude/longitude to the local metric plane of a scenario and back.
struct Projection {
  double lat0 = 0;  ///< origin latitude, degrees
  double lon0 = 0;  ///< origin longitude, degrees
  double kx = 0;    ///< metres per degree of longitude at the origin
  double ky = 0;    ///< metres per degree of latitude

  /// The projection centred on `origin`.
  static Projection at_origin(LatLon origin);

  /// Metres east and north of the origin; computed in f64, narrowed only at the end.
  Vec2 project(double lat, double lon) const;
  Vec2 project(LatLon p) const { return project(p.lat, p.lon); }
  LatLon unproject(Vec2 p) const;
};

}  // namespace velka
