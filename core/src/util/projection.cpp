/*
 * Equirectangular projection about an origin: a longitude offset is scaled by cos(origin latitude)
 * * 111320 m, a latitude offset by a fixed 110574 m, and unproject divides back.
 */
#include "util/projection.hpp"

#include <cmath>

namespace velka {

Projection Projection::at_origin(LatLon origin) {
  // The constant converts degrees to radians for std::cos.
  return {origin.lat, origin.lon, std::cos(origin.lat * 0.017453292519943295) * 111320.0, 110574.0};
}

Vec2 Projection::project(double lat, double lon) const {
  return {static_cast<float>((lon - lon0) * kx), static_cast<float>((lat - lat0) * ky)};
}

LatLon Projection::unproject(Vec2 p) const { return {lat0 + p.y / ky, lon0 + p.x / kx}; }

}  // namespace velka
