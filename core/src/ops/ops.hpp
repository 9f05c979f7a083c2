#pragma once
// What other modules may call of the response operations: their sub-steps of
// the tick, the arrivals movement hands over, and the team operations the
// tests drive one at a time.
#include <cstdint>

#include "model/agent.hpp"

namespace velka {

struct Sim;
struct ProximityGrids;

/// Rescue teams, helicopters, supply trucks with the depot's arrivals, and liaisons brought in by their curves.
void spawn_responders(Sim& sim);
/// Supply trucks brought in by the fleet curve, and the depot's arrivals of the tick.
void spawn_trucks(Sim& sim);
/// Trapped people: neighbours found at the start, trapped messages, deaths, rescue by neighbours.
void victims_step(Sim& sim);
/// Passers-by who come upon a trapped person not yet found; run by the contact step on its people grid.
void passers_by(Sim& sim, const ProximityGrids& grids);
/// Shelter reports, headquarters and operations, isolation checks, liaisons, rescue and supply decisions.
void ops_step(Sim& sim);

/// The agent learns, as a briefing, everything the operations know that it does not.
void brief(Sim& sim, std::uint32_t agent);
/// An agent hands what it carries to the headquarters at `site` and reads the counter:
/// the site's zone headquarters learns all the agent knows, the agent learns the
/// headquarters' pinnable news, and the agent counts as known safe there.
void deposit_at_hq(Sim& sim, std::uint32_t agent, std::uint32_t site);

/// Creates a responder vehicle at `site` with its crew agent and returns the new team's index.
/// A zone-bound team takes orders from the headquarters of the site's zone, else from operations.
std::uint32_t spawn_team(Sim& sim, Role role, std::uint32_t site, bool zone_bound, bool heli);
/// An idle rescue team picks its next job from what its command knows: a trapped
/// person, a false request to check, or, failing those, a settlement to search.
void assign_rescue(Sim& sim, std::uint32_t team);

/// One decision of a rescue team whose crew is not on the move.
void rescue_team_step(Sim& sim, std::uint32_t team);
/// One decision of a supply truck whose crew is not on the move.
void truck_step(Sim& sim, std::uint32_t team);
/// One decision of a liaison whose crew is not on the move.
void liaison_step(Sim& sim, std::uint32_t team);

}  // namespace velka
