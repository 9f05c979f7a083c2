#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "engine/text.hpp"
#include "ops/ops.hpp"
#include "sim/build.hpp"
#include "sim/knowledge.hpp"
#include "sim/routing.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

float distance(Vec2 a, Vec2 b) { return std::sqrt(dist2(a, b)); }

// A leg on a road is at least as long as the road, however straight the line
// between its ends.
float leg_length(const Sim& sim, const Plan& plan, std::size_t i) {
  const float straight = distance(plan.points[i], plan.points[i + 1]);
  const std::uint32_t e = plan.legs[i];
  return e == kNone ? straight : std::max(straight, sim.edges[e].length_m);
}

// Whether the road of a leg stops this mover now: a cut road stops vehicles,
// and pedestrians too unless it can be passed on foot.
bool blocked(const Sim& sim, const Plan& plan, std::size_t i) {
  const std::uint32_t e = plan.legs[i];
  if (e == kNone) return false;
  const RoadEdge& road = sim.edges[e];
  const bool cut_now = road.cut_from <= sim.t && sim.t < road.cut_until;
  return cut_now && (!plan.on_foot || !road.foot_ok);
}

const char* vehicle_name(Role role) {
  switch (role) {
    case Role::supply_truck:
      return "物資トラック";
    case Role::rescue_team:
      return "救助隊";
    default:
      return "巡回車";
  }
}

// The road's one road_cut message, made by whoever finds the cut first.
std::uint32_t cut_message(Sim& sim, std::uint32_t e) {
  RoadEdge& road = sim.edges[e];
  if (road.cut_msg != kNone) return road.cut_msg;
  const Vec2 a = sim.nodes[road.a];
  const Vec2 p = a + (sim.nodes[road.b] - a) * 0.5f;
  const std::uint16_t zone = zone_near(sim, p);
  std::string text = (road.name.empty() ? std::string("道路") : road.name) + "が通行不能";
  if (!road.cause.empty()) text += "（" + road.cause + "）";
  const std::uint32_t m = new_msg(sim, MsgKind::road_cut, zone, std::move(text), p);
  sim.messages[m].edge = e;
  sim.edges[e].cut_msg = m;
  return m;
}

// The mover finds leg `k` of its plan cut: it reports the cut, backs up to the
// junction before it and plans again around what it now knows.
void road_cut(Sim& sim, std::uint32_t i, std::size_t k, Vec2 tick_start) {
  Plan old = std::move(*sim.plan.plan_of(i));
  const std::uint32_t e = old.legs[k];
  const std::uint32_t m = cut_message(sim, e);
  learn(sim, i, m, Via::in_person);

  const Role role = sim.agents[i].role;
  if (role >= Role::rescue_team) {
    ops_learn(sim, m);
    hq_learn(sim, sim.messages[m].zone, m);
    sim.counters.unknown_cut_hits += 1;
    const float lost = sim.t - old.started_at;
    sim.counters.wasted_vehicle_min += std::max(0.0, static_cast<double>(lost));
    raise_event(sim, EventKind::unknown_road_cut, 1, "寸断を知らず車両が立ち往生",
                std::string(vehicle_name(role)) + "が" + sim.edges[e].name + "の寸断に行き当たり迂回（" +
                    fixed(lost, 0) + "分ロス）",
                1, tick_start);
  }

  sim.agents[i].pos = old.points[k];
  sim.plan.set(i, Idle{});
  if (plan_move(sim, i, kNone, old.goal, old.points.back())) return;
  sim.agents[i].resume_at = sim.t + 120.0f;
  const std::uint32_t team = sim.agents[i].team;
  if (team != kNone) sim.teams[team].job = job::Idle{};
}

Wait pause_then(float until, Wait::Then then) { return Wait{until, then}; }

// A pause at a place, then home for those without a post and back to their post
// for the others.
Wait short_stay(Sim& sim, std::uint32_t i) {
  const float until = sim.t + 30.0f + sim.rng.uniform_f32() * 60.0f;
  return pause_then(until, sim.agents[i].post == kNone ? Wait::go_home : Wait::go_to_shelter);
}

void arrive_home(Sim& sim, std::uint32_t i) {
  Agent& a = sim.agents[i];
  a.site = kNone;
  a.indoors = true;
  // People who have taken a shelter as theirs only look in at home.
  if (a.post != kNone && a.settled && a.role < Role::rescue_team)
    sim.plan.set(i, pause_then(sim.t + 60.0f + sim.rng.uniform_f32() * 120.0f, Wait::go_to_shelter));
}

void arrive_at_site(Sim& sim, std::uint32_t i, std::uint32_t s) {
  const SiteKind kind = sim.sites[s].kind;
  Agent& a = sim.agents[i];
  a.site = s;
  a.indoors = !(kind == SiteKind::open || kind == SiteKind::signal_spot || kind == SiteKind::high_ground);

  // A leader's list of people found safe is handed in at a shelter or a
  // headquarters; anywhere else it is lost.
  if (const auto r = sim.rounds.find(i); r != sim.rounds.end()) {
    std::vector<std::uint32_t> met = std::exchange(r->second.met, {});
    if (kind == SiteKind::shelter) {
      std::vector<std::uint32_t>& safe = sim.sites[s].reported_safe;
      safe.insert(safe.end(), met.begin(), met.end());
    } else if (kind == SiteKind::hq) {
      for (const std::uint32_t p : met) sim.agents[p].anpi_hq_at = std::min(sim.agents[p].anpi_hq_at, sim.t);
    }
  }

  switch (kind) {
    case SiteKind::hq:
      deposit_at_hq(sim, i, s);
      break;
    case SiteKind::signal_spot:
      sim.plan.set(i, short_stay(sim, i));
      break;
    case SiteKind::shelter: {
      deposit_at_shelter(sim, i, s);
      const Agent& here = sim.agents[i];
      // A visitor leaves again after a while; the shelter's own people stay.
      if (here.post != s && here.role < Role::rescue_team && here.settled) sim.plan.set(i, short_stay(sim, i));
      break;
    }
    default:
      break;
  }
}

void arrive_at_exit(Sim& sim, std::uint32_t i, std::uint16_t e) {
  Agent& a = sim.agents[i];
  a.exit = e;
  a.site = kNone;
  if (a.leaving) {
    sim.plan.set(i, pause_then(kNever, Wait::nothing));
    return;
  }
  // Two to six hours outside, plus the way out and back in.
  const float u = sim.rng.uniform_f32();
  const double h = sim.exits[e].travel_h.at(static_cast<double>(sim.t));
  const float until = (u * 240.0f + 120.0f) + sim.t + static_cast<float>(h * 60.0) * 2.0f;
  sim.plan.set(i, pause_then(until, Wait::come_back));
}

// A leader at a household: those at home in good health go on his list, and
// he and everyone there, trapped or not, exchange news.
void visit_household(Sim& sim, std::uint32_t i, std::uint32_t h) {
  const std::uint32_t settlement = sim.agents[i].settlement;
  if (settlement != kNone && h < sim.settlements[settlement].households.size()) {
    const std::uint32_t n = sim.spec.behavior.talk_items + 2;
    std::vector<std::uint32_t> scratch;
    const Household& house = sim.settlements[settlement].households[h];
    for (const std::uint32_t m : house.members) {
      const Agent& member = sim.agents[m];
      if (member.state == AgentState::dead || member.exit != kNone16) continue;
      if (dist2(member.pos, house.home) >= 900.0f) continue;
      if (member.state == AgentState::normal) sim.rounds[i].met.push_back(m);
      tell_each_other(sim, i, m, n, scratch);
    }
  }
  sim.plan.set(i, pause_then(sim.t + 4.0f + sim.rng.uniform_f32() * 8.0f, Wait::nothing));
  sim.agents[i].indoors = false;
}

void arrive(Sim& sim, std::uint32_t i) {
  Plan& plan = *sim.plan.plan_of(i);
  const PlanGoal goal = plan.goal;
  sim.agents[i].pos = plan.points.back();
  sim.plan.set(i, Idle{});
  switch (goal.tag) {
    case PlanGoal::home:
      arrive_home(sim, i);
      break;
    case PlanGoal::site:
      arrive_at_site(sim, i, goal.payload);
      break;
    case PlanGoal::exit:
      arrive_at_exit(sim, i, static_cast<std::uint16_t>(goal.payload));
      break;
    case PlanGoal::team_target:
      break;
    case PlanGoal::point: {
      Agent& a = sim.agents[i];
      // A point within 20 m of one's own house (the car parked at home) is
      // still at home, and no refuge from the sea.
      if (a.coastal && dist2(a.pos, a.home) >= 400.0f) a.evacuated = true;
      a.indoors = false;
      break;
    }
    case PlanGoal::household:
      visit_household(sim, i, goal.payload);
      break;
  }
}

enum class Outcome { moving, arrived, stopped };

// Advances the plan by `d` metres. Each leg on a road is tested for a cut once,
// as the mover enters it.
Outcome advance(Sim& sim, std::uint32_t i, Plan& plan, float d, Vec2 tick_start) {
  const std::size_t n = plan.points.size();
  if (d <= 0 || plan.leg + 1 >= n) return Outcome::moving;
  if (plan.along == 0 && blocked(sim, plan, plan.leg)) {
    road_cut(sim, i, plan.leg, tick_start);
    return Outcome::stopped;
  }
  const float len = leg_length(sim, plan, plan.leg);
  if (len > plan.along + d) {
    plan.along += d;
    return Outcome::moving;
  }
  float rem = d - (len - plan.along);
  plan.along = 0;
  if (rem <= 0) {
    plan.leg += 1;
    return Outcome::moving;
  }
  for (std::size_t k = plan.leg + 1;; ++k) {
    if (k + 1 >= n) return Outcome::arrived;
    if (blocked(sim, plan, k)) {
      road_cut(sim, i, k, tick_start);
      return Outcome::stopped;
    }
    const float len_k = leg_length(sim, plan, k);
    if (len_k > rem) {
      plan.leg = static_cast<std::uint32_t>(k);
      plan.along = rem;
      return Outcome::moving;
    }
    rem -= len_k;
    if (rem <= 0) {
      plan.leg = static_cast<std::uint32_t>(k + 1);
      plan.along = 0;
      return Outcome::moving;
    }
  }
}

}  // namespace

void deposit_at_shelter(Sim& sim, std::uint32_t agent, std::uint32_t site) {
  BitSet& board = sim.sites[site].known;
  std::vector<std::uint32_t> ids;
  // Arrivals pin what others at the shelter must act on, not notices and lists.
  board.missing_from(sim.known[agent], &sim.boardable, ids);
  for (const std::uint32_t id : ids) {
    switch (sim.messages[id].kind) {
      case MsgKind::tsunami_warning:
      case MsgKind::trapped:
      case MsgKind::fake_rescue:
      case MsgKind::road_cut:
      case MsgKind::need_water:
      case MsgKind::need_food:
      case MsgKind::isolated:
      case MsgKind::fire:
        board.insert(id);
        break;
      default:
        break;
    }
  }
  sim.known[agent].missing_from(board, nullptr, ids);
  for (const std::uint32_t id : ids) learn(sim, agent, id, Via::board);
}

void move_step(Sim& sim) {
  const auto n = static_cast<std::uint32_t>(sim.agents.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    // Most people are not moving: one byte each tells, before their records are read.
    if (!sim.plan.moving(i) || sim.agents[i].state != AgentState::normal) continue;
    Plan* plan = sim.plan.plan_of(i);
    Agent& a = sim.agents[i];
    a.indoors = false;
    const Vec2 tick_start = a.pos;
    const Outcome out = advance(sim, i, *plan, sim.dt * plan->speed, tick_start);
    if (out == Outcome::stopped) continue;
    if (out == Outcome::arrived || plan->leg + 1 >= plan->points.size()) {
      arrive(sim, i);
      continue;
    }
    const Vec2 from = plan->points[plan->leg];
    const Vec2 to = plan->points[plan->leg + 1];
    const float len = std::max(leg_length(sim, *plan, plan->leg), 0.001f);
    a.pos = from + (to - from) * std::min(plan->along / len, 1.0f);
  }
}

}  // namespace velka
