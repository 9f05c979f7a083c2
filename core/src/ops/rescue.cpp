#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comms/proximity.hpp"
#include "engine/engine.hpp"
#include "ops/ops.hpp"
#include "sim/build.hpp"
#include "sim/knowledge.hpp"
#include "sim/routing.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

constexpr float kHeliSpeed = 2500;    // metres per minute, straight over everything
constexpr float kTeamWalk = 60;       // metres per minute, a crew on foot with its gear
constexpr std::size_t kTries = 8;     // candidates a team tries to reach before giving up for now
constexpr std::size_t kSearchTries = 5;

// Multiplicative hash (Knuth's constant): spreads consecutive indices over
// 0..n so that fixed shares of them can be picked without a draw.
std::uint64_t knuth(std::uint64_t k) { return k * 2654435761ull; }

// The rescue base: the scenario's, else the headquarters nearest the map's origin, else the first site.
std::uint32_t rescue_base(const Sim& sim) {
  if (const auto& id = sim.spec.rescue.base)
    for (std::uint32_t i = 0; i < sim.sites.size(); ++i)
      if (sim.sites[i].id == *id) return i;
  std::uint32_t best = kNone;
  float best_d2 = 0;
  for (std::uint32_t i = 0; i < sim.sites.size(); ++i) {
    if (sim.sites[i].kind != SiteKind::hq) continue;
    const float d2 = dist2(sim.sites[i].pos, Vec2{});
    if (best == kNone || d2 < best_d2) {
      best = i;
      best_d2 = d2;
    }
  }
  return best == kNone ? 0 : best;
}

void spawn_liaisons(Sim& sim) {
  if (sim.liaisons_spawned || sim.t < static_cast<float>(sim.spec.supply.liaison_from_h * 60.0)) return;
  sim.liaisons_spawned = true;
  for (const Zone& z : sim.zones) {
    if (z.hq_site == kNone) continue;
    for (std::uint32_t i = 0; i < sim.spec.supply.liaisons_per_zone; ++i)
      spawn_team(sim, Role::liaison, z.hq_site, true, false);
  }
}

// Free the person: on their feet again, they rest half an hour and then head for a shelter.
void release(Sim& sim, std::uint32_t agent) {
  Agent& a = sim.agents[agent];
  a.state = AgentState::normal;
  a.settled = false;
  a.evac_choice = EvacChoice::shelter;
  a.resume_at = sim.t + 30.0f;
}

// Among the trapped person's neighbours, the nearest resident on their feet within 30 m.
std::uint32_t first_finder(const Sim& sim, const Victim& v) {
  const Vec2 at = sim.agents[v.agent].pos;
  std::uint32_t best = kNone;
  float best_d2 = 900.0f;
  std::vector<std::uint32_t> people;
  for (const Household& h : sim.settlements[v.settlement].households)
    people.insert(people.end(), h.members.begin(), h.members.end());
  std::sort(people.begin(), people.end());
  for (const std::uint32_t p : people) {
    const Agent& a = sim.agents[p];
    if (p == v.agent || a.state != AgentState::normal || a.role != Role::resident) continue;
    const float d2 = dist2(a.pos, at);
    if (d2 < best_d2) {
      best = p;
      best_d2 = d2;
    }
  }
  return best;
}

// Hours since the disaster with one decimal, as the feed shows them.
std::string hours_text(float t_min) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(t_min) / 60.0);
  return buf;
}

const char* death_reason(const Sim& sim, const Victim& v) {
  const Message& m = sim.messages[v.msg];
  const bool found = v.found_at <= sim.t;
  if (sim.t < m.ops_at) {
    if (!found && m.reach < 2) return "誰にも発見されず";
    if (sim.t < m.hq_at) return "要救助の情報が本部・救助機関に届かず";
  } else if (!found && m.reach <= 1) {
    return "誰にも発見されず";
  }
  return v.team == kNone ? "本部は把握していたが救助隊が割り当てられず" : "救助隊が到着・救出する前に";
}

void die(Sim& sim, std::uint32_t vi) {
  Victim& v = sim.victims[vi];
  v.status = VictimStatus::dead;
  v.ended_at = sim.t;
  sim.agents[v.agent].state = AgentState::dead;
  sim.counters.trapped_dead += 1;
  raise_event(sim, EventKind::rescue_too_late, 3, "救助が間に合わない",
              sim.settlements[v.settlement].name + ": " + death_reason(sim, v) + "（閉じ込めから" +
                  hours_text(sim.t) + "時間）",
              1, sim.agents[v.agent].pos);
}

// A straight plan that ignores the roads: a helicopter's flight, or a crew
// walking the last stretch to someone found in a search.
void go_straight(Sim& sim, std::uint32_t agent, Vec2 to, float speed) {
  Plan p;
  p.points = {sim.agents[agent].pos, to};
  p.legs = {kNone};
  p.goal = PlanGoal::to_team_target();
  p.speed = speed;
  p.started_at = sim.t;
  p.on_foot = true;
  sim.plan.set(agent, std::move(p));
  sim.agents[agent].site = kNone;
}

// Where driving fails, a crew walks in over whatever roads it may use on foot.
bool walk_in(Sim& sim, std::uint32_t agent, Vec2 to) {
  const auto start = nearest_node(sim, sim.agents[agent].pos);
  const auto goal = nearest_node(sim, to);
  if (!start || !goal) return false;
  Route path{{*start}, {}};
  if (*start != *goal) {
    auto found = route(sim, agent, *start, *goal, Travel::foot);
    if (!found) return false;
    path = std::move(*found);
  }
  Plan p;
  p.points.push_back(sim.agents[agent].pos);
  for (const std::uint32_t n : path.nodes) p.points.push_back(sim.nodes[n]);
  p.points.push_back(to);
  p.legs.push_back(kNone);
  p.legs.insert(p.legs.end(), path.edges.begin(), path.edges.end());
  p.legs.push_back(kNone);
  p.goal = PlanGoal::to_team_target();
  p.speed = kTeamWalk;
  p.started_at = sim.t;
  p.on_foot = true;
  sim.plan.set(agent, std::move(p));
  sim.agents[agent].site = kNone;
  return true;
}

// Which road nodes a crew can reach from where it stands, by the rules of the
// route search: roads it believes cut are closed to its vehicle, and on foot
// to all but those passable on foot. A trip to a node outside this set would
// search the whole reachable network only to fail, so it is not attempted.
// The crew's knowledge does not change while it picks its job.
class Reach {
 public:
  Reach(const Sim& sim, std::uint32_t agent) : sim_(sim), agent_(agent) {
    if (!sim.nodes.empty()) start_ = nearest_node(sim, sim.agents[agent].pos);
  }

  /// False only when `plan_move` towards `dest` (aiming at `goal_node`, none: the
  /// node nearest `dest`) is sure to fail for the crew's vehicle.
  bool by_vehicle(std::uint32_t goal_node, Vec2 dest) {
    // Short trips go straight, as in plan_move.
    if (sim_.nodes.empty() || !(std::sqrt(dist2(sim_.agents[agent_].pos, dest)) > 1500.0f)) return true;
    return reaches(vehicle_, Travel::vehicle, goal_node != kNone ? std::optional(goal_node) : nearest_node(sim_, dest));
  }
  /// False only when walking in to `dest` is sure to fail.
  bool on_foot(Vec2 dest) { return reaches(foot_, Travel::foot, nearest_node(sim_, dest)); }

 private:
  using Seen = std::shared_ptr<const std::vector<char>>;

  bool reaches(Seen& seen, Travel how, std::optional<std::uint32_t> goal) {
    if (!start_ || !goal) return false;
    if (!seen) seen = reachable(sim_, agent_, *start_, how);
    return (*seen)[*goal] != 0;
  }

  const Sim& sim_;
  std::uint32_t agent_;
  std::optional<std::uint32_t> start_;
  Seen vehicle_, foot_;
};

struct Candidate {
  double key;
  TeamJob job;
  std::uint32_t msg;
};

// Hours of work at the site, uniform between the scenario's bounds (in either order).
double work_hours(Sim& sim) {
  const auto [a, b] = sim.spec.rescue.duration_h;
  const double lo = std::min(a, b), hi = std::max(a, b);
  return lo + (hi - lo) * sim.rng.uniform_f64();
}

bool search(Sim& sim, std::uint32_t ti) {
  // The most collapsed houses per unit of effort already spent there go first,
  // the first in scenario order among equals. Only the first few are ever tried.
  struct Ranked {
    double worth;
    std::uint32_t settlement;
  };
  std::vector<Ranked> order;
  for (std::uint32_t s = 0; s < sim.settlements.size(); ++s) {
    const Settlement& st = sim.settlements[s];
    if (st.collapse > 0) order.push_back({st.collapse * st.pop / (static_cast<double>(st.search_effort) + 1.0), s});
  }
  const std::size_t tries = std::min(order.size(), kSearchTries);
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(tries), order.end(),
                    [](const Ranked& a, const Ranked& b) {
                      return a.worth > b.worth || (a.worth == b.worth && a.settlement < b.settlement);
                    });
  Team& team = sim.teams[ti];
  brief(sim, team.agent);
  Reach reach(sim, team.agent);
  for (std::size_t i = 0; i < tries; ++i) {
    Settlement& st = sim.settlements[order[i].settlement];
    if (!reach.by_vehicle(st.node, st.pos)) continue;
    if (!plan_move(sim, team.agent, st.node, PlanGoal::to_team_target(), st.pos)) continue;
    team.job = job::Search{order[i].settlement};
    team.job_until = sim.t + 360.0f;
    st.search_effort += 1.0f;
    return true;
  }
  return false;
}

void search_on_site(Sim& sim, std::uint32_t ti, std::uint32_t s) {
  Team& team = sim.teams[ti];
  sim.settlements[s].search_effort += sim.dt / 60.0f;
  const double p = std::min(1.0, sim.spec.rescue.search_find_per_h * sim.dt / 60.0);
  if (sim.rng.uniform_f32() < p) {
    for (std::uint32_t vi = 0; vi < sim.victims.size(); ++vi) {
      Victim& v = sim.victims[vi];
      if (v.settlement != s || v.status != VictimStatus::trapped || v.team != kNone) continue;
      if (v.msg != kNone && !(sim.t < sim.messages[v.msg].ops_at && sim.t < sim.messages[v.msg].hq_at)) continue;
      sim.counters.found_by_search += 1;
      if (v.found_at > sim.t) {
        v.found_at = sim.t;
        v.finder = team.agent;
      }
      if (v.msg != kNone) {
        learn(sim, team.agent, v.msg, Via::in_person);
        ops_learn(sim, v.msg);
        hq_learn(sim, sim.messages[v.msg].zone, v.msg);
      }
      v.team = ti;
      team.job = job::Rescue{vi};
      team.job_until = kNever;
      go_straight(sim, team.agent, sim.agents[v.agent].pos, kTeamWalk);
      return;
    }
  }
  if (team.job_until <= sim.t) {
    team.job = job::Idle{};
    team.job_until = kNever;
  }
}

}  // namespace

std::uint32_t spawn_team(Sim& sim, Role role, std::uint32_t site, bool zone_bound, bool heli) {
  const bool app = sim.rng.uniform_f64() < sim.params.staff_adoption;
  const Site& s = sim.sites[site];
  const auto k = static_cast<std::uint32_t>(sim.teams.size());
  const auto id = static_cast<std::uint32_t>(sim.agents.size());

  // The crew starts as a copy of the first person, for the keys and timers that
  // only shape its phone, and is then made a fresh responder.
  Agent a = sim.agents.empty() ? Agent{} : sim.agents.front();
  a.pos = s.pos;
  a.home = s.pos;
  a.site = site;
  a.post = site;
  a.zone = s.zone;
  a.settlement = kNone;
  a.victim = kNone;
  a.exit = kNone16;
  a.battery = 1.0f;
  a.has_phone = true;
  a.has_app = app;
  a.has_car = true;
  a.family_outside = false;
  a.anpi_registered = true;
  a.coastal = false;
  a.evacuated = false;
  a.leaving = false;
  a.settled = true;
  a.state = AgentState::normal;
  a.role = role;
  a.age_class = AgeClass::adult;
  a.anpi_family_at = kNever;
  a.warned_at = kNever;
  a.team = k;
  // Car units go to a fixed share of the vehicles, picked by team index so that
  // the same vehicles get them in every run.
  const std::uint64_t h = knuth(k) % 1000;
  a.has_carnav = !heli && sim.params.carnav_adoption * 1000.0 > static_cast<double>(h);
  a.carnav_connected = a.has_carnav && sim.params.carnav_connected * 1000.0 > static_cast<double>((7 * h) % 1000);

  append_agent(sim, a);
  // The crew arrives knowing what operations know: a copy, not a telling, so
  // that no message counts one more reception and no warning is dated now.
  sim.known[id] = sim.ops_known;

  Team team;
  team.visited_at.assign(sim.sites.size(), kLongAgo);
  team.agent = id;
  team.base = site;
  team.zone = zone_bound ? s.zone : kNone16;
  team.heli = heli;
  sim.teams.push_back(std::move(team));
  return k;
}

void spawn_responders(Sim& sim) {
  if (sim.sites.empty()) return;
  const double scale = std::max(sim.params.population_scale, 0.05);
  const RescueSpec& r = sim.spec.rescue;
  const std::uint32_t base = rescue_base(sim);

  const std::uint32_t target = round_u32(r.teams.at(sim.t) * scale * sim.params.rescue_capacity_factor);
  std::vector<std::uint32_t> stations;
  for (std::uint32_t i = 0; i < sim.sites.size(); ++i)
    if (sim.sites[i].kind == SiteKind::fire) stations.push_back(i);
  // The first teams on the scene are the local fire stations' own.
  const std::uint32_t n_local = std::max(1u, round_u32(r.local_teams * scale));
  while (sim.teams_spawned < target) {
    if (sim.teams_spawned < n_local && !stations.empty())
      spawn_team(sim, Role::rescue_team, stations[sim.teams_spawned % stations.size()], true, false);
    else
      spawn_team(sim, Role::rescue_team, base, false, false);
    sim.teams_spawned += 1;
  }

  const std::uint32_t helis = round_u32(r.helicopters.at(sim.t) * scale);
  while (sim.helis_spawned < helis) {
    spawn_team(sim, Role::rescue_team, base, false, true);
    sim.helis_spawned += 1;
  }

  spawn_trucks(sim);
  spawn_liaisons(sim);
}

void victims_step(Sim& sim) {
  for (std::uint32_t vi = 0; vi < sim.victims.size(); ++vi) {
    if (sim.victims[vi].status != VictimStatus::trapped) continue;
    if (sim.t == 0.0f) {
      const std::uint32_t f = first_finder(sim, sim.victims[vi]);
      if (f != kNone) {
        sim.victims[vi].finder = f;
        sim.victims[vi].found_at = -30.0f * std::log(1.0f - sim.rng.uniform_f32());
      }
    }
    if (sim.victims[vi].msg == kNone) {
      const Victim& v = sim.victims[vi];
      const Agent& a = sim.agents[v.agent];
      const std::uint32_t m = new_msg(sim, MsgKind::trapped, a.zone,
                                      sim.settlements[v.settlement].name + "で倒壊家屋に閉じ込め", a.pos);
      sim.messages[m].victim = vi;
      sim.messages[m].settlement = v.settlement;
      sim.victims[vi].msg = m;
      learn(sim, v.agent, m, Via::in_person);
    }
    Victim& v = sim.victims[vi];
    if (sim.t >= v.deadline) {
      die(sim, vi);
      continue;
    }
    if (sim.t >= v.found_at && v.finder != kNone) {
      learn(sim, v.finder, v.msg, Via::in_person);
      if (!v.heavy && v.neighbor_rescue_at == kNever) {
        const double mean_min = 60.0 * sim.spec.rescue.neighbor_rescue_h;
        sim.victims[vi].neighbor_rescue_at =
            sim.t - static_cast<float>(mean_min * std::log(1.0 - static_cast<double>(sim.rng.uniform_f32())));
      }
    }
    Victim& w = sim.victims[vi];
    if (sim.t >= w.neighbor_rescue_at) {
      w.status = VictimStatus::freed_by_neighbors;
      w.ended_at = sim.t;
      sim.counters.rescued_by_neighbors += 1;
      release(sim, w.agent);
    }
  }
}

void passers_by(Sim& sim, const ProximityGrids& grids) {
  const float p = std::min(1.0f, sim.dt / 30.0f);
  for (Victim& v : sim.victims) {
    if (v.status != VictimStatus::trapped || !(sim.t < v.found_at)) continue;
    const Vec2 at = sim.agents[v.agent].pos;
    for (const std::uint32_t b : grids.people_at(at)) {
      if (b == v.agent || sim.agents[b].state != AgentState::normal || !(dist2(sim.agents[b].pos, at) < 400.0f))
        continue;
      // Only the first one by gets a chance to notice, so a crowd does not find
      // a person faster than a single passer-by.
      if (sim.rng.uniform_f32() < p) {
        v.finder = b;
        v.found_at = sim.t;
      }
      break;
    }
  }
}

void assign_rescue(Sim& sim, std::uint32_t ti) {
  const Team& team = sim.teams[ti];
  const BitSet& command = team.zone == kNone16 ? sim.ops_known : sim.zones[team.zone].known;
  const Vec2 here = sim.agents[team.agent].pos;
  std::vector<Candidate> cands;
  auto add = [&](std::uint32_t m, TeamJob job, double pen) {
    const Message& msg = sim.messages[m];
    const double tref = std::min(msg.hq_at, msg.ops_at);
    const double d = std::sqrt(static_cast<double>(dist2(here, msg.pos)));
    double key = pen + d / 500.0 + 0.1 * (tref + pen - sim.t);
    // A post seen only on SNS is not yet trusted.
    if (msg.sns_at != kNever && msg.internet_at == kNever && msg.hq_at == kNever) key += 360.0;
    cands.push_back({key, job, m});
  };
  for (const std::uint32_t m : sim.by_kind[index_of(MsgKind::trapped)].iter()) {
    if (!command.contains(m)) continue;
    const std::uint32_t vi = sim.messages[m].victim;
    if (vi == kNone) continue;
    const Victim& v = sim.victims[vi];
    if (v.status != VictimStatus::trapped || v.team != kNone || v.neighbor_rescue_at != kNever) continue;
    add(m, job::Rescue{vi}, v.heavy ? 0.0 : 720.0);
  }
  for (const std::uint32_t m : sim.by_kind[index_of(MsgKind::fake_rescue)].iter()) {
    if (!command.contains(m)) continue;
    // Seven in ten false requests are never acted on; which ones is fixed by the id.
    if (knuth(m) % 100 < 70) continue;
    if (std::find(sim.fake_dispatched.begin(), sim.fake_dispatched.end(), m) != sim.fake_dispatched.end()) continue;
    add(m, job::CheckFake{m}, 0.0);
  }
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) { return a.key < b.key; });
  const std::uint32_t agent = team.agent;
  if (!cands.empty()) brief(sim, agent);
  Reach reach(sim, agent);
  for (std::size_t i = 0; i < std::min(cands.size(), kTries); ++i) {
    const Candidate& c = cands[i];
    const Vec2 to = sim.messages[c.msg].pos;
    bool ok = true;
    if (sim.teams[ti].heli)
      go_straight(sim, agent, to, kHeliSpeed);
    else
      ok = (reach.by_vehicle(kNone, to) && plan_move(sim, agent, kNone, PlanGoal::to_team_target(), to)) ||
           (reach.on_foot(to) && walk_in(sim, agent, to));
    if (!ok) continue;
    if (const auto* r = std::get_if<job::Rescue>(&c.job)) sim.victims[r->victim].team = ti;
    if (std::holds_alternative<job::CheckFake>(c.job)) sim.fake_dispatched.push_back(c.msg);
    sim.teams[ti].job = c.job;
    sim.teams[ti].job_until = kNever;
    return;
  }
  if (!sim.teams[ti].heli && sim.t >= static_cast<float>(sim.spec.rescue.search_from_h * 60.0)) search(sim, ti);
}

void rescue_team_step(Sim& sim, std::uint32_t ti) {
  Team& team = sim.teams[ti];
  bool handled = true;
  if (const auto* r = std::get_if<job::Rescue>(&team.job)) {
    Victim& v = sim.victims[r->victim];
    if (v.status != VictimStatus::trapped) {
      team.job = job::Idle{};
      team.job_until = kNever;
    } else if (team.job_until == kNever) {
      team.job_until = sim.t + static_cast<float>(60.0 * work_hours(sim));
    } else if (team.job_until <= sim.t) {
      if (sim.t < v.deadline) {
        v.status = VictimStatus::rescued_by_team;
        v.ended_at = sim.t;
        sim.counters.rescued_by_team += 1;
        release(sim, v.agent);
      }
      team.job = job::Idle{};
      team.job_until = kNever;
    }
  } else if (const auto* f = std::get_if<job::CheckFake>(&team.job)) {
    if (team.job_until == kNever) {
      team.job_until = sim.t + 60.0f;
      sim.counters.fake_dispatches += 1;
      raise_event(sim, EventKind::fake_dispatch, 1, "偽の救助要請に出動",
                  "SNSの救助要請で出動したが要救助者はいなかった", 1, sim.messages[f->message].pos);
    } else if (team.job_until <= sim.t) {
      team.job = job::Idle{};
      team.job_until = kNever;
    }
  } else if (const auto* s = std::get_if<job::Search>(&team.job)) {
    search_on_site(sim, ti, s->settlement);
  } else if (sim.t >= team.busy_until) {
    assign_rescue(sim, ti);
  } else {
    handled = false;
  }
  // Only a team that has just decided rests; resting on every idle tick would
  // push the rest forward for ever.
  Team& after = sim.teams[ti];
  if (handled && std::holds_alternative<job::Idle>(after.job)) after.busy_until = sim.t + 30.0f;
}

}  // namespace velka
