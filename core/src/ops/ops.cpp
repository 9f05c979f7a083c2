/*
 * Runs the response side of each tick through ops_step, in a fixed order: shelters report to their
 * municipal headquarters, headquarters and operations exchange news and watch the internet and
 * SNS, road isolation and unknown shelters raise events, and each team whose crew is not moving
 * takes one decision. Knowledge lives in bitsets (each zone's known, ops_known, the internet, SNS
 * posts, each agent's known), and A.missing_from(B, filter, out) fills out with the ids B holds
 * and A lacks. Because shelter reports run first, what a shelter passes up in a tick can reach
 * operations in the same tick. The shared buffer sim.scratch is reused by shelter_reports and
 * ops_monitoring.
 */
#include "ops/ops.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "sim/knowledge.hpp"
#include "sim/routing.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// A shelter without a fast link reads out only this many items per call.
constexpr std::size_t kVoiceItems = 4;

std::uint8_t priority_of_msg(const Sim& sim, std::uint32_t id) { return priority_of(sim.messages[id].kind); }

// The kinds a headquarters republishes to the internet and operations pass down to every
// municipality.
bool is_hazard_news(MsgKind k) { return k == MsgKind::road_cut || k == MsgKind::isolated || k == MsgKind::fire; }

/// A road is impassable while its cut window holds, whatever anybody knows of it.
bool cut_now(const RoadEdge& e, float t) { return e.cut_from <= t && t < e.cut_until; }

// Each shelter due for a report passes what its board holds and its
// headquarters lacks, as far as its best link allows.
void shelter_reports(Sim& sim, float p_voice, float p_data) {
  // Shared buffer, refilled for each shelter, so nothing may hold it across calls.
  std::vector<std::uint32_t>& items = sim.scratch;
  for (std::uint32_t si = 0; si < sim.sites.size(); ++si) {
    Site& site = sim.sites[si];
    // Empty shelters and those not yet due are skipped; their timer is left unchanged.
    if (site.kind != SiteKind::shelter || site.present == 0 || site.next_report_at > sim.t) continue;
    if (site.zone >= sim.zones.size() || sim.zones[site.zone].hq_site == kNone) continue;
    // The next report falls 120 to 240 minutes later; a draw of 0.5 gives 180 minutes.
    site.next_report_at = sim.t + 120.0f + 120.0f * sim.rng.uniform_f32();
    // A Starlink or fixed line, once it has arrived, passes the whole backlog with no phone
    // needed.
    const bool full = sim.t >= site.starlink_at || sim.t >= site.fixed_at;
    bool data_ok = false, voice_ok = false;
    // Each occupant with a charged phone under a serving tower draws once for data and once for
    // voice; one success in the shelter is enough. The site check skips people listed but no
    // longer present.
    for (const std::uint32_t a : site.occupants) {
      const Agent& p = sim.agents[a];
      if (p.site != si || !p.has_phone || !(p.battery > 0) || p.state == AgentState::dead) continue;
      if (!cell_tower(sim, a).served) continue;
      const float u1 = sim.rng.uniform_f32();
      const float u2 = sim.rng.uniform_f32();
      data_ok |= u1 < p_data;
      voice_ok |= u2 < p_voice;
    }
    Zone& zone = sim.zones[site.zone];
    // The items on the shelter's board that its headquarters does not yet know.
    zone.known.missing_from(site.known, nullptr, items);
    if (full || data_ok) {
      for (const std::uint32_t id : items) hq_learn(sim, site.zone, id);
    } else if (sim.t >= site.satphone_at || voice_ok) {
      // Read out over the phone: the most urgent first, the newest first among equals.
      std::sort(items.begin(), items.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto pa = priority_of_msg(sim, a), pb = priority_of_msg(sim, b);
        return pa != pb ? pa > pb : a > b;
      });
      // Voice passes at most kVoiceItems: with ten items pending, only the four most urgent get
      // through this call.
      const std::size_t n = std::min(items.size(), kVoiceItems);
      for (std::size_t i = 0; i < n; ++i) hq_learn(sim, site.zone, items[i]);
      // A call from a shelter that has drawn up a roster tells headquarters it exists.
      for (const std::uint32_t id : sim.by_kind[index_of(MsgKind::roster)].iter())
        if (sim.messages[id].site == si) {
          site.reported_to_hq = true;
          break;
        }
    }
  }
}

// Connected when a Starlink or fixed line has arrived, or when any working tower's coverage circle
// contains the headquarters' position.
bool hq_connected(const Sim& sim, const Site& h) {
  if (sim.t >= h.starlink_at || sim.t >= h.fixed_at) return true;
  for (const Tower& tw : sim.towers)
    if (tw.up && dist2(tw.pos, h.pos) <= tw.radius * tw.radius) return true;
  return false;
}

// Chances for one tick of length dt, derived from exponential waiting times with the means noted
// in tick_odds.
struct TickOdds {
  float p_hq;    ///< an HQ or operations reading the internet in this tick
  float p720;    ///< SNS noticed in this tick
  float p180;    ///< an HQ publishing hazard news in this tick
  std::size_t n_sync;  ///< items a satellite phone passes up in this tick
};

TickOdds tick_odds(const Sim& sim) {
  // With the app view a headquarters notices internet items in about 30 minutes, otherwise 720.
  // For dt = 10: p_hq = 1 - exp(-10/30) ≈ 0.28, p720 ≈ 0.014, and n_sync = ceil(10/60 × 20) = 4,
  // that is 20 items an hour.
  const float tau_hq = sim.params.hq_appview ? 30.0f : 720.0f;
  return {1.0f - std::exp(-sim.dt / tau_hq), 1.0f - std::exp(-sim.dt / 720.0f), 1.0f - std::exp(-sim.dt / 180.0f),
          static_cast<std::size_t>(std::ceil(sim.dt / 60.0f * 20.0f))};
}

// Headquarters and operations exchange what they know; a connected HQ also
// watches the internet and SNS of its zone and publishes hazard news.
void hq_sync(Sim& sim, const TickOdds& odds) {
  std::vector<std::uint32_t> list, part;
  for (std::uint16_t z = 0; z < sim.zones.size(); ++z) {
    if (sim.zones[z].hq_site == kNone) continue;
    const Site& h = sim.sites[sim.zones[z].hq_site];
    const bool connected = hq_connected(sim, h);
    const bool satphone = sim.t >= h.satphone_at;
    if (!connected && !satphone) continue;

    // Upwards first: operations learn what the zone knows. Over a satellite phone only, the most
    // urgent go first, stable_sort keeping id order among equals, cut to n_sync.
    sim.ops_known.missing_from(sim.zones[z].known, nullptr, list);
    if (!connected) {
      std::stable_sort(list.begin(), list.end(), [&](std::uint32_t a, std::uint32_t b) {
        return priority_of_msg(sim, a) > priority_of_msg(sim, b);
      });
      list.resize(std::min(list.size(), odds.n_sync));
    }
    for (const std::uint32_t id : list) ops_learn(sim, id);

    // Operations pass down what every municipality must act on.
    sim.zones[z].known.missing_from(sim.ops_known, &sim.boardable, list);
    for (const std::uint32_t id : list) {
      const Message& m = sim.messages[id];
      if (is_hazard_news(m.kind) || m.official) hq_learn(sim, z, id);
    }
    // A headquarters reachable only by satellite phone neither reads the internet nor publishes.
    if (!connected) continue;

    // Only items about its own zone are noticed, each with an independent draw per tick.
    sim.zones[z].known.missing_from(sim.internet, nullptr, list);
    for (const std::uint32_t id : list)
      if (sim.messages[id].zone == z && sim.rng.uniform_f32() < odds.p_hq) hq_learn(sim, z, id);
    sim.zones[z].known.missing_from(sim.sns_posts, nullptr, list);
    for (const std::uint32_t id : list)
      if (sim.messages[id].zone == z && sim.rng.uniform_f32() < odds.p720) hq_learn(sim, z, id);
    // Cleared because the kind loop appends; the ids are then sorted so random draws follow id
    // order across the three kinds.
    list.clear();
    for (const MsgKind k : {MsgKind::road_cut, MsgKind::isolated, MsgKind::fire}) {
      sim.internet.missing_from(sim.zones[z].known, &sim.by_kind[index_of(k)], part);
      list.insert(list.end(), part.begin(), part.end());
    }
    std::sort(list.begin(), list.end());
    for (const std::uint32_t id : list)
      if (sim.rng.uniform_f32() < odds.p180) put_internet(sim, id);
  }
}

// Operations always watch SNS; they read the internet only when headquarters have the app view.
void ops_monitoring(Sim& sim, const TickOdds& odds) {
  std::vector<std::uint32_t>& list = sim.scratch;
  sim.ops_known.missing_from(sim.sns_posts, nullptr, list);
  for (const std::uint32_t id : list)
    if (sim.rng.uniform_f32() < odds.p720) ops_learn(sim, id);
  if (!sim.params.hq_appview) return;
  sim.ops_known.missing_from(sim.internet, nullptr, list);
  for (const std::uint32_t id : list)
    if (sim.rng.uniform_f32() < odds.p_hq) ops_learn(sim, id);
}

// The road nodes reachable from `from` over roads passable at `t`.
std::vector<char> reachable_from(const Sim& sim, std::uint32_t from, float t) {
  // Depth-first search with an explicit stack; cuts follow the true road state, not anyone's
  // knowledge.
  std::vector<char> seen(sim.nodes.size(), 0);
  std::vector<std::uint32_t> stack{from};
  seen[from] = 1;
  while (!stack.empty()) {
    const std::uint32_t n = stack.back();
    stack.pop_back();
    for (const Adjacent& a : sim.adj[n]) {
      if (seen[a.node] || cut_now(sim.edges[a.edge], t)) continue;
      seen[a.node] = 1;
      stack.push_back(a.node);
    }
  }
  return seen;
}

// The first adults of the settlement still there, in person order: those who
// would notice first that nothing gets through.
void tell_isolated_residents(Sim& sim, std::uint32_t s, std::uint32_t msg) {
  // Members of every household, sorted by id; at most five are told, and only adults in normal
  // state, still in the settlement and not gone by an exit.
  std::vector<std::uint32_t> people;
  for (const Household& h : sim.settlements[s].households)
    people.insert(people.end(), h.members.begin(), h.members.end());
  std::sort(people.begin(), people.end());
  std::size_t told = 0;
  for (const std::uint32_t a : people) {
    if (told == 5) break;
    const Agent& p = sim.agents[a];
    if (p.settlement != s || p.state != AgentState::normal || p.age_class != AgeClass::adult || p.exit != kNone16)
      continue;
    learn(sim, a, msg, Via::in_person);
    ++told;
  }
}

void isolation_check(Sim& sim) {
  if (sim.t < sim.next_isolation_check) return;
  // Advanced by 60 rather than set from t, so checks stay on an hourly grid.
  sim.next_isolation_check += 60.0f;
  if (sim.nodes.empty()) return;
  // Zones without a headquarters or whose headquarters has no road node keep an empty vector, and
  // their settlements are skipped.
  std::vector<std::vector<char>> reach(sim.zones.size());
  for (std::size_t z = 0; z < sim.zones.size(); ++z) {
    const std::uint32_t h = sim.zones[z].hq_site;
    if (h != kNone && sim.sites[h].node != kNone) reach[z] = reachable_from(sim, sim.sites[h].node, sim.t);
  }
  for (std::uint32_t si = 0; si < sim.settlements.size(); ++si) {
    Settlement& s = sim.settlements[si];
    if (s.zone >= reach.size() || reach[s.zone].empty() || s.node == kNone) continue;
    // Once reachable again, the isolation clock restarts; an isolated message already made is
    // kept.
    if (reach[s.zone][s.node]) {
      s.isolated_since = kNever;
      continue;
    }
    if (s.isolated_since == kNever) s.isolated_since = sim.t;
    const float cut_off = sim.t - s.isolated_since;
    // After 180 minutes cut off, one isolated message is made per settlement, valued at its
    // population, and told in person to a few residents.
    if (s.isolated_msg == kNone && cut_off >= 180.0f) {
      const std::uint32_t m =
          new_msg(sim, MsgKind::isolated, s.zone, s.name + "が孤立（約" + std::to_string(s.pop) + "人）", s.pos);
      sim.messages[m].settlement = si;
      sim.messages[m].value = static_cast<float>(s.pop);
      s.isolated_msg = m;
      tell_isolated_residents(sim, si, m);
    }
    if (s.isolated_event_sent || cut_off < 2880.0f) continue;
    // Known once either headquarters or operations has received the message, that is t has reached
    // hq_at or ops_at.
    const bool known = s.isolated_msg != kNone &&
                       !(sim.t < sim.messages[s.isolated_msg].hq_at && sim.t < sim.messages[s.isolated_msg].ops_at);
    if (known) continue;
    s.isolated_event_sent = true;
    raise_event(sim, EventKind::isolated_unknown, 2, "孤立集落を把握できていない",
                s.name + "（約" + std::to_string(s.pop) + "人）が孤立して48時間、本部は把握していない", s.pop, s.pos);
  }
}

void unknown_shelters(Sim& sim) {
  // Checked only from 4320 minutes, three days; each shelter with at least ten present and never
  // known, reported or raised before yields one event.
  if (sim.t < 4320.0f) return;
  for (Site& s : sim.sites) {
    if (s.kind != SiteKind::shelter || s.unknown_event_sent || s.known_to_hq || s.reported_to_hq || s.known_to_ops)
      continue;
    if (s.present < 10 || s.peak == 0) continue;
    s.unknown_event_sent = true;
    raise_event(sim, EventKind::shelter_unknown, 2, "避難所を本部が把握していない",
                s.name + "（" + std::to_string(s.present) + "人）の存在を本部が3日たっても把握していない", s.present,
                s.pos);
  }
}

void teams_step(Sim& sim) {
  for (std::uint32_t ti = 0; ti < sim.teams.size(); ++ti) {
    const std::uint32_t a = sim.teams[ti].agent;
    // Crews on the move get no decision; any role other than liaison or supply truck is handled as
    // a rescue team.
    if (sim.plan.moving(a)) continue;
    switch (sim.agents[a].role) {
      case Role::liaison: liaison_step(sim, ti); break;
      case Role::supply_truck: truck_step(sim, ti); break;
      default: rescue_team_step(sim, ti); break;
    }
  }
}

// The shelter a liaison should see next: in its zone, known to headquarters,
// nobody on the way there, not seen by any team for 12 hours; the longest unseen first.
// Only liaisons visit shelters, so only their records are searched.
std::uint32_t next_shelter_to_visit(const Sim& sim, std::uint16_t zone) {
  // Only liaisons' visit records and jobs are searched, so a visit by another team kind never
  // counts.
  std::vector<const Team*> liaisons;
  for (const Team& t : sim.teams)
    if (sim.agents[t.agent].role == Role::liaison) liaisons.push_back(&t);
  std::uint32_t best = kNone;
  float best_seen = 0;
  for (std::uint32_t k = 0; k < sim.sites.size(); ++k) {
    const Site& s = sim.sites[k];
    if (s.kind != SiteKind::shelter || s.zone != zone || s.open_at > sim.t) continue;
    if (!s.known_to_hq && !s.reported_to_hq) continue;
    float seen = kLongAgo;
    bool taken = false;
    for (const Team* other : liaisons) {
      // seen is the latest visit by any liaison, kLongAgo if none; a shelter another liaison is
      // heading for is taken.
      seen = std::max(seen, other->visited_at[k]);
      if (const auto* to = std::get_if<job::ToShelter>(&other->job); to && to->site == k) taken = true;
    }
    if (taken || sim.t - seen < 720.0f) continue;
    // The strict comparison keeps the lowest index among equals, so among never-visited shelters
    // the first wins.
    if (best == kNone || seen < best_seen) {
      best = k;
      best_seen = seen;
    }
  }
  return best;
}

}  // namespace

void brief(Sim& sim, std::uint32_t agent) {
  std::vector<std::uint32_t> ids;
  sim.known[agent].missing_from(sim.ops_known, nullptr, ids);
  for (const std::uint32_t id : ids) learn(sim, agent, id, Via::briefing);
}

void deposit_at_hq(Sim& sim, std::uint32_t agent, std::uint32_t site) {
  Agent& a = sim.agents[agent];
  // The earliest time the agent was known safe at a headquarters is kept.
  a.anpi_hq_at = std::min(a.anpi_hq_at, sim.t);
  const std::uint16_t z = sim.sites[site].zone;
  if (z >= sim.zones.size()) return;
  std::vector<std::uint32_t> ids;
  // The headquarters first learns all the agent carries, then the agent reads the boardable items
  // only the headquarters held.
  sim.zones[z].known.missing_from(sim.known[agent], nullptr, ids);
  for (const std::uint32_t id : ids) hq_learn(sim, z, id);
  sim.known[agent].missing_from(sim.zones[z].known, &sim.boardable, ids);
  for (const std::uint32_t id : ids) learn(sim, agent, id, Via::board);
}

void liaison_step(Sim& sim, std::uint32_t ti) {
  Team& team = sim.teams[ti];
  const std::uint32_t a = team.agent;
  bool handled = false;
  // Called only when the crew is not moving, so a ToShelter job here means the liaison has
  // arrived.
  if (const auto* to = std::get_if<job::ToShelter>(&team.job)) {
    const std::uint32_t k = to->site;
    deposit_at_shelter(sim, a, k);
    sim.sites[k].reported_to_hq = true;
    team.visited_at[k] = sim.t;
    team.job = job::Return{};
    const Site& base = sim.sites[team.base];
    // With no route home the liaison stays put as Idle and will pick again after resting.
    if (!plan_move(sim, a, base.node, PlanGoal::to_site(team.base), base.pos)) team.job = job::Idle{};
    handled = true;
  } else if (sim.t >= team.busy_until) {
    // Back at base, it passes its news to headquarters before choosing the next shelter.
    if (sim.agents[a].site == team.base) deposit_at_hq(sim, a, team.base);
    const std::uint32_t k = next_shelter_to_visit(sim, sim.sites[team.base].zone);
    if (k != kNone) {
      const Site& s = sim.sites[k];
      if (plan_move(sim, a, s.node, PlanGoal::to_site(k), s.pos))
        team.job = job::ToShelter{k};
      else
        team.visited_at[k] = sim.t;
    }
    handled = true;
  }
  // Only a liaison that has just looked for work rests; resting on every tick
  // would push the rest forward for ever.
  if (handled && std::holds_alternative<job::Idle>(team.job)) team.busy_until = sim.t + 30.0f;
}

void ops_step(Sim& sim) {
  // Success rates of voice and data under congestion, read from the scenario curves at the current
  // time.
  const float p_voice = static_cast<float>(sim.spec.congestion.voice_success.at(sim.t));
  const float p_data = static_cast<float>(sim.spec.congestion.data_success.at(sim.t));
  shelter_reports(sim, p_voice, p_data);
  const TickOdds odds = tick_odds(sim);
  hq_sync(sim, odds);
  ops_monitoring(sim, odds);
  isolation_check(sim);
  unknown_shelters(sim);
  teams_step(sim);
  if (sim.t >= sim.next_supply_plan)
    sim.next_supply_plan = sim.t + static_cast<float>(sim.spec.supply.plan_every_h * 60.0);
}

}  // namespace velka
