#pragma once
// The views the interface gets of a world: what never changes during a run,
// the state polled as JSON, and the packed per-person frame for the dots. None
// of them changes the world.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "metrics/counters.hpp"
#include "metrics/sample.hpp"
#include "model/event.hpp"
#include "model/message.hpp"
#include "sim/sim.hpp"
#include "spec/params.hpp"
#include "util/projection.hpp"
#include "util/result.hpp"

namespace velka {

// ---- Records. Field order is the JSON order; a time that is never is +infinity
// ---- here and null in JSON.

struct SiteInfo {
  std::string id;
  std::string name;
  SiteKind kind = SiteKind::shelter;
  double lat = 0;
  double lon = 0;
  float radius = 0;                                ///< metres
  std::optional<std::pair<float, float>> floor;    ///< width and depth, metres
  std::uint32_t capacity = 0;
  bool designated = false;
  std::optional<std::uint32_t> peak_observed;
  float starlink_from_h = kNever;                  ///< hours; never without a terminal
  std::optional<std::string> note;
};

struct SettlementInfo {
  std::string name;
  double lat = 0;
  double lon = 0;
  std::uint32_t pop = 0;  ///< after construction
  float radius = 0;       ///< metres
};

struct RoadInfo {
  std::vector<LatLon> geom;  ///< rounded to 5 decimal places
  std::string name;
  LatLon a;
  LatLon b;
  float cut_from_h = kNever;
  float cut_until_h = kNever;
  bool foot_ok = true;
  std::string cause;
};

struct TowerInfo {
  double lat = 0;
  double lon = 0;
  std::optional<std::uint8_t> carrier;  ///< none for ships and mobile stations
  float radius = 0;                     ///< metres
  bool temporary = false;
  std::string name;
  float from_h = 0;
  float until_h = kNever;
};

struct NameId {
  std::string id;
  std::string name;
};

struct StaticInfo {
  std::string id;
  std::string name;
  std::string description;
  std::string start;
  double duration_h = 0;
  View view;
  Projection projection;
  SimParams params;
  std::vector<SiteInfo> sites;
  std::vector<SettlementInfo> settlements;
  std::vector<RoadInfo> roads;
  std::vector<TowerInfo> towers;
  std::vector<NameId> carriers;
  std::vector<NameId> zones;
  std::vector<SourceRef> sources;
  std::vector<std::string> notes;
  std::uint32_t victims = 0;
};

/// The state of one site at the current tick.
struct SiteStatus {
  std::uint32_t present = 0;
  std::uint32_t peak = 0;
  float water_days = -1;  ///< -1 when nobody is present or the ration is zero
  float food_days = -1;
  bool internet = false;
  bool starlink = false;
  bool known = false;  ///< headquarters or operations know the site
  bool short_ = false; ///< "short" in JSON: people present and water or food gone
  bool need = false;
  bool surplus = false;
  std::uint32_t board = 0;
};

struct MsgInfo {
  std::uint32_t id = 0;
  MsgKind kind = MsgKind::official;
  std::string text;
  float created_h = 0;
  float internet_h = kNever;
  float hq_h = kNever;
  float ops_h = kNever;
  float sns_h = kNever;
  float mesh_h = kNever;
  std::uint32_t reach = 0;
  std::uint32_t via_mesh = 0;
  double lat = 0;
  double lon = 0;
  bool fake = false;
};

struct Status {
  float t = 0;
  std::string label;
  bool done = false;
  Sample now;
  Counters counters;
  std::vector<bool> towers_up;
  std::vector<std::pair<bool, bool>> roads;  ///< [cut now, operations believe it cut]
  std::vector<SiteStatus> sites;
  std::vector<SimEvent> events;  ///< from the caller's `eventsFrom` on
  std::uint64_t events_total = 0;
  std::vector<Sample> series;    ///< from the caller's `seriesFrom` on
  std::uint64_t series_total = 0;
  std::vector<MsgInfo> messages;  ///< the newest 60, newest first
  std::uint64_t messages_total = 0;
  double sd_demand = 0;
  double sd_capacity = 0;
  double depot_water = 0;
};

/// Flag bits of the frame that the interface reads by name.
namespace flag {
inline constexpr std::uint32_t phone = 1u << 0;
inline constexpr std::uint32_t app = 1u << 1;
inline constexpr std::uint32_t online = 1u << 2;
inline constexpr std::uint32_t anpi = 1u << 3;
inline constexpr std::uint32_t focus = 1u << 4;
inline constexpr std::uint32_t trapped = 1u << 5;
inline constexpr std::uint32_t dead = 1u << 6;
inline constexpr std::uint32_t at_shelter = 1u << 7;
inline constexpr int role_shift = 8;  ///< bits 8-11
inline constexpr std::uint32_t moving = 1u << 12;
inline constexpr std::uint32_t offmap = 1u << 13;
inline constexpr std::uint32_t coastal_pending = 1u << 14;
inline constexpr std::uint32_t meshed = 1u << 15;
inline constexpr std::uint32_t nav = 1u << 16;
}  // namespace flag

// ---- Views.

/// Everything about the run that does not change while it runs.
StaticInfo static_info(const Sim& sim);

/// The current state, with the events and samples from the given positions on.
Status status(const Sim& sim, std::uint64_t events_from, std::uint64_t series_from);

/// The clock as "d日 hh:mm".
std::string clock_label(float t_min);

/// The flag word of one agent at the current tick.
std::uint32_t agent_flags(const Sim& sim, std::uint32_t agent);

/// The packed frame: clock, agent count, then x, y, flags per agent (little-endian).
std::vector<std::uint8_t> frame(const Sim& sim);

/// What the previous frame of one run found about the focus, so that the next
/// looks into a person's known set only when it has grown or the focus changed.
/// Kept for one run only: a new run starts with a new memo.
struct FrameMemo {
  static constexpr std::uint32_t kKnows = 1u << 31;     ///< in `seen`: the person knew the focus
  static constexpr std::uint32_t kCount = kKnows - 1;   ///< in `seen`: members of its known set
  static constexpr std::uint32_t kUnseen = kCount;      ///< never looked at (no set is that large)
  std::optional<Focus> focus;     ///< the focus `seen` was found for
  std::uint32_t kind_count = 0;   ///< members of the focused kind then
  std::vector<std::uint32_t> seen;  ///< per agent: members of its known set then, and whether it knew the focus
};

/// The same bytes as `frame(sim)`, faster from the second call of a run on.
std::vector<std::uint8_t> frame(const Sim& sim, FrameMemo& memo);

/// Stores the focus that decides the frame's focus bit.
void set_focus(Sim& sim, std::optional<Focus> focus);

// ---- JSON forms (keys in field order, non-finite numbers as null; found by
// ---- nlohmann through argument lookup).

void to_json(nlohmann::ordered_json& j, const StaticInfo& info);
void to_json(nlohmann::ordered_json& j, const Status& status);
void to_json(nlohmann::ordered_json& j, const SimEvent& event);
nlohmann::ordered_json focus_to_json(const std::optional<Focus>& focus);
/// Reads {"type": "kind"|"message", "value": …} or null.
Result<std::optional<Focus>> focus_from_json(const nlohmann::json& j);

}  // namespace velka
