#include <bit>
#include <cstddef>

#include "comms/comms.hpp"
#include "sim/knowledge.hpp"
#include "sim/sim.hpp"

namespace velka {

namespace {

// `to` learns up to `limit` of `unheard`: the most urgent class first, the
// newest first within a class; rosters are in no class and so are never told.
std::size_t pass_on(Sim& sim, std::uint32_t to, const std::vector<BitSet::WordBits>& unheard, std::uint32_t limit,
                    std::vector<std::uint32_t>& scratch) {
  scratch.clear();
  for (std::size_t c = kPriorities; c-- > 0 && scratch.size() < limit;) {
    const std::vector<std::uint64_t>& in_class = sim.by_priority[c].words;
    for (const BitSet::WordBits& d : unheard) {
      if (d.index >= in_class.size()) continue;
      for (std::uint64_t b = d.bits & in_class[d.index]; b && scratch.size() < limit;) {
        const int bit = 63 - std::countl_zero(b);
        scratch.push_back(d.index * 64 + static_cast<std::uint32_t>(bit));
        b &= ~(std::uint64_t{1} << bit);
      }
      if (scratch.size() >= limit) break;
    }
  }
  std::size_t learnt = 0;
  for (const std::uint32_t id : scratch)
    if (learn(sim, to, id, Via::talk)) ++learnt;
  return learnt;
}

bool same_sets(const BitSet& a, const BitSet& b) { return a.count == b.count && a.signature == b.signature; }

}  // namespace

std::size_t tell(Sim& sim, std::uint32_t from, std::uint32_t to, std::uint32_t limit,
                 std::vector<std::uint32_t>& scratch) {
  const BitSet& speaker = sim.known[from];
  const BitSet& listener = sim.known[to];
  if (same_sets(speaker, listener)) return 0;
  // The difference is taken once; the classes then sift its few words.
  std::vector<BitSet::WordBits>& unheard = sim.comms_scratch.unheard;
  listener.missing_words(speaker, sim.msg_floor, unheard);
  return pass_on(sim, to, unheard, limit, scratch);
}

void tell_each_other(Sim& sim, std::uint32_t a, std::uint32_t b, std::uint32_t limit,
                     std::vector<std::uint32_t>& scratch) {
  if (same_sets(sim.known[a], sim.known[b])) return;
  CommsScratch& s = sim.comms_scratch;
  sim.known[b].missing_words_both(sim.known[a], sim.msg_floor, s.unheard, s.unheard_back);
  pass_on(sim, b, s.unheard, limit, scratch);
  pass_on(sim, a, s.unheard_back, limit, scratch);
}

void advance_msg_floor(Sim& sim) {
  // Ids grow with creation time, so news older than two days drops out of
  // conversation without any scan.
  while (sim.msg_floor < sim.messages.size() && sim.t - sim.messages[sim.msg_floor].created_at > 2880.0f)
    ++sim.msg_floor;
}

}  // namespace velka
