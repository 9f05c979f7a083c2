#pragma once
// What other modules may call of the engine: the tick, the infrastructure and
// the engine's own sub-steps of the tick.
#include "engine/infrastructure.hpp"
#include "engine/tick.hpp"

#include <cstdint>
#include <string>

#include "model/event.hpp"
#include "model/message.hpp"
#include "util/vec2.hpp"

namespace velka {

struct Sim;
struct ProximityGrids;

/// The scenario's view centre in metres (narrowed to f32): where events without a place of their own are shown.
Vec2 view_centre(const Sim& sim);
/// Appends an event of the feed at the clock's time, at `pos` (metres, shown in degrees).
void raise_event(Sim& sim, EventKind kind, std::uint8_t severity, std::string label, std::string text,
                 std::uint32_t count, Vec2 pos);

/// Scheduled broadcasts issued and received by television, radio, loudspeakers and cell broadcast.
void broadcasts_step(Sim& sim);
/// Settlements reached by the tsunami in this tick count who is still in the inundation area.
void tsunami_step(Sim& sim);
/// Scenario fires that start in this tick.
void fires_step(Sim& sim);
/// Residents' own decisions: tsunami flight, evacuation, trips, visits, leaving, pauses.
void residents_step(Sim& sim);
/// Every mover advances along its plan; cut roads met on the way; arrivals.
void move_step(Sim& sim);
/// The one pass over everyone of the tick, after movement: heads counted
/// where they stand, phones charged or drained and listed when due, and the
/// proximity grids brought up to date. Each person is visited once, in id
/// order, so his record is read from memory once for all three.
void census_step(Sim& sim);
/// The head count's share of that pass: `clear_head_count`, then `count_head`
/// for every person in ascending order. Everyone alive, in the area and not a
/// responder counts at the site he stands at.
void clear_head_count(Sim& sim);
void count_head(Sim& sim, std::uint32_t agent);
/// Shelter stocks, need, surplus and roster messages, events and notice boards,
/// for the heads the pass counted.
void shelters_step(Sim& sim);
/// Face-to-face talks between people standing close together; uses the contact step's grids.
void talks_step(Sim& sim, const ProximityGrids& grids);

/// Sends the person to the first shelter of its settlement with room (all full:
/// the first); it becomes the person's post. A person without a settlement
/// goes back to the shelter that is already its post, if any. True when a trip
/// was planned.
bool go_to_shelter(Sim& sim, std::uint32_t agent);
/// A person at shelter `site` pins the urgent news it knows to the notice board
/// and reads what is pinned there.
void deposit_at_shelter(Sim& sim, std::uint32_t agent, std::uint32_t site);
/// The shelter `site` issues a message about itself carrying its head count; it
/// is pinned to its board and told to its keepers who are there. Returns its id.
std::uint32_t shelter_msg(Sim& sim, std::uint32_t site, MsgKind kind, std::string text);

}  // namespace velka
