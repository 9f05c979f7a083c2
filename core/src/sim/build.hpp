#pragma once
#include <cstdint>
#include <string_view>

#include "model/model.hpp"
#include "sim/sim.hpp"
#include "util/curve.hpp"
#include "util/vec2.hpp"

namespace velka {

// World construction (`Sim::create`) and the small operations it shares with
// the tick.

/// Appends `a` to `agents`, idle and knowing nothing, with an empty entry in
/// each per-agent table (not `household_of`); returns its index. Every table
/// indexed by agent must grow in step, so people are only ever added here.
std::uint32_t append_agent(Sim& sim, const Agent& a);

/// Draws a person's phone, app, carrier, battery, car and keys, appends the
/// person to `agents` with an empty entry in each per-agent table (not
/// `household_of`), and returns the new agent's index.
std::uint32_t new_agent(Sim& sim, Role role, std::uint16_t zone, std::uint32_t settlement, AgeClass age_class,
                        bool student, Vec2 pos);

/// Residents read from the text of a household file, one household per line
/// after the header; with a population scale below 1 each line of seven or
/// more fields is kept by its own draw. Settlement head counts become the sum
/// of their kept households.
void populate_households(Sim& sim, std::string_view text);

/// A random point inside a site: its rectangular floor when it has one, else its disc.
Vec2 random_in_site(Sim& sim, std::uint32_t site);

/// The zone of the settlement or site nearest to `p` (settlements first, then
/// sites; the first on equal distance); 0 when there are neither.
std::uint16_t zone_near(const Sim& sim, Vec2 p);

/// Clock hour of the day from an ISO 8601 start text, as written (its offset
/// ignored); 12.0 when the text does not give one.
float start_hour_of(std::string_view start);

/// The hour at which a falling survival curve reaches `u`; +infinity when it never does.
double survival_hour(const Curve& survival, double u);

}  // namespace velka
