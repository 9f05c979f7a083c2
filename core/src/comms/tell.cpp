#include <cstddef>

#include "comms/comms.hpp"
#include "sim/knowledge.hpp"
#include "sim/sim.hpp"

namespace velka {

std::size_t tell(Sim& sim, std::uint32_t from, std::uint32_t to, std::uint32_t limit,
                 std::vector<std::uint32_t>& scratch) {
  const BitSet& speaker = sim.known[from];
  const BitSet& listener = sim.known[to];
  if (speaker.count == listener.count && speaker.signature == listener.signature) return 0;
  scratch.clear();
  // The most urgent news first, the newest first within a class; rosters are
  // in no class and so are never told.
  for (std::size_t c = kPriorities; c-- > 0;) {
    if (scratch.size() >= limit) break;
    listener.newest_missing(speaker, sim.by_priority[c], sim.msg_floor, limit, scratch);
  }
  std::size_t learnt = 0;
  for (const std::uint32_t id : scratch)
    if (learn(sim, to, id, Via::talk)) ++learnt;
  return learnt;
}

void advance_msg_floor(Sim& sim) {
  // Ids grow with creation time, so news older than two days drops out of
  // conversation without any scan.
  while (sim.msg_floor < sim.messages.size() && sim.t - sim.messages[sim.msg_floor].created_at > 2880.0f)
    ++sim.msg_floor;
}

}  // namespace velka
