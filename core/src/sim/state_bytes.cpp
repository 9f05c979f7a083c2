/*
 * Serializes the whole simulation state into one byte stream in a fixed order, so that two states
 * can be compared by their bytes. `StateWriter` turns values into bytes: plain numbers and enums
 * as their in-memory bytes, strings and vectors with a 64-bit count in front, optionals with a
 * presence flag, and bit sets trimmed of trailing empty words. It buffers the bytes and hands them
 * to the sink in pieces. The `put_*` helpers each write one kind of record field by field.
 * `write_state` calls them in a set sequence, and that sequence, together with each helper's field
 * order, is the layout; reordering or adding a field changes every later byte.
 */
#include "sim/state_bytes.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace velka {
namespace {

// Gathers small writes into pieces of a few tens of kilobytes, so the sink is
// called rarely however many fields there are.
class StateWriter {
 public:
  // The buffer is flushed as soon as it reaches `kPiece`, so a scalar write can leave it at most a
  // few bytes over. The extra 64 bytes of headroom keep scalar writes from regrowing it; a long
  // string can still grow it.
  explicit StateWriter(const ByteSink& sink) : sink_(sink) { buf_.reserve(kPiece + 64); }
  // Whatever is still buffered reaches the sink only here. In `write_state` that happens at its
  // closing brace, so the sink must stay alive until the writer is destroyed.
  ~StateWriter() { flush(); }

  // Copies the value's object representation, so byte order and width follow the host; for example
  // a `std::uint64_t` always adds 8 bytes. The size check after each append keeps every piece near
  // `kPiece`.
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  void put(T v) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    buf_.append(bytes, sizeof(T));
    if (buf_.size() >= kPiece) flush();
  }
  void put(Vec2 v) {
    put(v.x);
    put(v.y);
  }
  // The length prefix keeps neighbouring strings apart: "ab" then "c" gives different bytes from
  // "a" then "bc". For example "ab" becomes 8 bytes holding 2, followed by 'a' and 'b', with no
  // terminator.
  void put(const std::string& s) {
    put(static_cast<std::uint64_t>(s.size()));
    buf_.append(s);
    if (buf_.size() >= kPiece) flush();
  }
  // Each element goes through overload resolution again, so vectors of pairs, optionals or strings
  // nest without further code.
  template <class T>
  void put(const std::vector<T>& v) {
    put(static_cast<std::uint64_t>(v.size()));
    for (const T& x : v) put(x);
  }
  // The flag comes first and the value is written only when present, so an empty optional costs
  // just the flag.
  template <class T>
  void put(const std::optional<T>& v) {
    put(v.has_value());
    if (v) put(*v);
  }
  template <class A, class B>
  void put(const std::pair<A, B>& p) {
    put(p.first);
    put(p.second);
  }
  // A set is its members: the count, then its words up to the last one holding
  // a member, however much room the set has reserved.
  void put(const BitSet& s) {
    // Trailing zero words are dropped before writing. Words {5, 0, 0} and {5} both give a word
    // count of 1 followed by the word 5, so reserved capacity never shows in the bytes.
    put(s.count);
    std::size_t used = s.words.size();
    while (used > 0 && s.words[used - 1] == 0) --used;
    put(static_cast<std::uint64_t>(used));
    for (std::size_t w = 0; w < used; ++w) put(s.words[w]);
  }

 private:
  // An empty buffer is never passed on, so the sink never sees a zero-length piece. `clear` keeps
  // the reserved capacity for the next piece.
  void flush() {
    if (buf_.empty()) return;
    sink_(buf_);
    buf_.clear();
  }
  // 65536 bytes per piece.
  static constexpr std::size_t kPiece = 1 << 16;
  // Only a reference is held, so the caller owns the sink.
  const ByteSink& sink_;
  std::string buf_;
};

// The field order here is part of the byte layout; each value goes through the matching `put`
// overload.
void put_agent(StateWriter& w, const Agent& a) {
  w.put(a.pos);
  w.put(a.state);
  w.put(a.role);
  w.put(a.age_class);
  w.put(a.evac_choice);
  w.put(a.zone);
  w.put(a.exit);
  w.put(a.site);
  w.put(a.settlement);
  // Each of the eight flags is written as its own `bool` value, in the listed order.
  for (bool b : {a.has_phone, a.has_app, a.has_carnav, a.online, a.indoors, a.settled, a.coastal, a.evacuated})
    w.put(b);
  w.put(a.battery);
  w.put(a.last_mesh_at);
  w.put(a.next_sync_at);
  w.put(a.next_call_at);
  w.put(a.resume_at);
  w.put(a.carrier);
  w.put(a.is_ios);
  w.put(a.leader);
  w.put(a.tsunami_stage);
  w.put(a.jitter);
  w.put(a.pace);
  w.put(a.home);
  w.put(a.post);
  w.put(a.victim);
  w.put(a.team);
  w.put(a.warned_at);
  w.put(a.anpi_family_at);
  w.put(a.anpi_hq_at);
  for (bool b : {a.direct_capable, a.has_car, a.carnav_connected, a.family_outside, a.in_inundation,
                 a.anpi_registered, a.leaving})
    w.put(b);
}

// Writes the variant's alternative index as one byte, then the fields of a `Plan` or a `Wait`. Any
// other alternative writes only its index.
void put_activity(StateWriter& w, const Activity& act) {
  w.put(static_cast<std::uint8_t>(act.index()));
  if (const auto* p = std::get_if<Plan>(&act)) {
    w.put(p->points);
    w.put(p->legs);
    w.put(p->goal.tag);
    w.put(p->goal.payload);
    w.put(p->leg);
    w.put(p->along);
    w.put(p->speed);
    w.put(p->started_at);
    w.put(p->on_foot);
  } else if (const auto* wait = std::get_if<Wait>(&act)) {
    w.put(wait->until);
    w.put(wait->then);
  }
}

// The plan, reported, known and anpi arrays are read at the same index as `agents`, so each must
// have at least as many entries as there are agents.
void put_people(StateWriter& w, const Sim& sim) {
  w.put(static_cast<std::uint64_t>(sim.agents.size()));
  for (std::size_t i = 0; i < sim.agents.size(); ++i) {
    put_agent(w, sim.agents[i]);
    put_activity(w, sim.plan[i]);
    w.put(sim.reported[i]);
    w.put(sim.known[i]);
    w.put(sim.anpi_carry[i]);
    w.put(sim.anpi_posted[i]);
  }
  // Only the people made at construction belong to households.
  w.put(static_cast<std::uint64_t>(sim.household_of.size()));
  for (const HouseholdOf& h : sim.household_of) {
    w.put(h.settlement);
    w.put(h.household);
  }
}

// Victim fields in a fixed order, including the optional team and finder references handled by
// their own overloads.
void put_victim(StateWriter& w, const Victim& v) {
  w.put(v.agent);
  w.put(v.settlement);
  w.put(v.deadline);
  w.put(v.heavy);
  w.put(v.status);
  w.put(v.found_at);
  w.put(v.neighbor_rescue_at);
  w.put(v.ended_at);
  w.put(v.msg);
  w.put(v.team);
  w.put(v.finder);
}

void put_team(StateWriter& w, const Team& t) {
  w.put(t.visited_at);
  // The job's alternative index as one byte, then only the fields of the active job. An
  // alternative not matched below writes nothing after its index.
  w.put(static_cast<std::uint8_t>(t.job.index()));
  std::visit(
      [&w](const auto& j) {
        using J = std::decay_t<decltype(j)>;
        if constexpr (std::is_same_v<J, job::Rescue>) w.put(j.victim);
        if constexpr (std::is_same_v<J, job::CheckFake>) w.put(j.message);
        if constexpr (std::is_same_v<J, job::Search>) w.put(j.settlement);
        if constexpr (std::is_same_v<J, job::ToShelter>) w.put(j.site);
        if constexpr (std::is_same_v<J, job::Deliver>) {
          w.put(j.site);
          w.put(j.water);
          w.put(j.food);
        }
      },
      t.job);
  w.put(t.agent);
  w.put(t.job_until);
  w.put(t.base);
  w.put(t.busy_until);
  w.put(t.zone);
  w.put(t.heli);
}

// The list of people here is rebuilt every tick from the people's own sites,
// so it is left out; what it counts (`present`) stays in.
void put_site(StateWriter& w, const Site& s) {
  w.put(s.id);
  w.put(s.kind);
  w.put(s.zone);
  w.put(s.pos);
  w.put(s.capacity);
  w.put(s.water_l);
  w.put(s.food);
  // Five timestamps, written as floats in the listed order.
  for (float f : {s.power_at, s.fixed_at, s.satphone_at, s.starlink_at, s.open_at}) w.put(f);
  w.put(s.node);
  w.put(s.occupants);
  w.put(s.known);
  w.put(s.present);
  w.put(s.peak);
  w.put(s.next_report_at);
  w.put(s.water_msg);
  w.put(s.food_msg);
  w.put(s.surplus_msg);
  w.put(s.need_level);
  w.put(s.last_supply_at);
  w.put(s.deliveries);
  w.put(s.water_received);
  w.put(s.phones_here);
  w.put(s.starlink_share);
  // Six flags, one value each, in the listed order.
  for (bool b : {s.known_to_ops, s.reported_to_hq, s.short_reported, s.unknown_event_sent, s.water_event_sent,
                 s.food_event_sent})
    w.put(b);
  w.put(s.reported_safe);
  w.put(s.last_roster_at);
  w.put(s.water_out_since);
  w.put(s.food_out_since);
  w.put(s.shortage_hours);
  w.put(s.last_concentration_at);
}

// Households have no overload of their own, so they are written by hand: a count, then each
// household's home and members.
void put_settlement(StateWriter& w, const Settlement& s) {
  w.put(s.id);
  w.put(s.pos);
  w.put(s.pop);
  w.put(s.tsunami_at);
  w.put(s.node);
  w.put(s.shelters);
  w.put(s.flee_to);
  w.put(static_cast<std::uint64_t>(s.households.size()));
  for (const Household& h : s.households) {
    w.put(h.home);
    w.put(h.members);
  }
  w.put(s.isolated_since);
  w.put(s.isolated_msg);
  w.put(s.search_effort);
  w.put(s.isolated_event_sent);
  w.put(s.tsunami_reported);
}

void put_message(StateWriter& w, const Message& m) {
  w.put(m.id);
  w.put(m.kind);
  w.put(m.text);
  w.put(m.pos);
  w.put(m.zone);
  w.put(m.created_at);
  w.put(m.site);
  w.put(m.settlement);
  w.put(m.edge);
  w.put(m.victim);
  w.put(m.value);
  // Six per-channel timestamps, written as floats in the listed order.
  for (float f : {m.expires_at, m.internet_at, m.sns_at, m.hq_at, m.ops_at, m.mesh_at}) w.put(f);
  w.put(m.reach);
  w.put(m.via_mesh);
  w.put(m.roster);
  w.put(m.official);
  w.put(m.fake);
  w.put(m.counted);
}

// Zones, road edges and towers, each list preceded by its count, then the simulation-wide load and
// alert values.
void put_infrastructure(StateWriter& w, const Sim& sim) {
  w.put(static_cast<std::uint64_t>(sim.zones.size()));
  for (const Zone& z : sim.zones) {
    w.put(z.id);
    w.put(z.known);
    w.put(z.hq_site);
    w.put(z.musen_ok);
    w.put(z.fire_lines);
  }
  w.put(static_cast<std::uint64_t>(sim.edges.size()));
  for (const RoadEdge& e : sim.edges) {
    w.put(e.a);
    w.put(e.b);
    w.put(e.length_m);
    w.put(e.cut_from);
    w.put(e.cut_until);
    w.put(e.foot_ok);
    w.put(e.cut_msg);
    w.put(e.open_msg);
  }
  w.put(static_cast<std::uint64_t>(sim.towers.size()));
  for (const Tower& t : sim.towers) {
    w.put(t.pos);
    w.put(t.radius);
    w.put(t.carriers);
    w.put(t.from);
    w.put(t.until);
    w.put(t.capacity);
    w.put(t.up);
    w.put(t.load);
    w.put(t.prev_load);
  }
  w.put(sim.zone_power_out);
  w.put(sim.fire_cursor);
  w.put(sim.sd_last_demand);
  w.put(sim.sd_capacity);
  w.put(sim.sd_demand);
  w.put(sim.starlink_load);
  for (bool b : {sim.starlink_alerted, sim.direct_alerted, sim.anpi_alerted}) w.put(b);
}

void put_information(StateWriter& w, const Sim& sim) {
  w.put(static_cast<std::uint64_t>(sim.messages.size()));
  for (const Message& m : sim.messages) put_message(w, m);
  // Each of the three sets goes through the trimmed `BitSet` writer: its count, then its used
  // words.
  for (const BitSet* s : {&sim.internet, &sim.ops_known, &sim.sns_posts}) w.put(*s);
  w.put(sim.issued);
  w.put(sim.fake_dispatched);
  w.put(static_cast<std::uint64_t>(sim.rounds.size()));
  // Entries are written in the container's iteration order, so the bytes depend on that order.
  for (const auto& [leader, round] : sim.rounds) {
    w.put(leader);
    w.put(round.count);
    w.put(round.met);
  }
}

// Victims and teams with their counts, then the depot stock and the spawn counters.
void put_response(StateWriter& w, const Sim& sim) {
  w.put(static_cast<std::uint64_t>(sim.victims.size()));
  for (const Victim& v : sim.victims) put_victim(w, v);
  w.put(static_cast<std::uint64_t>(sim.teams.size()));
  for (const Team& t : sim.teams) put_team(w, t);
  w.put(sim.depot);
  w.put(sim.depot_water);
  w.put(sim.depot_food);
  w.put(sim.next_isolation_check);
  w.put(sim.next_supply_plan);
  w.put(sim.teams_spawned);
  w.put(sim.helis_spawned);
  w.put(sim.trucks_spawned);
  w.put(sim.liaisons_spawned);
}

void put_counters(StateWriter& w, const Counters& c) {
  // Fifteen counters at a fixed 64-bit width, then eleven at 32 bits. The width comes from the
  // list's type, not from how each field is declared.
  for (std::uint64_t v : {c.mesh_exchanges, c.mesh_transfers, c.mesh_missed, c.mesh_truncated, c.mesh_bytes,
                          c.nav_exchanges, c.nav_uploads, c.gateway_uploads, c.talks, c.calls_ok, c.calls_failed,
                          c.calls_119_ok, c.calls_119_busy, c.sd_sent, c.sd_dropped})
    w.put(v);
  for (std::uint32_t v : {c.fake_dispatches, c.unknown_cut_hits, c.concentration_events, c.deliveries,
                          c.rescued_by_team, c.rescued_by_neighbors, c.trapped_dead, c.found_by_search,
                          c.tsunami_exposed, c.tsunami_exposed_unwarned, c.tsunami_population})
    w.put(v);
  w.put(c.wasted_vehicle_min);
}

}  // namespace

// Sites and settlements are written without a count in front, unlike the other lists.
void write_state(const Sim& sim, const ByteSink& sink) {
  StateWriter w(sink);
  w.put(sim.t);
  w.put(sim.end_t);
  w.put(sim.dt);
  w.put(sim.next_sample_at);
  // Where the generator stands in its stream, without depending on how it
  // buffers words: the next few words it would hand out.
  Rng next = sim.rng;
  // The generator is copied so that `sim` stays unchanged; four 64-bit draws from the copy stand
  // for its position.
  for (int i = 0; i < 4; ++i) w.put(next.next_u64());
  put_people(w, sim);
  put_response(w, sim);
  for (const Site& s : sim.sites) put_site(w, s);
  for (const Settlement& s : sim.settlements) put_settlement(w, s);
  put_infrastructure(w, sim);
  put_information(w, sim);
  put_counters(w, sim.counters);
  // Only the lengths of the event log and the series are written, not their contents.
  w.put(static_cast<std::uint64_t>(sim.events.size()));
  w.put(static_cast<std::uint64_t>(sim.series.size()));
}

}  // namespace velka
