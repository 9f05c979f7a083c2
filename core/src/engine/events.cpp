/*
 * Supplies the event feed's positions: the scenario's view centre is projected to metres, and each
 * raised event is stamped with the clock's time and its metre position unprojected back to
 * latitude and longitude.
 */
#include <utility>

#include "engine/engine.hpp"
#include "sim/sim.hpp"

namespace velka {

Vec2 view_centre(const Sim& sim) {
  return sim.proj.project(sim.spec.view.center);
}

void raise_event(Sim& sim, EventKind kind, std::uint8_t severity, std::string label, std::string text,
                 std::uint32_t count, Vec2 pos) {
  // The feed keeps degrees, so the metre position is converted before the record is appended.
  const LatLon at = sim.proj.unproject(pos);
  sim.events.push_back({.t = sim.t,
                        .kind = kind,
                        .label = std::move(label),
                        .severity = severity,
                        .text = std::move(text),
                        .lat = at.lat,
                        .lon = at.lon,
                        .count = count});
}

}  // namespace velka
