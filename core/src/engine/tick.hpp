#pragma once
#include <vector>

#include "spec/scenario.hpp"

namespace velka {

struct Sim;

/// Advances the world by one tick: every sub-step in its fixed order, then the
/// clock, then the hourly sample. Callers stop once `t` reaches `end_t`.
void step(Sim& sim);

/// The tick length in minutes for a tick starting at `t_min`: the last
/// [hour, minutes] pair of the schedule whose hour has been reached, else 1.
float step_length(const std::vector<Pair>& schedule, float t_min);

}  // namespace velka
