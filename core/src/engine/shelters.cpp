#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine/text.hpp"
#include "sim/knowledge.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

bool old_enough(const Sim& sim, std::uint32_t msg) {
  return msg == kNone || sim.t - sim.messages[msg].created_at >= 720.0f;
}

// Stocks, shortages, standing need and surplus messages, the daily roster and
// the concentration event of one shelter with `p` people present.
void take_stock(Sim& sim, std::uint32_t s, std::size_t dry) {
  const SupplySpec& supply = sim.spec.supply;
  Site& site = sim.sites[s];
  const std::uint32_t p = site.present;
  const double daily_w = p * supply.water_l_per_person_day;
  const double daily_f = p * supply.food_per_person_day;
  const double dt = sim.dt;
  site.water_l = std::max(0.0, site.water_l - daily_w * dt / 1440.0);
  site.food = std::max(0.0, site.food - daily_f * dt / 1440.0);

  if (site.water_l <= 0 && site.water_out_since == kNever) site.water_out_since = sim.t;
  if (site.water_l > 0 && site.water_out_since != kNever) {
    site.shortage_hours += static_cast<double>((sim.t - site.water_out_since) / 60.0f);
    site.water_out_since = kNever;
    site.water_event_sent = false;
  }
  if (site.food <= 0 && site.food_out_since == kNever) site.food_out_since = sim.t;
  if (site.food > 0) {
    site.food_out_since = kNever;
    site.food_event_sent = false;
  }

  if (sim.t - 720.0f >= site.water_out_since && !site.water_event_sent) {
    site.water_event_sent = true;
    raise_event(sim, EventKind::water_shortage, 2, "避難所の水が尽きた",
                site.name + ": 水が12時間以上尽きている（" + std::to_string(p) + "人）", p, site.pos);
  }
  if (sim.t - 720.0f >= site.food_out_since && !site.food_event_sent) {
    site.food_event_sent = true;
    raise_event(sim, EventKind::food_shortage, 2, "避難所の食料が尽きた",
                site.name + ": 食料が12時間以上尽きている（" + std::to_string(p) + "人）", p, site.pos);
  }

  // A need is posted again every twelve hours while it lasts, so a headquarters
  // that missed the first one gets another; it stands until the stock is back
  // above two days' use.
  if (site.water_l < daily_w && old_enough(sim, site.water_msg)) {
    const std::uint32_t m =
        shelter_msg(sim, s, MsgKind::need_water, site.name + ": 水が不足（" + std::to_string(p) + "人）");
    sim.sites[s].water_msg = m;
    sim.sites[s].surplus_msg = kNone;
  } else if (site.water_msg != kNone && site.water_l > 2.0 * daily_w) {
    site.water_msg = kNone;
  }
  Site& after_water = sim.sites[s];
  if (after_water.food < daily_f && old_enough(sim, after_water.food_msg)) {
    after_water.food_msg =
        shelter_msg(sim, s, MsgKind::need_food, after_water.name + ": 食料が不足（" + std::to_string(p) + "人）");
  } else if (after_water.food > 2.0 * daily_f && after_water.food_msg != kNone) {
    after_water.food_msg = kNone;
  }

  // Only what deliveries brought can pile up: a shelter's own stock is no
  // surplus.
  Site& st = sim.sites[s];
  if (st.water_l > supply.surplus_days * daily_w && st.surplus_msg == kNone && st.deliveries > 0) {
    st.surplus_msg = shelter_msg(sim, s, MsgKind::surplus, st.name + ": 水・物資が余っている");
  } else if (st.water_l < 2.0 * daily_w) {
    st.surplus_msg = kNone;
  }

  if (p >= 3 && sim.t - st.last_roster_at >= 1440.0f && sim.t >= st.open_at + 60.0f) {
    st.last_roster_at = sim.t;
    std::vector<std::uint32_t> ids = st.people_here;
    ids.insert(ids.end(), st.reported_safe.begin(), st.reported_safe.end());
    st.reported_safe.clear();
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const std::uint32_t m = shelter_msg(sim, s, MsgKind::roster, st.name + ": 避難者" + std::to_string(p) + "人の名簿");
    sim.messages[m].roster = std::move(ids);
  }

  Site& c = sim.sites[s];
  if (c.water_l > supply.surplus_days * daily_w * 1.5 && c.deliveries > 0 && dry > 0 &&
      sim.t - c.last_concentration_at > 1440.0f && sim.t - c.last_supply_at < 60.0f) {
    c.last_concentration_at = sim.t;
    sim.counters.concentration_events += 1;
    const auto dry_n = static_cast<std::uint32_t>(dry);
    raise_event(sim, EventKind::supply_concentration, 2, "物資が集中しすぎ",
                c.name + ": 水が" + fixed(c.water_l / daily_w, 1) + "日分に積み上がる一方、" + std::to_string(dry_n) +
                    "か所の避難所で水が尽きている",
                dry_n, c.pos);
  }
}

bool at(const Sim& sim, std::uint32_t agent, std::uint32_t site) { return sim.agents[agent].site == site; }

BoardLook& last_look(Sim& sim, std::uint32_t agent) {
  if (agent >= sim.board_looks.size()) sim.board_looks.resize(sim.agents.size());
  return sim.board_looks[agent];
}

// A reader learns what is pinned. He knew all of it after his last read, so
// while the board has not grown since, there is nothing to read.
void read_board(Sim& sim, std::uint32_t agent, std::uint32_t site, std::vector<std::uint32_t>& ids) {
  const BitSet& board = sim.sites[site].known;
  BoardLook& look = last_look(sim, agent);
  if (look.site == site && look.board == board.count) return;
  sim.known[agent].missing_from(board, nullptr, ids);
  for (const std::uint32_t id : ids) learn(sim, agent, id, Via::board);
  look = {site, board.count, kNone};
}

// A volunteer keeps the board whenever nobody who kept it is there: he pins all
// he knows and reads all that is pinned. After that the board and he agree, and
// while neither set has grown they still do.
void keep_board(Sim& sim, std::uint32_t s, std::vector<std::uint32_t>& ids) {
  Site& site = sim.sites[s];
  const bool kept =
      std::any_of(site.occupants.begin(), site.occupants.end(), [&](std::uint32_t o) { return at(sim, o, s); });
  if (!kept) {
    for (const std::uint32_t p : site.people_here) {
      const Agent& a = sim.agents[p];
      if (a.state == AgentState::normal && a.age_class == AgeClass::adult && a.role == Role::resident) {
        site.occupants.push_back(p);
        break;
      }
    }
  }
  for (std::size_t k = 0; k < sim.sites[s].occupants.size(); ++k) {
    const std::uint32_t o = sim.sites[s].occupants[k];
    if (!at(sim, o, s)) continue;
    BitSet& board = sim.sites[s].known;
    const BoardLook& look = last_look(sim, o);
    if (look.site == s && look.board == board.count && look.own == sim.known[o].count) continue;
    board.missing_from(sim.known[o], &sim.boardable, ids);
    for (const std::uint32_t id : ids) board.insert(id);
    read_board(sim, o, s, ids);
    last_look(sim, o) = {s, board.count, sim.known[o].count};
  }
}

}  // namespace

std::uint32_t shelter_msg(Sim& sim, std::uint32_t site, MsgKind kind, std::string text) {
  const std::uint32_t p = sim.sites[site].present;
  const std::uint32_t m = new_msg(sim, kind, sim.sites[site].zone, std::move(text), sim.sites[site].pos);
  sim.messages[m].site = site;
  sim.messages[m].value = static_cast<float>(p);
  sim.sites[site].known.insert(m);
  for (std::size_t k = 0; k < sim.sites[site].occupants.size(); ++k) {
    const std::uint32_t o = sim.sites[site].occupants[k];
    if (at(sim, o, site)) learn(sim, o, m, Via::in_person);
  }
  return m;
}

void clear_head_count(Sim& sim) {
  for (Site& s : sim.sites) {
    s.present = 0;
    s.people_here.clear();
  }
}

void count_head(Sim& sim, std::uint32_t i) {
  const Agent& a = sim.agents[i];
  if (a.site == kNone || a.state == AgentState::dead || a.exit != kNone16 || a.role >= Role::rescue_team) return;
  Site& s = sim.sites[a.site];
  s.people_here.push_back(i);
  s.present += 1;
}

void shelters_step(Sim& sim) {
  const auto dry = static_cast<std::size_t>(std::count_if(sim.sites.begin(), sim.sites.end(), [](const Site& s) {
    return s.kind == SiteKind::shelter && s.present > 0 && s.water_l <= 0;
  }));

  for (std::uint32_t s = 0; s < sim.sites.size(); ++s) {
    Site& site = sim.sites[s];
    if (site.kind != SiteKind::shelter) continue;
    site.peak = std::max(site.peak, site.present);
    if (site.present == 0) continue;
    take_stock(sim, s, dry);
  }

  std::vector<std::uint32_t> ids;
  for (std::uint32_t s = 0; s < sim.sites.size(); ++s)
    if (sim.sites[s].kind == SiteKind::shelter && sim.sites[s].present > 0) keep_board(sim, s, ids);

  // Everyone in good health at a shelter with news on its board takes one
  // draw, in order; only those who go and read are looked at further.
  const float p_read = std::min(sim.dt / (static_cast<float>(sim.spec.behavior.board_read_h) * 60.0f), 1.0f);
  const std::uint32_t below = Rng::u_below(p_read);
  std::vector<std::uint32_t> readers;
  for (std::uint32_t s = 0; s < sim.sites.size(); ++s) {
    if (sim.sites[s].kind != SiteKind::shelter || sim.sites[s].known.count == 0) continue;
    readers.clear();
    for (const std::uint32_t p : sim.sites[s].people_here)
      if (sim.agents[p].state == AgentState::normal) readers.push_back(p);
    const auto n = static_cast<std::uint32_t>(readers.size());
    for (std::uint32_t k = sim.rng.misses_before(below, n); k < n;) {
      read_board(sim, readers[k], s, ids);
      k += 1 + sim.rng.misses_before(below, n - k - 1);
    }
  }
}

}  // namespace velka
