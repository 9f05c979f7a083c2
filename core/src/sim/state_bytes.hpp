#pragma once
#include <functional>
#include <string_view>

#include "sim/sim.hpp"

namespace velka {

/// Receives the state's bytes in pieces, in order.
using ByteSink = std::function<void(std::string_view)>;

/// Feeds the run's whole state to `sink` in one fixed order: the clock, the
/// generator's position, every person with activity and knowledge, every
/// victim, team, site with its board, settlement, zone, road, tower and
/// message, operations' knowledge and the counters. Two runs that feed the
/// same bytes are in the same state; hashing them is how whole runs are
/// compared across builds.
///
/// Only what the model means is written, never how it is stored: a set is
/// its members, a list its values, scratch and lookup tables are left out,
/// so a faster layout of the same state yields the same bytes.
void write_state(const Sim& sim, const ByteSink& sink);

}  // namespace velka
