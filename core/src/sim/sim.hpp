#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "comms/comms.hpp"
#include "metrics/counters.hpp"
#include "metrics/sample.hpp"
#include "model/model.hpp"
#include "sim/rng.hpp"
#include "sim/route_memo.hpp"
#include "spec/params.hpp"
#include "spec/scenario.hpp"
#include "util/bitset.hpp"
#include "util/projection.hpp"
#include "util/result.hpp"

namespace velka {

/// What the map colours people by: the kind of message, or one message.
struct Focus {
  enum class Type : std::uint8_t { kind, message };
  Type type = Type::kind;
  std::uint32_t value = 0;  ///< a `MsgKind` value for `kind`, a message id for `message`

  static Focus of_kind(MsgKind k) { return {Type::kind, static_cast<std::uint32_t>(k)}; }
  static Focus of_message(std::uint32_t id) { return {Type::message, id}; }

  bool operator==(const Focus&) const = default;
};

/// A community leader's rounds: household visits begun and the people met in
/// good health since the list was last handed in.
struct Round {
  std::uint32_t count = 0;
  std::vector<std::uint32_t> met;

  bool operator==(const Round&) const = default;
};

/// Who may still hear a broadcast on the air: ascending ids, among the first
/// `listed` people, of those who neither knew it nor had died when last looked
/// at. Everyone else has nothing more to hear, so each tick walks this
/// shrinking list instead of the whole population.
struct Unreached {
  std::vector<std::uint32_t> ids;
  std::uint32_t listed = 0;

  bool operator==(const Unreached&) const = default;
};

/// Working arrays of the route search, kept between searches so that a
/// search touches only the nodes it reaches: a node's entries count only
/// while its stamp is the current search's.
/// What a search knows of one node lies together, since a relaxation reads
/// the stamp and cost and then writes all four: one cache line, not four.
struct RouteScratch {
  struct Visit {
    std::uint32_t stamp = 0;
    float dist = 0;
    std::uint32_t prev_node = kNone, prev_edge = kNone;
  };
  std::vector<Visit> visit;
  std::vector<std::pair<float, std::uint32_t>> heap;  ///< (cost in minutes, node)
  std::uint32_t current = 0;
};

/// What a person's last look at a shelter's board found. Sets only grow, so
/// while the board and the person's set have as many members as then, the
/// look would find nothing new either way.
struct BoardLook {
  std::uint32_t site = kNone;   ///< the board looked at; none: no look yet
  std::uint32_t board = 0;      ///< members of the board then
  std::uint32_t own = kNone;    ///< members of the person's set then; none: the board was only read
};

/// Where a person's last sync with the internet left off. Right after a sync
/// the internet holds everything the phone knew that may be posted, and the
/// phone knows everything on the internet; both sets only grow.
struct SyncMark {
  std::uint32_t seen = 0;       ///< entries of `internet_order` the phone has had
  std::uint32_t own = kNone;    ///< members of the person's set then; none: no sync yet
};

/// The whole state of one run. Owns every table; records refer to each other by
/// index. Tables only grow: nothing is removed, the dead and the finished stay
/// marked. One thread at a time; movable between threads.
struct Sim {
  /// Builds the world at the moment of the disaster, or says which id the scenario lacks.
  static Result<Sim> create(const ScenarioSpec& spec, const SimParams& params);

  // Scenario.
  ScenarioSpec spec;  ///< kept whole: curves and figures are read during the run
  SimParams params;
  Projection proj;

  // Clock, in minutes since the disaster.
  float t = 0;
  float end_t = 0;        ///< the run is done when t >= end_t
  float dt = 1;           ///< current step length
  float start_hour = 12;  ///< clock hour of the day at which the disaster struck

  Rng rng;

  // People. Every per-agent table has one entry per agent, same index.
  std::vector<Agent> agents;                           ///< residents first, responders appended later
  Activities plan;                                     ///< per agent: idle, moving or waiting
  std::vector<std::vector<std::uint32_t>> reported;    ///< per agent: trapped messages dealt with by phone
  std::vector<BitSet> known;                           ///< per agent: the messages it knows
  std::vector<std::vector<std::uint32_t>> anpi_carry;  ///< per agent: ascending ids of safety notices carried
  std::vector<std::uint8_t> anpi_posted;               ///< per agent: its safety notice reached the internet
  std::vector<HouseholdOf> household_of;               ///< per agent made at construction only
  std::vector<BoardLook> board_looks;  ///< no part of the state: per agent, what its last look at a board found
  std::vector<SyncMark> sync_marks;    ///< no part of the state: per agent, where its last internet sync left off

  // Places, in scenario order.
  std::vector<Site> sites;
  std::vector<Settlement> settlements;
  std::vector<Zone> zones;
  std::vector<Exit> exits;

  // Infrastructure.
  std::vector<Tower> towers;             ///< generated, then ships, then mobile stations
  CellGrid tower_grid;                   ///< 5000 m cells
  std::vector<std::uint8_t> roam_host;   ///< per carrier: the carrier whose towers its phones use
  std::vector<Vec2> nodes;               ///< road node positions
  CellGrid node_grid;                    ///< 2000 m cells
  std::vector<RoadEdge> edges;
  std::vector<std::vector<Adjacent>> adj;  ///< per node

  // Information.
  std::vector<Message> messages;                 ///< a message id is its index
  std::array<BitSet, kMsgKinds> by_kind;         ///< per kind
  std::array<BitSet, kPriorities> by_priority;   ///< per priority, rosters left out
  BitSet postable;                               ///< may be posted to the internet: counted messages
  BitSet boardable;                              ///< may be pinned to a board: all but rosters
  BitSet internet;
  std::vector<std::uint32_t> internet_order;     ///< no part of the state: the internet's members as they were put there
  BitSet ops_known;                              ///< known to the prefecture's operations
  BitSet sns_posts;
  std::vector<std::uint32_t> issued;             ///< broadcast messages issued, in schedule order
  std::vector<Unreached> unreached;              ///< per broadcast issued: who may still hear it
  std::uint32_t msg_floor = 0;                   ///< lowest id still passed on by word of mouth
  std::vector<std::uint32_t> fake_dispatched;    ///< false requests that already sent a team
  std::map<std::uint32_t, Round> rounds;         ///< per leader on rounds
  std::vector<std::uint32_t> scratch;            ///< working list reused by the operations
  CommsScratch comms_scratch;                    ///< grids and lists of the phone and contact steps, kept between ticks
  mutable RouteScratch route_scratch;            ///< no part of the state: the route search's working arrays
  mutable RouteMemo route_memo;                  ///< no part of the state: routes and reach already worked out

  // Response.
  std::vector<Victim> victims;
  std::vector<Team> teams;
  std::uint32_t depot = kNone;  ///< the supply depot site
  double depot_water = 0;       ///< litres
  double depot_food = 0;        ///< meals
  float next_isolation_check = 0;
  float next_supply_plan = 0;
  std::uint32_t teams_spawned = 0;
  std::uint32_t helis_spawned = 0;
  std::uint32_t trucks_spawned = 0;
  bool liaisons_spawned = false;

  // Infrastructure state of the current tick.
  std::vector<float> zone_power_out;  ///< per zone
  std::uint64_t fire_cursor = 0;      ///< next scenario fire to start
  double sd_last_demand = 0;          ///< direct-to-cell sends attempted in the previous tick
  bool starlink_alerted = false;
  bool direct_alerted = false;
  bool anpi_alerted = false;
  float next_sample_at = 0;

  // Satellite service of the current tick.
  double sd_capacity = 0;
  double sd_demand = 0;
  float starlink_load = 0;

  // Outputs.
  Counters counters;
  std::vector<SimEvent> events;  ///< append-only
  std::vector<Sample> series;    ///< hourly, append-only
  std::optional<Focus> focus = Focus::of_kind(MsgKind::tsunami_warning);
};

}  // namespace velka
