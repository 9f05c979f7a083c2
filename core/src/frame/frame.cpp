#include <algorithm>
#include <bit>
#include <cstring>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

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

// What a flag word needs from the world besides the person, looked up once per frame.
struct FlagContext {
  float t = 0;
  std::vector<std::uint8_t> shelter;  ///< per site: its kind is shelter

  explicit FlagContext(const Sim& sim) : t(sim.t), shelter(sim.sites.size()) {
    for (std::size_t s = 0; s < sim.sites.size(); ++s) shelter[s] = sim.sites[s].kind == SiteKind::shelter;
  }
};

// Every bit but the focus bit, which costs a look into the person's known set.
inline std::uint32_t flags_but_focus(const FlagContext& c, const Agent& a, const Activity& act) {
  const bool dead = a.state == AgentState::dead;
  std::uint32_t f = 0;
  if (a.has_phone && a.battery > 0 && !dead) f |= flag::phone;
  if (a.has_app) f |= flag::app;
  if (a.online) f |= flag::online;
  if (c.t >= a.anpi_family_at) f |= flag::anpi;
  if (a.state == AgentState::trapped) f |= flag::trapped;
  if (dead) f |= flag::dead;
  if (a.site < c.shelter.size() && c.shelter[a.site]) f |= flag::at_shelter;
  f |= (static_cast<std::uint32_t>(a.role) & 0xF) << flag::role_shift;
  if (is_moving(act)) f |= flag::moving;
  if (a.exit != kNone16) f |= flag::offmap;
  if (a.coastal && !a.evacuated) f |= flag::coastal_pending;
  if (c.t - a.last_mesh_at <= kMeshedWindowMin) f |= flag::meshed;
  if (nav_active(a, act)) f |= flag::nav;
  return f;
}

// Whoever has no entry in the plan table yet stands idle.
const Activity kIdle = Idle{};

const Activity& activity_of(const Sim& sim, std::uint32_t i) { return i < sim.plan.size() ? sim.plan[i] : kIdle; }

// People per piece of a frame built in parallel: large enough that a piece
// streams through memory for a while, small enough to share out evenly.
constexpr std::size_t kFramePiece = 16384;

// The packed frame, with the focus bit of person i from `knows(i)`. The frame
// is built under the live run's lock and reads a few lines of memory per
// person, so its pieces are packed on every core; each person writes only
// its own slot, so the bytes do not depend on how the pieces are shared.
template <class KnowsFocus>
std::vector<std::uint8_t> pack_frame(const Sim& sim, KnowsFocus&& knows) {
  const std::size_t n = sim.agents.size();
  const FlagContext context(sim);
  std::vector<std::uint8_t> out(8 + 12 * n);
  put_f32(out.data(), sim.t);
  put_u32(out.data() + 4, static_cast<std::uint32_t>(n));
  const Agent* agents = sim.agents.data();
  const Activity* plan = sim.plan.data();
  const std::size_t planned = std::min(n, sim.plan.size());
  auto pack = [&](const tbb::blocked_range<std::size_t>& r) {
    std::uint8_t* p = out.data() + 8 + 12 * r.begin();
    for (std::size_t i = r.begin(); i < r.end(); ++i, p += 12) {
      const Agent& a = agents[i];
      put_f32(p, a.pos.x);
      put_f32(p + 4, a.pos.y);
      const Activity& act = i < planned ? plan[i] : kIdle;
      const bool focus = knows(static_cast<std::uint32_t>(i));
      put_u32(p + 8, flags_but_focus(context, a, act) | (focus ? flag::focus : 0u));
    }
  };
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, kFramePiece), pack);
  return out;
}

// Members of the focused kind: when it grows, everyone may know the focus anew.
std::uint32_t focused_kind_count(const Sim& sim) {
  if (!sim.focus || sim.focus->type != Focus::Type::kind || sim.focus->value >= kMsgKinds) return 0;
  return sim.by_kind[sim.focus->value].count;
}

}  // namespace

std::uint32_t agent_flags(const Sim& sim, std::uint32_t i) {
  const FlagContext context(sim);
  return flags_but_focus(context, sim.agents[i], activity_of(sim, i)) | (knows_focus(sim, i) ? flag::focus : 0u);
}

std::vector<std::uint8_t> frame(const Sim& sim) {
  return pack_frame(sim, [&](std::uint32_t i) { return knows_focus(sim, i); });
}

// Known sets and kinds only ever gain members, so a person whose set has as many
// members as when last looked at still knows, or still does not know, the focus.
std::vector<std::uint8_t> frame(const Sim& sim, FrameMemo& memo) {
  const std::size_t n = sim.agents.size();
  const std::uint32_t kind_count = focused_kind_count(sim);
  if (memo.focus != sim.focus || memo.kind_count != kind_count || memo.seen.size() > n) {
    memo.focus = sim.focus;
    memo.kind_count = kind_count;
    memo.seen.clear();
  }
  memo.seen.resize(n, FrameMemo::kUnseen);
  const BitSet* known = sim.known.data();
  const std::size_t with_sets = std::min(n, sim.known.size());
  std::uint32_t* seen = memo.seen.data();
  // Without a focus nobody's set needs a look.
  if (!sim.focus) return pack_frame(sim, [](std::uint32_t) { return false; });
  return pack_frame(sim, [&](std::uint32_t i) {
    const std::uint32_t count = i < with_sets ? known[i].count : 0;
    if ((seen[i] & FrameMemo::kCount) != count)
      seen[i] = count | (knows_focus(sim, i) ? FrameMemo::kKnows : 0u);
    return (seen[i] & FrameMemo::kKnows) != 0;
  });
}

void set_focus(Sim& sim, std::optional<Focus> focus) { sim.focus = focus; }

}  // namespace velka
