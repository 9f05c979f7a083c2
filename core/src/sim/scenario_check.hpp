#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "spec/scenario.hpp"

namespace velka {

/// Every reason a parsed scenario cannot be built into a world, in the order
/// construction meets them: ids that name nothing (roads, sites, settlements,
/// exits, then the household file), then values that would make construction
/// or the tick divide by zero, never end, or allocate without bound. Empty when
/// the scenario can be built.
std::vector<std::string> scenario_errors(const ScenarioSpec& spec);

/// Longest run, hours (a year).
inline constexpr double kMaxDurationH = 8760;
/// Shortest and longest tick, minutes: six seconds is well above the clock's
/// resolution at a year's end, and a day is as coarse as any process here allows.
inline constexpr double kMinTickMin = 0.1;
inline constexpr double kMaxTickMin = 1440;
/// Most ticks of one run.
inline constexpr double kMaxTicks = 1'000'000;
/// Most people a world may hold: settlement residents, building occupants and shelter staff.
inline constexpr double kMaxPeople = 2'000'000;
/// Largest coverage radius of a base station, metres (each one is listed in
/// every 5 km grid cell it touches).
inline constexpr double kMaxRadiusM = 50'000;
/// Most base stations the carriers' generation may make.
inline constexpr double kMaxTowers = 100'000;
/// Most carriers: a base station's set of carriers holds 32.
inline constexpr std::size_t kMaxCarriers = 32;
/// Most rescue teams, helicopters or supply trucks a curve may ask for, and most local teams.
inline constexpr double kMaxResponders = 10'000;
/// Most liaisons per zone.
inline constexpr double kMaxLiaisonsPerZone = 1'000;

}  // namespace velka
