#include "spec/param_bounds.hpp"

#include <array>
#include <string>

#include "util/number_text.hpp"

namespace velka {
namespace {

// Why each upper end is where it is: shares are shares; population and rescue
// scale what the world allocates (people, teams); contacts per minute and the
// mesh range multiply the work of every tick (the range sets the size of the
// proximity cells, whose members are scanned); the others only change results
// and are capped where they stop meaning anything (a day to discover a phone,
// a gigabit a second).
constexpr std::array kBounds = {
    ParamBound{"adoption", &SimParams::adoption, 0, 1},
    ParamBound{"adoption_students", &SimParams::adoption_students, 0, 1},
    ParamBound{"elderly_adoption_factor", &SimParams::elderly_adoption_factor, 0, 10},
    ParamBound{"staff_adoption", &SimParams::staff_adoption, 0, 1},
    ParamBound{"population_scale", &SimParams::population_scale, 0, 4},
    ParamBound{"mesh_range_m", &SimParams::mesh_range_m, 0, 1000},
    ParamBound{"mesh_range_indoor_m", &SimParams::mesh_range_indoor_m, 0, 1000},
    ParamBound{"ios_share", &SimParams::ios_share, 0, 1},
    ParamBound{"discovery_s", &SimParams::discovery_s, 0, 86400},
    ParamBound{"discovery_ios_s", &SimParams::discovery_ios_s, 0, 86400},
    ParamBound{"discovery_ios_pair_s", &SimParams::discovery_ios_pair_s, 0, 86400},
    ParamBound{"mesh_contacts_per_min", &SimParams::mesh_contacts_per_min, 0, 60},
    ParamBound{"mesh_kbps", &SimParams::mesh_kbps, 0, 1e6},
    ParamBound{"mesh_setup_s", &SimParams::mesh_setup_s, 0, 3600},
    ParamBound{"carnav_adoption", &SimParams::carnav_adoption, 0, 1},
    ParamBound{"carnav_range_m", &SimParams::carnav_range_m, 0, 1000},
    ParamBound{"carnav_connected", &SimParams::carnav_connected, 0, 1},
    ParamBound{"starlink_capacity_factor", &SimParams::starlink_capacity_factor, 0, 100},
    ParamBound{"rescue_capacity_factor", &SimParams::rescue_capacity_factor, 0, 10},
};

Result<void> check(const ParamBound& b, double value) {
  if (value >= b.min && value <= b.max) return {};
  return fail(std::string(b.key) + " must be between " + number_text(b.min) + " and " + number_text(b.max) + ", not " +
              number_text(value));
}

}  // namespace

std::span<const ParamBound> param_bounds() {
  return kBounds;
}

const ParamBound* param_bound(std::string_view key) {
  for (const ParamBound& b : kBounds)
    if (b.key == key) return &b;
  return nullptr;
}

Result<void> check_param_bound(std::string_view key, double value) {
  const ParamBound* b = param_bound(key);
  return b ? check(*b, value) : Result<void>{};
}

Result<void> check_param_bounds(const SimParams& params) {
  for (const ParamBound& b : kBounds)
    if (auto ok = check(b, params.*b.field); !ok) return ok;
  return {};
}

}  // namespace velka
