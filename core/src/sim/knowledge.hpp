#pragma once
#include <cstdint>
#include <string>

#include "model/message.hpp"
#include "util/vec2.hpp"

namespace velka {

struct Sim;

/// How a person came to learn a message. Only the mesh changes what learning does.
enum class Via : std::uint8_t {
  in_person = 0,  ///< seen or told at a place
  talk = 1,       ///< word of mouth
  board = 2,      ///< a notice board or a headquarters counter
  mesh = 3,       ///< phone to phone
  internet = 4,
  broadcast = 5,
  briefing = 6,  ///< briefed by the operations
};

/// Appends a message made now about `pos` and files it into the classification
/// sets; returns its id.
std::uint32_t new_msg(Sim& sim, MsgKind kind, std::uint16_t zone, std::string text, Vec2 pos);

/// The person learns the message by route `via`; true when it was new to them.
/// Learning a known message changes nothing, so callers count new knowledge by it.
bool learn(Sim& sim, std::uint32_t agent, std::uint32_t msg, Via via);

/// The headquarters of `zone` learns the message; a zone out of range is ignored.
void hq_learn(Sim& sim, std::uint16_t zone, std::uint32_t msg);

/// The prefecture's operations learn the message.
void ops_learn(Sim& sim, std::uint32_t msg);

/// The message reaches the internet.
void put_internet(Sim& sim, std::uint32_t msg);

}  // namespace velka
