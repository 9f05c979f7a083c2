#pragma once
// Who the ratios of the sample and the summary count, and how a ratio of
// nobody reads: shared so that the hourly figures and the end-of-run ones
// can never disagree about either.
#include <cstdint>

#include "model/agent.hpp"

namespace velka::metrics {

/// Residents, students and staff: the people the safety ratios are about.
inline bool counts_as_resident(const Agent& a) {
  return a.role == Role::resident || a.role == Role::student || a.role == Role::staff;
}

/// A share that is 0 when nobody qualifies.
inline float share(std::uint32_t hits, std::uint32_t of) {
  return of == 0 ? 0.0f : static_cast<float>(hits) / static_cast<float>(of);
}

}  // namespace velka::metrics
