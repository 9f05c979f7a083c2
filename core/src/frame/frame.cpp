#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/frame.hpp"

namespace velka {
namespace {

// A person counts as freshly meshed this many minutes after an exchange.
constexpr float kMeshedWindowMin = 10.0f;
// Below this plan speed (metres per minute) a car unit is taken to be walked, not driven.
constexpr float kDrivingSpeed = 200.0f;

void put_u32(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
  out[2] = static_cast<std::uint8_t>(v >> 16);
  out[3] = static_cast<std::uint8_t>(v >> 24);
}

void put_f32(std::uint8_t* out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }

bool shares_a_member(const BitSet& a, const BitSet& b) {
  const std::size_t n = std::min(a.words.size(), b.words.size());
  for (std::size_t w = 0; w < n; ++w)
    if (a.words[w] & b.words[w]) return true;
  return false;
}

bool knows_focus(const Sim& sim, std::uint32_t i) {
  if (!sim.focus || i >= sim.known.size()) return false;
  const Focus& f = *sim.focus;
  if (f.type == Focus::Type::message) return sim.known[i].contains(f.value);
  return f.value < kMsgKinds && shares_a_member(sim.known[i], sim.by_kind[f.value]);
}

// A car unit is on air while driven, in a responder vehicle, or in a car a
// family sheltered in: then its mesh range is the car's, not the phone's.
bool nav_active(const Agent& a, const Activity& act) {
  if (!a.has_carnav || a.state != AgentState::normal || a.exit != kNone16) return false;
  if (const Plan* plan = std::get_if<Plan>(&act)) return plan->speed >= kDrivingSpeed;
  if (static_cast<std::uint8_t>(a.role) >= static_cast<std::uint8_t>(Role::rescue_team)) return true;
  return a.evac_choice == EvacChoice::car && a.settled && a.site == kNone;
}

// Every bit but the focus bit, which costs a look into the person's known set.
std::uint32_t flags_but_focus(const Sim& sim, std::uint32_t i) {
  const Agent& a = sim.agents[i];
  static const Activity idle = Idle{};
  const Activity& act = i < sim.plan.size() ? sim.plan[i] : idle;
  const bool dead = a.state == AgentState::dead;
  std::uint32_t f = 0;
  if (a.has_phone && a.battery > 0 && !dead) f |= flag::phone;
  if (a.has_app) f |= flag::app;
  if (a.online) f |= flag::online;
  if (sim.t >= a.anpi_family_at) f |= flag::anpi;
  if (a.state == AgentState::trapped) f |= flag::trapped;
  if (dead) f |= flag::dead;
  if (a.site < sim.sites.size() && sim.sites[a.site].kind == SiteKind::shelter) f |= flag::at_shelter;
  f |= (static_cast<std::uint32_t>(a.role) & 0xF) << flag::role_shift;
  if (is_moving(act)) f |= flag::moving;
  if (a.exit != kNone16) f |= flag::offmap;
  if (a.coastal && !a.evacuated) f |= flag::coastal_pending;
  if (sim.t - a.last_mesh_at <= kMeshedWindowMin) f |= flag::meshed;
  if (nav_active(a, act)) f |= flag::nav;
  return f;
}

// The packed frame, with the focus bit of person i from `knows(i)`.
template <class KnowsFocus>
std::vector<std::uint8_t> pack_frame(const Sim& sim, KnowsFocus&& knows) {
  const std::size_t n = sim.agents.size();
  std::vector<std::uint8_t> out(8 + 12 * n);
  put_f32(out.data(), sim.t);
  put_u32(out.data() + 4, static_cast<std::uint32_t>(n));
  std::uint8_t* p = out.data() + 8;
  for (std::uint32_t i = 0; i < n; ++i, p += 12) {
    put_f32(p, sim.agents[i].pos.x);
    put_f32(p + 4, sim.agents[i].pos.y);
    put_u32(p + 8, flags_but_focus(sim, i) | (knows(i) ? flag::focus : 0u));
  }
  return out;
}

// Members of the focused kind: when it grows, everyone may know the focus anew.
std::uint32_t focused_kind_count(const Sim& sim) {
  if (!sim.focus || sim.focus->type != Focus::Type::kind || sim.focus->value >= kMsgKinds) return 0;
  return sim.by_kind[sim.focus->value].count;
}

}  // namespace

std::uint32_t agent_flags(const Sim& sim, std::uint32_t i) {
  return flags_but_focus(sim, i) | (knows_focus(sim, i) ? flag::focus : 0u);
}

std::vector<std::uint8_t> frame(const Sim& sim) {
  return pack_frame(sim, [&](std::uint32_t i) { return knows_focus(sim, i); });
}

// Known sets and kinds only ever gain members, so a person whose set has as many
// members as when last looked at still knows, or still does not know, the focus.
std::vector<std::uint8_t> frame(const Sim& sim, FrameMemo& memo) {
  const std::size_t n = sim.agents.size();
  const std::uint32_t kind_count = focused_kind_count(sim);
  if (memo.focus != sim.focus || memo.kind_count != kind_count || memo.known_count.size() > n) {
    memo.focus = sim.focus;
    memo.kind_count = kind_count;
    memo.known_count.clear();
    memo.knows.clear();
  }
  memo.known_count.resize(n, FrameMemo::kUnseen);
  memo.knows.resize(n, 0);
  return pack_frame(sim, [&](std::uint32_t i) {
    const std::uint32_t count = i < sim.known.size() ? sim.known[i].count : 0;
    if (memo.known_count[i] != count) {
      memo.known_count[i] = count;
      memo.knows[i] = knows_focus(sim, i) ? 1 : 0;
    }
    return memo.knows[i] != 0;
  });
}

void set_focus(Sim& sim, std::optional<Focus> focus) { sim.focus = focus; }

}  // namespace velka
