#pragma once
// What other modules may call of the communications: the phone and contact
// sub-steps of the tick, the cellular service, word of mouth and the mesh.
#include <cstdint>
#include <vector>

#include "comms/proximity.hpp"
#include "util/bitset.hpp"

namespace velka {

struct Sim;

/// The phones' share of the tick's pass over everyone: `clear_phone_counts`
/// first, then `phone_pass` for every person in ascending order. It counts the
/// charged phones at each site, charges or drains each battery, and lists the
/// phones due to sync or call for `phones_step`.
void clear_phone_counts(Sim& sim);
void phone_pass(Sim& sim, std::uint32_t agent);
/// The listed phones' turns: connectivity, app syncs, calls and SNS, satellite
/// services, then car navigation units.
void phones_step(Sim& sim);
/// Safety notices in cars, the word-of-mouth floor, passers-by finding trapped
/// people, face-to-face talks, then the mesh contacts and their exchanges, on
/// the proximity grids the pass over everyone brought up to date.
void contacts_step(Sim& sim);

// ---- Cellular service ----

/// The base station serving a person, if any.
struct Service {
  bool served = false;
  std::uint32_t tower = 0xFFFFFFFFu;  ///< the first live tower of the cell that covers the person
};

/// The first live tower of the person's carrier (or its roaming host) whose
/// coverage reaches the person; capacity is not considered here.
Service cell_tower(const Sim& sim, std::uint32_t agent);

/// What one connectivity check gave the person in this tick.
struct Links {
  bool data_ok = false;
  bool voice_ok = false;
  bool direct_ok = false;  ///< a direct-to-cell satellite send would be attempted
};

/// The tick's direct-to-cell beam: the share of sends that get through,
/// decided by the previous tick's demand, and the sends attempted so far.
struct Beam {
  double ratio = 1;
  std::uint64_t attempts = 0;
};

/// The phone exchanges with the internet: uploads what it knows, posts the
/// safety notices it carries, downloads what it lacks.
void gateway_sync(Sim& sim, std::uint32_t agent);
/// One item over a direct-to-cell link: the owner's safety notice or the most
/// important unposted message.
void narrow_sync(Sim& sim, std::uint32_t agent);
/// One call attempt: the family, emergency reports, own safety to the
/// municipality, SNS and news reading; schedules the next attempt.
void phone_attempt(Sim& sim, std::uint32_t agent, Links links, Beam& beam);
/// Connected car navigation units that are due synchronise over the cellular
/// network; `data` is the tick's data success share.
void carnav_sync(Sim& sim, float data);

// ---- Word of mouth ----

/// `to` hears up to `limit` messages `from` knows and `to` does not: the most
/// urgent class first, newest first within a class, none below `msg_floor`.
/// `scratch` is the caller's list, reused between calls. Returns how many were new.
std::size_t tell(Sim& sim, std::uint32_t from, std::uint32_t to, std::uint32_t limit,
                 std::vector<std::uint32_t>& scratch);
/// `tell(a, b)` and then `tell(b, a)`, with the two sets read once: what `b`
/// learns from `a` is never news to `a`, so both differences can be taken first.
void tell_each_other(Sim& sim, std::uint32_t a, std::uint32_t b, std::uint32_t limit,
                     std::vector<std::uint32_t>& scratch);
/// Moves `msg_floor` past messages made more than two days ago.
void advance_msg_floor(Sim& sim);

// ---- Mesh ----

/// One item of a mesh exchange.
struct Transfer {
  std::uint32_t key = 0;  ///< creation minute of a message; 0 for a safety notice
  std::uint32_t id = 0;   ///< message id, or the person whose safety notice it is
  std::uint32_t receiver = 0;
  bool anpi = false;  ///< a safety notice rather than a message
  std::uint8_t priority = 0;
  std::uint32_t bytes = 0;
};

/// Working lists of the phone and contact sub-steps, kept between ticks so
/// that the common case allocates nothing.
/// Two people who talk in this tick: `a` the one who began.
struct Meeting {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

/// The tower a person's last look found (none: no tower served him), and where
/// he stood then. It holds while he stands there and no tower went up or down.
struct TowerLook {
  Vec2 pos;
  std::uint32_t tower = 0xFFFFFFFFu;
  std::uint32_t epoch = 0;  ///< `CommsScratch::tower_epoch` when looked; 0: never
};

/// A phone whose sync or call is due in this tick.
struct DuePhone {
  std::uint32_t agent = 0;
  bool sync = false;
  bool call = false;
};

struct CommsScratch {
  ProximityGrids grids;
  std::vector<Transfer> transfers;
  std::vector<std::uint32_t> ids;
  std::vector<std::uint32_t> to_a, to_b;  ///< safety notices collected for each side
  std::vector<std::uint32_t> carried;     ///< a car's household on board, a gateway's notices
  std::vector<std::uint32_t> open_trapped;  ///< trapped reports whose victim is still trapped, ascending
  std::vector<std::uint32_t> connected_units;  ///< people whose car unit has its own cellular module, ascending
  std::uint32_t units_listed = 0;              ///< people looked at for `connected_units`
  std::vector<BitSet::WordBits> unheard;  ///< what a speaker knows and a listener does not, by word
  std::vector<BitSet::WordBits> unheard_back;  ///< the same the other way, when two tell each other
  std::vector<Meeting> meetings;          ///< this tick's talks, in the order they are told
  std::vector<std::uint32_t> told;        ///< what one telling passes on
  BitSet news_kinds;                      ///< every message of a kind the news carries
  BitSet sns_kinds;                       ///< every message of a kind people post on SNS
  std::uint32_t kinds_seen = 0;           ///< messages sorted into the two sets above
  std::vector<DuePhone> due_phones;        ///< this tick's, ascending
  /// This tick's battery changes, worked out once for the pass over everyone.
  struct Charging {
    float drain = 0;      ///< a phone without the app
    float drain_app = 0;  ///< a phone with the app, which also keeps the mesh
    float charge = 0;     ///< on a charger
  } charging;
  std::vector<TowerLook> tower_looks;     ///< per person
  std::uint32_t tower_epoch = 0;          ///< counts the changes of `towers_print`
  std::uint64_t towers_print = 0;         ///< which towers were up, and how many there were
};

/// What a meeting of two mesh devices can give, before any draw.
struct MeshLink {
  double range_m = 0;      ///< radio range between the two
  bool in_range = false;   ///< they stand within it
  double contact_s = 0;    ///< seconds they stay in range during this tick
  double discovery_s = 0;  ///< mean seconds to find each other
  double meet_p = 0;       ///< chance that they find each other in time
  double usable_s = 0;     ///< seconds left for data after discovery and setup
  double budget = 0;       ///< bytes the link can carry; 0 when nothing is usable
};

/// The link initiator `a` would have with `b` in this tick.
MeshLink mesh_link(const Sim& sim, const ProximityGrids& grids, std::uint32_t a, std::uint32_t b);

/// Two mesh devices exchange what one knows and the other does not, within
/// `budget` bytes.
void mesh_exchange(Sim& sim, std::uint32_t a, std::uint32_t b, double budget);

/// Mesh contacts of the tick over `grids`: partners picked in neighbouring
/// cells, range, contact and discovery time, then the exchanges.
void mesh_contacts(Sim& sim, const ProximityGrids& grids);

/// Car units register the safety of their household members on board.
void carnav_notices(Sim& sim, const ProximityGrids& grids);

}  // namespace velka
