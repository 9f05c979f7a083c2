#pragma once
#include <cstdint>
#include <variant>
#include <vector>

#include "model/ids.hpp"

namespace velka {

/// The jobs of a response team, in tag order.
namespace job {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Rescue {
  std::uint32_t victim = kNone;
  bool operator==(const Rescue&) const = default;
};
/// Checking a rescue request seen on SNS.
struct CheckFake {
  std::uint32_t message = kNone;
  bool operator==(const CheckFake&) const = default;
};
struct Search {
  std::uint32_t settlement = kNone;
  bool operator==(const Search&) const = default;
};
struct Deliver {
  std::uint32_t site = kNone;
  double water = 0;  ///< litres
  double food = 0;   ///< meals
  bool operator==(const Deliver&) const = default;
};
/// A liaison's visit to a shelter.
struct ToShelter {
  std::uint32_t site = kNone;
  bool operator==(const ToShelter&) const = default;
};
struct Return {
  bool operator==(const Return&) const = default;
};
}  // namespace job

using TeamJob = std::variant<job::Idle, job::Rescue, job::CheckFake, job::Search, job::Deliver, job::ToShelter,
                             job::Return>;

/// One responder vehicle and its crew's orders.
struct Team {
  std::vector<float> visited_at;  ///< per site: last visit, minutes; kLongAgo at start
  TeamJob job;
  std::uint32_t agent = kNone;    ///< the agent that moves for the team
  float job_until = kNever;       ///< minutes; end of the current on-site work
  std::uint32_t base = kNone;     ///< home site
  float busy_until = 0;           ///< minutes; no new job before this
  std::uint16_t zone = kNone16;   ///< zone whose headquarters it takes orders from; none = operations
  bool heli = false;              ///< a helicopter

  bool operator==(const Team&) const = default;
};

}  // namespace velka
