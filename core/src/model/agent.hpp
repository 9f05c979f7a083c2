#pragma once
#include <cstddef>
#include <cstdint>

#include "model/ids.hpp"
#include "util/vec2.hpp"

namespace velka {

enum class Role : std::uint8_t { resident, student, staff, rescue_team, supply_truck, liaison };

/// Normal, trapped under a collapsed house, or dead.
enum class AgentState : std::uint8_t { normal, trapped, dead };

/// Indexes the scenario's three phone ownership shares.
enum class AgeClass : std::uint8_t { child, adult, elderly };

/// A resident's evacuation decision; `none` until decided.
enum class EvacChoice : std::uint8_t { stay_home, shelter, car, building, none = kNone8 };

/// Tsunami flight decision: none yet, own decision made, decision after a warning made.
enum class TsunamiStage : std::uint8_t { none, own, warned };

/// One person, or the crew of a responder vehicle.
///
/// Only fixed-size fields live here, the ones touched on most ticks in the
/// first 64 bytes; the record starts on a cache line, so that the per-tick
/// passes over some 130 000 people stream through one line each. The person's
/// activity (`Sim::plan`), the trapped-message ids it has reported
/// (`Sim::reported`) and its knowledge (`Sim::known`) are per-person side
/// tables of the `Sim`, indexed by the same agent id.
struct alignas(64) Agent {
  // Read by nearly every pass of a tick.
  Vec2 pos;                                ///< where the person is now
  AgentState state = AgentState::normal;
  Role role = Role::resident;
  AgeClass age_class = AgeClass::adult;
  EvacChoice evac_choice = EvacChoice::none;
  std::uint16_t zone = 0;                  ///< municipality
  std::uint16_t exit = kNone16;            ///< exit by which the person left; set = off the map
  std::uint32_t site = kNone;              ///< site the person is at now (none while travelling or at home)
  std::uint32_t settlement = kNone;        ///< settlement the person belongs to
  bool has_phone = false;
  bool has_app = false;                    ///< the phone runs the Velka app
  bool has_carnav = false;                 ///< the household car carries a Velka navigation unit
  bool online = false;                     ///< the phone has a data connection at this tick
  bool indoors = true;                     ///< inside a building (shorter mesh range)
  bool settled = false;                    ///< staying where it is
  bool coastal = false;                    ///< must flee from a tsunami
  bool has_car = false;                    ///< a resident who drives
  float battery = 0;                       ///< charge, 0..1
  float next_sync_at = 0;                  ///< minutes; next app or car-unit sync
  float next_call_at = 0;                  ///< minutes; next call attempt
  float resume_at = 0;                     ///< minutes; earliest next own move
  std::uint8_t carrier = 0;                ///< index into the scenario's carriers
  bool is_ios = false;                     ///< an iPhone: slower discovery
  bool leader = false;                     ///< community leader
  TsunamiStage tsunami_stage = TsunamiStage::none;
  float jitter = 0;                        ///< per-person key in [0, 1) for later decisions
  Vec2 home;                               ///< where the person lives or was placed; the battery pass asks if he is there

  // Read by fewer passes.
  float pace = 0;                          ///< per-person factor of connection quality, [0.15, 1)
  float last_mesh_at = kLongAgo;           ///< minutes; last mesh exchange
  std::uint32_t post = kNone;              ///< site a staff member belongs to
  std::uint32_t victim = kNone;            ///< the person's `Victim` while or after trapped
  std::uint32_t team = kNone;              ///< the `Team` a responder vehicle's crew moves for
  float warned_at = kNever;                ///< minutes; first learnt a tsunami warning
  float anpi_family_at = kNever;           ///< minutes; family outside learnt the person is safe
  float anpi_hq_at = kNever;               ///< minutes; headquarters learnt the person is safe
  bool direct_capable = false;             ///< the phone can use direct-to-cell satellite service
  bool evacuated = false;                  ///< a coastal person who has reached safety
  bool carnav_connected = false;           ///< the navigation unit has its own cellular module
  bool family_outside = false;             ///< family outside waits for a safety notice
  bool in_inundation = false;              ///< home lies where the tsunami will reach
  bool anpi_registered = false;            ///< the safety notice has been entered into a device
  bool leaving = false;                    ///< set off to leave the area for good

  bool operator==(const Agent&) const = default;
};

static_assert(offsetof(Agent, pace) == 64, "the fields read on every tick fill the first cache line");

/// Where a person made at construction lives: (settlement, household within it),
/// or none for people outside households.
struct HouseholdOf {
  std::uint32_t settlement = kNone;
  std::uint32_t household = kNone;

  bool operator==(const HouseholdOf&) const = default;
};

}  // namespace velka
