#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "sim/knowledge.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

/// An exponential wait of mean `mean` minutes from one f32 draw.
float exp_wait(Rng& rng, float mean) { return -std::log(1.0f - rng.uniform_f32()) * mean; }

// How soon a safety notice on the internet reaches headquarters: within the
// hour when it watches the app's view, within a day otherwise.
float hq_mean_min(const Sim& sim) { return sim.params.hq_appview ? 60.0f : 1440.0f; }

double cell_out(const Sim& sim, std::uint16_t zone) {
  return zone < sim.spec.zones.size() ? sim.spec.zones[zone].cell_out.at(sim.t) : 0.0;
}

// A share in percent, rounded to whole numbers, as the event texts show it.
std::string percent(double share) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", share * 100.0);
  return buf;
}

bool is_urgent(MsgKind k) {
  return k == MsgKind::tsunami_warning || k == MsgKind::trapped || k == MsgKind::fake_rescue ||
         k == MsgKind::isolated || k == MsgKind::fire;
}

// What people without the app post on SNS.
constexpr MsgKind kSnsWorthy[] = {MsgKind::trapped, MsgKind::need_water, MsgKind::need_food, MsgKind::isolated,
                                  MsgKind::fire};
// What the news carries.
constexpr MsgKind kNews[] = {MsgKind::tsunami_warning, MsgKind::official, MsgKind::road_cut, MsgKind::road_open,
                             MsgKind::isolated};

bool of_kinds(MsgKind k, std::span<const MsgKind> kinds) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); }

// Sorts the messages made since the last call into the sets of news and of
// SNS-worthy kinds, so that a sift is one pass over two sets and a filter.
void sort_new_kinds(Sim& sim) {
  CommsScratch& s = sim.comms_scratch;
  for (; s.kinds_seen < sim.messages.size(); ++s.kinds_seen) {
    const MsgKind k = sim.messages[s.kinds_seen].kind;
    if (of_kinds(k, kNews)) s.news_kinds.insert(s.kinds_seen);
    if (of_kinds(k, kSnsWorthy)) s.sns_kinds.insert(s.kinds_seen);
  }
}

// The tick's figures that every phone shares.
struct Network {
  double voice = 1;
  double data = 1;
  double cap = 0;  // direct-to-cell sends the beam carries in this tick
  Beam beam;
};

// Starlink terminals at sites, once `phones_here` is counted: the shared
// satellite cell's load, each terminal's share of its users' demand, and the
// congestion event.
void starlink_terminals(Sim& sim) {
  const StarlinkSpec& sl = sim.spec.starlink;
  // Three phones in ten are active at a time.
  double demand = 0;
  for (const Site& s : sim.sites)
    if (sim.t >= s.starlink_at) demand += sl.user_kbps * (0.3 * s.phones_here) / 1000.0;
  const double capacity = sl.cell_capacity_mbps * sim.params.starlink_capacity_factor;
  sim.starlink_load = static_cast<float>(demand / std::max(capacity, 1e-6));

  for (Site& s : sim.sites) {
    if (sim.t < s.starlink_at) {
      s.starlink_share = 1.0f;
      continue;
    }
    // Limited both by the terminal's own link and by the shared satellite cell.
    const double own = sl.user_kbps * 0.3 * s.phones_here / 1000.0 / sl.terminal_mbps;
    s.starlink_share = static_cast<float>(1.0 / std::max(1.0, std::max(double{sim.starlink_load}, own)));
  }

  if (sim.starlink_load > 1.0f && !sim.starlink_alerted) {
    sim.starlink_alerted = true;
    raise_event(sim, EventKind::starlink_congestion, 1, "Starlinkが輻輳",
                "Starlinkの衛星セルが混雑（需要が容量の" + percent(sim.starlink_load) + "%）", 0,
                view_centre(sim));
  } else if (sim.starlink_load < 0.8f) {
    sim.starlink_alerted = false;
  }
}

// Charges or drains the phone; false when it is (or just went) flat.
bool battery_step(Sim& sim, std::uint32_t i, const CommsScratch::Charging& c) {
  Agent& a = sim.agents[i];
  const bool free = a.state != AgentState::trapped;
  const bool powered = free && has_power(sim, i);
  const bool car_charger = free && a.has_car &&
                           static_cast<double>(a.jitter) < sim.spec.behavior.car_charge && sim.plan.moving(i);
  if (powered || car_charger) {
    // A full phone on the charger stays as it is; not storing the same value
    // keeps the person's record clean in the cache.
    const float charged = std::min(1.0f, a.battery + c.charge);
    if (charged != a.battery) a.battery = charged;
    return true;
  }
  a.battery -= a.has_app ? c.drain_app : c.drain;
  if (a.battery <= 0) {
    a.battery = 0;
    a.online = false;
    return false;
  }
  return true;
}

// Starts the kept tower looks afresh when any tower went up or down since the
// last tick; most ticks no tower does, and people mostly stand still.
void check_towers(Sim& sim) {
  CommsScratch& s = sim.comms_scratch;
  std::uint64_t print = 0xCBF29CE484222325ull ^ sim.towers.size();
  for (const Tower& tw : sim.towers) print = (print ^ (tw.up ? 0x9Eu : 0x3Bu)) * 0x100000001B3ull;
  if (print == s.towers_print && s.tower_epoch != 0) return;
  s.towers_print = print;
  ++s.tower_epoch;
  if (s.tower_epoch == 0) {  // wrapped: no look may pass for a current one
    s.tower_looks.clear();
    s.tower_epoch = 1;
  }
}

// `cell_tower` for a person in the area, from his last look while it holds.
Service kept_cell_tower(Sim& sim, std::uint32_t i) {
  CommsScratch& s = sim.comms_scratch;
  if (i >= s.tower_looks.size()) s.tower_looks.resize(sim.agents.size());
  TowerLook& look = s.tower_looks[i];
  const Vec2 pos = sim.agents[i].pos;
  if (look.epoch != s.tower_epoch || look.pos.x != pos.x || look.pos.y != pos.y) {
    const Service sv = cell_tower(sim, i);
    look = {pos, sv.served ? sv.tower : 0xFFFFFFFFu, s.tower_epoch};
  }
  return look.tower == 0xFFFFFFFFu ? Service{} : Service{true, look.tower};
}

Links connect_in_area(Sim& sim, std::uint32_t i, const Network& net) {
  Links l;
  const Agent& a = sim.agents[i];
  const Service sv = kept_cell_tower(sim, i);
  if (sv.served) {
    Tower& tw = sim.towers[sv.tower];
    ++tw.load;
    // A tower past its capacity shares it out among last tick's users.
    const float f =
        std::isfinite(tw.capacity) ? std::min(1.0f, tw.capacity / static_cast<float>(std::max(tw.prev_load, 1u))) : 1.0f;
    const double q = static_cast<double>(f * a.pace);
    l.data_ok = sim.rng.uniform_f32() < q * net.data;
    l.voice_ok = sim.rng.uniform_f32() < q * net.voice;
  }
  if (a.site != kNone) {
    const Site& s = sim.sites[a.site];
    const double wifi = sim.spec.starlink.wifi_radius_m;
    const double reach2 = std::max(static_cast<double>(s.radius) * s.radius, wifi * wifi);
    // Wi-Fi from the fixed line or the Starlink terminal gives data, never voice.
    if (sim.t >= std::min(s.starlink_at, s.fixed_at) && static_cast<double>(dist2(a.pos, s.pos)) <= reach2) {
      const float share = sim.t >= s.fixed_at ? 1.0f : s.starlink_share;
      if (sim.rng.uniform_f32() < share) l.data_ok = true;
    }
  }
  if (!sv.served && sim.params.starlink_direct && a.direct_capable) {
    const DirectSpec& d = sim.spec.starlink_direct;
    const double p = a.indoors ? d.visibility * d.indoor_factor : d.visibility;
    l.direct_ok = sim.rng.uniform_f32() < p;
  }
  return l;
}

Links connect_outside(Sim& sim, std::uint32_t i, const Network& net) {
  Links l;
  const Agent& a = sim.agents[i];
  if (a.exit < sim.exits.size() && sim.exits[a.exit].internet) {
    l.data_ok = l.voice_ok = true;
    return l;
  }
  const double p = (1.0 - cell_out(sim, a.zone)) * a.pace;
  l.data_ok = sim.rng.uniform_f32() < p * net.data;
  l.voice_ok = sim.rng.uniform_f32() < p * net.voice;
  return l;
}

void app_sync(Sim& sim, std::uint32_t i, Links l, Beam& beam) {
  Agent& a = sim.agents[i];
  a.next_sync_at = sim.t + 10.0f;
  // The app holds its owner's safety notice from its first sync on, even offline.
  if (!a.anpi_registered && a.state != AgentState::dead) {
    a.anpi_registered = true;
    std::vector<std::uint32_t>& carry = sim.anpi_carry[i];
    carry.insert(std::lower_bound(carry.begin(), carry.end(), i), i);
    carry.erase(std::unique(carry.begin(), carry.end()), carry.end());
  }
  if (l.data_ok) {
    gateway_sync(sim, i);
  } else if (sim.params.starlink_direct_data && l.direct_ok) {
    ++beam.attempts;
    if (sim.rng.uniform_f32() < beam.ratio) {
      narrow_sync(sim, i);
      ++sim.counters.sd_sent;
    } else {
      ++sim.counters.sd_dropped;
    }
  }
}

// One direct-to-cell send; true when the beam took it.
bool direct_send(Sim& sim, Beam& beam) {
  ++beam.attempts;
  if (sim.rng.uniform_f32() < beam.ratio) {
    ++sim.counters.sd_sent;
    return true;
  }
  ++sim.counters.sd_dropped;
  return false;
}

// SNS posting by people without the app, and news reading by everybody.
void sns_and_news(Sim& sim, std::uint32_t i) {
  std::vector<std::uint32_t>& ids = sim.comms_scratch.ids;
  if (!sim.agents[i].has_app) {
    const double rate = sim.spec.hazards.fake_sns_rate;
    // Rumours are born so that fake : real requests on SNS run at rate : (1 - rate).
    const double p_fake = rate / std::max(1.0 - rate, 0.01);
    sort_new_kinds(sim);
    sim.sns_posts.missing_from(sim.known[i], &sim.comms_scratch.sns_kinds, ids);
    for (const std::uint32_t m : ids) {
      if (sim.rng.uniform_f64() >= sim.spec.behavior.sns_post) continue;
      sim.sns_posts.insert(m);
      sim.messages[m].sns_at = sim.t;
      if (sim.messages[m].kind != MsgKind::trapped) continue;
      if (sim.rng.uniform_f64() >= p_fake) continue;
      const Vec2 at = sim.messages[m].pos;
      const float dx = sim.rng.uniform_f32(-3000.0f, 3000.0f);
      const float dy = sim.rng.uniform_f32(-3000.0f, 3000.0f);
      const std::uint32_t f =
          new_msg(sim, MsgKind::fake_rescue, sim.agents[i].zone, "SNS上の救助要請（実在しない）", at + Vec2{dx, dy});
      sim.sns_posts.insert(f);
      sim.messages[f].sns_at = sim.t;
    }
  }
  // People browsing the news pick up about half of the public items they lack.
  sort_new_kinds(sim);
  sim.known[i].missing_from(sim.internet, &sim.comms_scratch.news_kinds, ids);
  for (const std::uint32_t m : ids)
    if (sim.rng.uniform_f32() < 0.5f) learn(sim, i, m, Via::internet);
}

bool still_trapped(const Sim& sim, const Message& m) {
  return m.victim != kNone && sim.victims[m.victim].status == VictimStatus::trapped;
}

bool contains(const std::vector<std::uint32_t>& v, std::uint32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

Service cell_tower(const Sim& sim, std::uint32_t agent) {
  const Agent& a = sim.agents[agent];
  if (a.exit != kNone16) return {};
  const std::uint8_t host = a.carrier < sim.roam_host.size() ? sim.roam_host[a.carrier] : a.carrier;
  // A roaming carrier's phones use the host's towers and, where they exist, their own.
  const std::uint32_t mask = (1u << (host % 32u)) | (1u << (a.carrier % 32u));
  const auto cell = sim.tower_grid.find(cell_of(a.pos, 5000.0f));
  if (cell == sim.tower_grid.end()) return {};
  for (const std::uint32_t t : cell->second) {
    const Tower& tw = sim.towers[t];
    if (tw.up && (mask & tw.carriers) != 0 && tw.radius * tw.radius >= dist2(tw.pos, a.pos)) return {true, t};
  }
  return {};
}

void gateway_sync(Sim& sim, std::uint32_t agent) {
  CommsScratch& s = sim.comms_scratch;
  if (agent >= sim.sync_marks.size()) sim.sync_marks.resize(sim.agents.size());
  SyncMark& mark = sim.sync_marks[agent];
  const BitSet& known = sim.known[agent];
  // A phone that has learnt nothing since its last sync left all it could post
  // there already; new messages are posted only by those who learn them.
  if (known.count != mark.own) sim.internet.missing_from(known, &sim.postable, s.ids);
  else s.ids.clear();
  sim.counters.gateway_uploads += s.ids.size();
  for (const std::uint32_t m : s.ids) put_internet(sim, m);

  // The phone hands over every notice it carries and keeps none.
  s.carried.clear();
  std::swap(s.carried, sim.anpi_carry[agent]);
  const float hq_mean = hq_mean_min(sim);
  for (const std::uint32_t p : s.carried) {
    if (sim.anpi_posted[p]) continue;
    sim.anpi_posted[p] = 1;
    ++sim.counters.gateway_uploads;
    Agent& who = sim.agents[p];
    // The family reads it within two hours on average.
    const float family_wait = exp_wait(sim.rng, 120.0f);
    if (who.family_outside) who.anpi_family_at = std::min(who.anpi_family_at, sim.t + family_wait);
    const float hq_wait = exp_wait(sim.rng, hq_mean);
    who.anpi_hq_at = std::min(who.anpi_hq_at, sim.t + hq_wait);
  }

  // After its last sync the phone knew the whole internet: only what was put
  // there since can be missing. While the internet is small and grows fast,
  // as in the first hours, a pass over all of it costs less than those few.
  const std::size_t since = sim.internet_order.size() - mark.seen;
  if (mark.own == kNone || since * 16 > sim.internet.words.size()) {
    known.missing_from(sim.internet, nullptr, s.ids);
  } else {
    s.ids.clear();
    const std::span<const std::uint32_t> since{sim.internet_order.begin() + mark.seen, sim.internet_order.end()};
    for (const std::uint32_t m : since)
      if (!known.contains(m)) s.ids.push_back(m);
    std::sort(s.ids.begin(), s.ids.end());
  }
  for (const std::uint32_t m : s.ids) learn(sim, agent, m, Via::internet);
  mark.seen = static_cast<std::uint32_t>(sim.internet_order.size());
  mark.own = known.count;
}

void narrow_sync(Sim& sim, std::uint32_t agent) {
  std::vector<std::uint32_t>& cand = sim.comms_scratch.ids;
  sim.internet.missing_from(sim.known[agent], &sim.postable, cand);
  std::uint32_t pick = kNone;
  for (const std::uint32_t m : cand) {
    if (pick == kNone) {
      pick = m;
      if (!sim.params.priority) break;
    } else if (priority_of(sim.messages[m].kind) > priority_of(sim.messages[pick].kind)) {
      pick = m;
    }
  }
  const bool urgent = pick != kNone && is_urgent(sim.messages[pick].kind);
  const std::vector<std::uint32_t>& carry = sim.anpi_carry[agent];
  // One short text per send: the owner's own safety first, unless the priority
  // extension puts an urgent report ahead of it.
  if (!sim.anpi_posted[agent] && std::binary_search(carry.begin(), carry.end(), agent) &&
      !(urgent && sim.params.priority)) {
    sim.anpi_posted[agent] = 1;
    Agent& a = sim.agents[agent];
    if (a.family_outside) a.anpi_family_at = std::min(a.anpi_family_at, sim.t);
    const float hq_wait = exp_wait(sim.rng, hq_mean_min(sim));
    a.anpi_hq_at = std::min(a.anpi_hq_at, sim.t + hq_wait);
    return;
  }
  if (pick != kNone) put_internet(sim, pick);
}

namespace {

// The trapped reports whose victim is still trapped, ascending: the few a
// call may still be about. Victims are freed and reports made only outside
// the phone step, so one list serves every phone of the tick.
void list_open_trapped(const Sim& sim, std::vector<std::uint32_t>& out) {
  out.clear();
  const BitSet& trapped = sim.by_kind[index_of(MsgKind::trapped)];
  for (const std::uint32_t m : trapped.iter())
    if (still_trapped(sim, sim.messages[m])) out.push_back(m);
}

void attempt(Sim& sim, std::uint32_t agent, Links links, Beam& beam, std::span<const std::uint32_t> open_trapped) {
  const BehaviorSpec& bh = sim.spec.behavior;
  const bool want_family = sim.agents[agent].family_outside && sim.t < sim.agents[agent].anpi_family_at &&
                           sim.agents[agent].role < Role::rescue_team;

  // Up to two trapped people the person knows of and has not dealt with yet.
  std::uint32_t cand[2];
  std::size_t n = 0;
  {
    const BitSet& known = sim.known[agent];
    const std::vector<std::uint32_t>& done = sim.reported[agent];
    for (const std::uint32_t m : open_trapped) {
      if (n == 2) break;
      if (known.contains(m) && !contains(done, m)) cand[n++] = m;
    }
  }
  // Seven in ten who only heard of a trapped person leave the call to others;
  // the trapped person and its finder always call.
  for (std::size_t k = 0; k < n; ++k) {
    const Victim& v = sim.victims[sim.messages[cand[k]].victim];
    if (v.agent == agent || v.finder == agent) continue;
    if (sim.rng.uniform_f32() > 0.3f) sim.reported[agent].push_back(cand[k]);
  }
  std::size_t kept = 0;
  for (std::size_t k = 0; k < n; ++k)
    if (!contains(sim.reported[agent], cand[k])) cand[kept++] = cand[k];
  n = kept;

  bool voice_ok = links.voice_ok;
  if (want_family) {
    bool reached = false;
    if (links.voice_ok || links.data_ok) {
      reached = true;
      ++sim.counters.calls_ok;
    } else if (links.direct_ok) {
      reached = direct_send(sim, beam);
    } else {
      ++sim.counters.calls_failed;
    }
    if (reached) sim.agents[agent].anpi_family_at = sim.t;
    else voice_ok = false;
  }

  const std::uint16_t zone = sim.agents[agent].zone;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t m = cand[k];
    bool through = false;
    if (voice_ok) {
      // Every line busy: the report waits for the next attempt.
      if (zone < sim.zones.size() && sim.zones[zone].fire_lines >= 1.0) {
        sim.zones[zone].fire_lines -= 1.0;
        ++sim.counters.calls_119_ok;
        through = true;
      } else {
        ++sim.counters.calls_119_busy;
      }
    } else if (links.direct_ok) {
      through = direct_send(sim, beam);
    } else {
      break;
    }
    if (through) {
      hq_learn(sim, zone, m);
      sim.reported[agent].push_back(m);
    }
  }

  if (links.voice_ok || links.data_ok) {
    Agent& a = sim.agents[agent];
    if (a.anpi_hq_at > sim.t && sim.rng.uniform_f64() < bh.report_safety_to_hq) a.anpi_hq_at = sim.t;
  }
  if (links.data_ok) sns_and_news(sim, agent);

  // Someone with a call still to make tries again soon; otherwise every few hours.
  const Agent& a = sim.agents[agent];
  const bool pressing = (want_family && a.anpi_family_at > sim.t) || n > 0;
  const float mean = pressing ? static_cast<float>(60.0 / std::max(bh.phone_tries_per_h, 0.1)) : 240.0f;
  sim.agents[agent].next_call_at = sim.t + std::max(1.0f, exp_wait(sim.rng, mean));
}

}  // namespace

void phone_attempt(Sim& sim, std::uint32_t agent, Links links, Beam& beam) {
  std::vector<std::uint32_t> open_trapped;
  list_open_trapped(sim, open_trapped);
  attempt(sim, agent, links, beam, open_trapped);
}

void clear_phone_counts(Sim& sim) {
  for (Site& s : sim.sites) s.phones_here = 0;
  sim.comms_scratch.due_phones.clear();
  const BehaviorSpec& b = sim.spec.behavior;
  const float hours = sim.dt / 60.0f;
  const float drain = static_cast<float>(b.drain_per_h) * hours;
  CommsScratch::Charging& c = sim.comms_scratch.charging;
  c.drain = drain + 0.0f;  // a phone without the app has no mesh share to add
  c.drain_app = drain + static_cast<float>(b.mesh_drain_per_h) * hours;
  c.charge = static_cast<float>(b.charge_per_h) * hours;
}

void phone_pass(Sim& sim, std::uint32_t i) {
  Agent& a = sim.agents[i];
  if (!a.has_phone || a.state == AgentState::dead || a.battery <= 0) {
    if (a.online) a.online = false;  // most records are only read on the way past
    return;
  }
  if (a.battery > 0 && a.exit == kNone16 && a.site != kNone) ++sim.sites[a.site].phones_here;
  if (!battery_step(sim, i, sim.comms_scratch.charging)) return;
  const bool sync_due = a.has_app && sim.t >= a.next_sync_at;
  const bool call_due = a.next_call_at <= sim.t;
  // Only phones that are due are examined; the others keep their last state.
  if (sync_due || call_due) sim.comms_scratch.due_phones.push_back({i, sync_due, call_due});
}

void phones_step(Sim& sim) {
  // The pass over everyone has counted the phones with charge at each site as
  // the tick found them, charged or drained the batteries and listed the
  // phones due to sync or call. Their turns come now, in that order: they need
  // the terminals' shares, and no turn reads another's battery.
  const std::vector<DuePhone>& due = sim.comms_scratch.due_phones;
  Network net;
  net.voice = sim.spec.congestion.voice_success.at(sim.t);
  net.data = sim.spec.congestion.data_success.at(sim.t);
  starlink_terminals(sim);
  net.cap = sim.params.starlink_direct ? static_cast<double>(sim.dt) * sim.spec.starlink_direct.beam_msgs_per_min : 0.0;
  // The demand measured in the previous tick decides how many sends of this tick get through.
  net.beam.ratio = sim.sd_last_demand > 0 ? std::min(net.cap / sim.sd_last_demand, 1.0) : 1.0;

  std::vector<std::uint32_t>& open_trapped = sim.comms_scratch.open_trapped;
  list_open_trapped(sim, open_trapped);
  check_towers(sim);
  for (const DuePhone& d : due) {
    const std::uint32_t i = d.agent;
    const Links l = sim.agents[i].exit == kNone16 ? connect_in_area(sim, i, net) : connect_outside(sim, i, net);
    sim.agents[i].online = l.data_ok;
    if (d.sync) app_sync(sim, i, l, net.beam);
    if (d.call) attempt(sim, i, l, net.beam, open_trapped);
  }

  const double attempts = static_cast<double>(net.beam.attempts);
  if (net.cap > 0 && net.cap < attempts && !sim.direct_alerted) {
    sim.direct_alerted = true;
    raise_event(sim, EventKind::direct_congestion, 1, "Starlink Directが輻輳",
                "Starlink Directのビームが混雑（送信要求が容量の" + percent(attempts / net.cap) + "%）",
                saturate<std::uint32_t>(attempts), view_centre(sim));
  } else if (net.cap * 0.8 > attempts) {
    sim.direct_alerted = false;
  }
  carnav_sync(sim, static_cast<float>(net.data));
  sim.sd_last_demand = attempts;
  sim.sd_demand = attempts;
  sim.sd_capacity = net.cap;
}

}  // namespace velka
