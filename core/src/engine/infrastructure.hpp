#pragma once
#include <cstdint>

namespace velka {

struct Sim;

/// Opens every tick: zone power shares, base stations up or down, road_open
/// messages for reopened roads, emergency-call line tokens.
void update_infra(Sim& sim);

/// Whether the person has mains power where they are now.
bool has_power(const Sim& sim, std::uint32_t agent);

}  // namespace velka
