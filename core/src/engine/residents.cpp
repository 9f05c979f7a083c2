#include <algorithm>
#include <cmath>

#include "engine/engine.hpp"
#include "sim/build.hpp"
#include "sim/routing.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// Figures every person's turn reads, fixed from the clock at the start of the
// tick.
struct Today {
  float tod = 0;         ///< clock hour of the day
  bool daytime = false;  ///< 07:00 to 19:00
  float interval = 0;    ///< mean minutes between a settled person's own moves
  double p_leave = 0;    ///< chance per own move of leaving the area for good
};

Today today(const Sim& sim) {
  const BehaviorSpec& b = sim.spec.behavior;
  Today d;
  d.tod = std::fmod(sim.t / 60.0f + sim.start_hour, 24.0f);
  d.daytime = d.tod >= 7.0f && d.tod < 19.0f;
  const double tpd = std::max(b.trips_per_day, 0.01);
  d.interval = static_cast<float>(1440.0 / tpd);
  // The leaving chance is scaled by the trip rate twice over; the built-in
  // scenarios' figures (0.04 per move with the defaults) were tuned on this.
  d.p_leave = static_cast<double>(d.interval) * b.leave_per_day / 1440.0 / tpd;
  return d;
}

bool handled(const Agent& a) {
  if (a.state != AgentState::normal) return false;
  return a.role == Role::resident || a.role == Role::student || (a.role == Role::staff && !a.settled);
}

// An exponential pause with the given mean, from a uniform draw.
float exp_pause(float u, float mean) { return -std::log(1.0f - u) * mean; }

// The site of `kind` nearest to `p`: smallest squared distance, first among
// equals.
std::uint32_t nearest_site(const Sim& sim, SiteKind kind, Vec2 p) {
  std::uint32_t best = kNone;
  float best_d = 0;
  for (std::uint32_t s = 0; s < sim.sites.size(); ++s) {
    if (sim.sites[s].kind != kind) continue;
    const float d = dist2(sim.sites[s].pos, p);
    if (best == kNone || d < best_d) {
      best = s;
      best_d = d;
    }
  }
  return best;
}

bool go_to_site(Sim& sim, std::uint32_t i, std::uint32_t s) {
  const Vec2 point = random_in_site(sim, s);
  return plan_move(sim, i, sim.sites[s].node, PlanGoal::to_site(s), point);
}

bool go_home(Sim& sim, std::uint32_t i) { return plan_move(sim, i, kNone, PlanGoal::to_home(), sim.agents[i].home); }

// Sets off by exit `e`; an exit without a road node cannot be reached.
bool go_out(Sim& sim, std::uint32_t i, std::uint16_t e) {
  const std::uint32_t node = sim.exits[e].node;
  if (node == kNone) return false;
  return plan_move(sim, i, node, PlanGoal::to_exit(e), sim.nodes[node]);
}

std::uint16_t any_exit(Sim& sim) { return static_cast<std::uint16_t>(sim.rng.index(sim.exits.size())); }

// A: coastal people get one chance to flee at once and one when first warned.
// True when the person's turn is over.
bool tsunami_flight(Sim& sim, std::uint32_t i) {
  Agent& a = sim.agents[i];
  // Both chances taken is the common case, told from the record's first line.
  if (!a.coastal || a.tsunami_stage == TsunamiStage::warned) return false;
  if (a.evacuated || sim.plan.moving(i) || a.exit != kNone16) return false;
  double p = 0;
  if (a.tsunami_stage == TsunamiStage::none)
    p = sim.spec.behavior.self_evac_tsunami;
  else if (a.tsunami_stage == TsunamiStage::own && a.warned_at <= sim.t)
    p = sim.spec.behavior.warned_evac_tsunami;
  else
    return false;
  a.tsunami_stage = static_cast<TsunamiStage>(static_cast<std::uint8_t>(a.tsunami_stage) + 1);
  if (sim.rng.uniform_f64() >= p) return false;

  const float theta = sim.rng.angle();
  if (a.settlement != kNone) {
    const Vec2 target = sim.settlements[a.settlement].flee_to + polar(40.0f, theta);
    plan_move(sim, i, kNone, PlanGoal::to_point(), target);
  }
  Agent& fled = sim.agents[i];
  if (fled.evac_choice == EvacChoice::none)
    fled.evac_choice = sim.rng.uniform_f32() < 0.75f ? EvacChoice::shelter : EvacChoice::stay_home;
  fled.resume_at = sim.t + (sim.rng.uniform_f32() * 3.0f + 3.0f) * 60.0f;
  return true;
}

// B: a leader visits the households of his settlement one by one, and every
// tenth time the main shelter to hand in who he found safe. True when the
// person's turn is over.
bool leader_round(Sim& sim, std::uint32_t i, const Today& d) {
  const Agent& a = sim.agents[i];
  if (!a.leader || a.exit != kNone16 || sim.plan.moving(i)) return false;
  const float start = a.coastal ? 270.0f : 20.0f;
  const bool in_window = start <= sim.t && static_cast<double>(sim.t) <= sim.spec.behavior.rounds_h * 60.0 &&
                         d.tod >= 6.0f && d.tod < 22.0f;
  if (!in_window) return false;
  if (sim.plan.waiting(i) && sim.t < sim.plan.wait_until(i)) return true;
  if (a.settlement == kNone || sim.settlements[a.settlement].households.size() < 2) return false;

  const Settlement& home = sim.settlements[a.settlement];
  const auto found = sim.rounds.find(i);
  const std::uint32_t count = found == sim.rounds.end() ? 0 : found->second.count;
  if (count % 10 == 9) {
    if (!home.shelters.empty()) go_to_site(sim, i, home.shelters.front());
  } else {
    const auto h = static_cast<std::uint32_t>(sim.rng.index(home.households.size()));
    plan_move(sim, i, kNone, PlanGoal::to_household(h), home.households[h].home + Vec2{4.0f, 4.0f});
  }
  sim.rounds[i].count += 1;
  return true;
}

// C3, the wait being over: its follow-up action.
void follow_up(Sim& sim, std::uint32_t i, Wait::Then then) {
  switch (then) {
    case Wait::nothing:
      return;
    case Wait::go_to_shelter:
    case Wait::go_to_shelter_again:
      go_to_shelter(sim, i);
      return;
    case Wait::go_home:
      go_home(sim, i);
      return;
    case Wait::come_back: {
      Agent& a = sim.agents[i];
      if (a.exit == kNone16) return;
      const std::uint32_t node = sim.exits[a.exit].node;
      a.exit = kNone16;
      if (node != kNone) a.pos = sim.nodes[node];
      if (a.post == kNone)
        go_home(sim, i);
      else
        go_to_site(sim, i, a.post);
      return;
    }
  }
}

// C: pauses and waits. True when the person's turn is over (everyone but the
// idle). A wait ends at its own time even when the next own move is further
// off: a visitor leaves the shelter after its short stay, and someone who
// looked in at home goes back to the shelter, instead of both staying put
// until the next own move, days later.
bool pause(Sim& sim, std::uint32_t i) {
  if (sim.plan.waiting(i)) {
    if (sim.t < sim.plan.wait_until(i)) return true;
    const Wait::Then then = std::get<Wait>(sim.plan[i]).then;
    sim.plan.set(i, Idle{});
    follow_up(sim, i, then);
    return true;
  }
  if (sim.agents[i].resume_at > sim.t) return true;
  return sim.plan.moving(i);
}

// D1: a settled person's own trips: leave for good, a signal spot or a drive
// out and back, home from the shelter, or a look at the shelter.
void settled_move(Sim& sim, std::uint32_t i, const Today& d) {
  sim.agents[i].resume_at = sim.t + exp_pause(sim.rng.uniform_f32(), d.interval);
  const Agent& a = sim.agents[i];
  if (!d.daytime || a.age_class == AgeClass::child || a.exit != kNone16) return;
  const bool at_shelter = a.site != kNone && sim.sites[a.site].kind == SiteKind::shelter;
  const bool has_car = a.has_car;

  if (at_shelter && has_car) {
    if (sim.rng.uniform_f64() < d.p_leave && !sim.exits.empty()) {
      if (go_out(sim, i, any_exit(sim))) {
        sim.agents[i].leaving = true;
        return;
      }
    }
  }

  const double v = sim.rng.uniform_f64();
  const float dur = sim.rng.uniform_f32() * 90.0f + 30.0f;
  if (v < sim.spec.behavior.signal_trip_share && has_car) {
    const std::uint32_t spot = nearest_site(sim, SiteKind::signal_spot, a.pos);
    if (spot != kNone && go_to_site(sim, i, spot)) {
      Agent& m = sim.agents[i];
      m.resume_at = sim.t + 60.0f + dur;
      m.evac_choice = at_shelter ? EvacChoice::shelter : EvacChoice::stay_home;
      return;
    }
    // No signal to be found nearby: drive out of the area to make the call and
    // come back.
    if (!sim.exits.empty()) {
      go_out(sim, i, any_exit(sim));
      return;
    }
  }
  const std::uint32_t settlement = sim.agents[i].settlement;
  if (at_shelter) {
    // Only people with a home in the area go home from the shelter; those who
    // took the nearest shelter as theirs (students, campus staff) live there.
    if (settlement != kNone) go_home(sim, i);
    return;
  }
  if (settlement != kNone && !sim.settlements[settlement].shelters.empty())
    go_to_site(sim, i, sim.settlements[settlement].shelters.front());
}

// D2: people placed at buildings, students and staff without a post: first out
// to open ground, later out of the area or to the nearest shelter for good.
void placed_move(Sim& sim, std::uint32_t i) {
  Agent& a = sim.agents[i];
  if (a.site != kNone && sim.sites[a.site].kind == SiteKind::building && a.evac_choice == EvacChoice::none) {
    a.evac_choice = EvacChoice::building;
    const std::uint32_t open = nearest_site(sim, SiteKind::open, a.pos);
    if (open != kNone) {
      const Vec2 point = random_in_site(sim, open);
      plan_move(sim, i, kNone, PlanGoal::to_site(open), point);
    }
    sim.agents[i].resume_at = sim.t + 60.0f + sim.rng.uniform_f32() * 120.0f;
    return;
  }

  a.settled = true;
  if (sim.rng.uniform_f64() < 0.6 && !sim.exits.empty()) {
    if (go_out(sim, i, any_exit(sim))) {
      sim.agents[i].leaving = true;
      return;
    }
  }
  const std::uint32_t shelter = nearest_site(sim, SiteKind::shelter, sim.agents[i].pos);
  if (shelter == kNone) return;
  const Vec2 point = random_in_site(sim, shelter);
  sim.agents[i].post = shelter;
  plan_move(sim, i, sim.sites[shelter].node, PlanGoal::to_site(shelter), point);
}

// D3: a resident decides how to evacuate, then acts on it when the delay is
// over.
void evacuation(Sim& sim, std::uint32_t i, const Today& d) {
  Agent& a = sim.agents[i];
  const SettlementSpec& spec = sim.spec.settlements[a.settlement];
  if (a.evac_choice == EvacChoice::none) {
    const double v = sim.rng.uniform_f64();
    const double f = a.coastal ? 1.4 : 1.0;
    const double base = std::min(f * spec.evac_ratio, 0.95);
    const double on_foot = base * (1.0 - spec.car_ratio);
    a.evac_choice = v < on_foot ? EvacChoice::shelter : v < base ? EvacChoice::car : EvacChoice::stay_home;
    const float u = sim.rng.uniform_f32();
    const double delay = -std::log(1.0 - static_cast<double>(u)) * sim.spec.behavior.evac_delay_h * 60.0;
    a.resume_at = sim.t + static_cast<float>(std::max(1.0, delay));
    return;
  }

  a.settled = true;
  const float u0 = sim.rng.uniform_f32();
  switch (a.evac_choice) {
    case EvacChoice::shelter:
      if (!go_to_shelter(sim, i)) sim.agents[i].evac_choice = EvacChoice::stay_home;
      break;
    case EvacChoice::car: {
      const Settlement& s = sim.settlements[a.settlement];
      if (!s.shelters.empty() && sim.rng.uniform_f32() < 0.5f) {
        // Park in sight of the main shelter, outside its grounds.
        const Site& site = sim.sites[s.shelters.front()];
        const float r = site.radius + 15.0f + sim.rng.uniform_f32() * 40.0f;
        const float theta = sim.rng.angle();
        plan_move(sim, i, site.node, PlanGoal::to_point(), site.pos + polar(r, theta));
      } else {
        plan_move(sim, i, kNone, PlanGoal::to_point(), a.home + Vec2{8.0f, 8.0f});
      }
      break;
    }
    default:
      if (dist2(a.pos, a.home) > 900.0f) go_home(sim, i);
      break;
  }
  sim.agents[i].resume_at = sim.t + exp_pause(u0, d.interval);
}

}  // namespace

bool go_to_shelter(Sim& sim, std::uint32_t agent) {
  Agent& a = sim.agents[agent];
  // Without a settlement the only shelter a person has is the one taken as
  // theirs; going back to it is how their trips end.
  if (a.settlement == kNone)
    return a.post != kNone && sim.sites[a.post].kind == SiteKind::shelter && go_to_site(sim, agent, a.post);
  const std::vector<std::uint32_t>& list = sim.settlements[a.settlement].shelters;
  if (list.empty()) return false;
  // A shelter is full only at 130 % of what it held at most (never below 20
  // people); when all are full, everybody still goes to the main one.
  std::uint32_t chosen = list.front();
  for (const std::uint32_t s : list) {
    const Site& site = sim.sites[s];
    const std::uint32_t cap = site.peak_observed ? std::max(site.capacity, *site.peak_observed) : site.capacity;
    const float room = std::max(static_cast<float>(cap) * 1.3f, 20.0f);
    if (room > static_cast<float>(site.present)) {
      chosen = s;
      break;
    }
  }
  a.post = chosen;
  return go_to_site(sim, agent, chosen);
}

void residents_step(Sim& sim) {
  const Today d = today(sim);
  const auto n = static_cast<std::uint32_t>(sim.agents.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!handled(sim.agents[i])) continue;
    if (tsunami_flight(sim, i)) continue;
    if (leader_round(sim, i, d)) continue;
    if (pause(sim, i)) continue;
    const Agent& a = sim.agents[i];
    if (a.settled)
      settled_move(sim, i, d);
    else if (a.settlement == kNone)
      placed_move(sim, i);
    else
      evacuation(sim, i, d);
  }
}

}  // namespace velka
