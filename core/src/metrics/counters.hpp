#pragma once
#include <cstdint>

namespace velka {

/// Cumulative tallies of a run, incremented where things happen. All start at 0.
/// Field order is the JSON order.
struct Counters {
  std::uint64_t mesh_exchanges = 0;            ///< two phones ran a mesh exchange
  std::uint64_t mesh_transfers = 0;            ///< messages copied over the mesh
  std::uint64_t mesh_missed = 0;               ///< mesh contacts that ended without an exchange
  std::uint64_t mesh_truncated = 0;            ///< exchanges cut short by the contact's byte budget
  std::uint64_t mesh_bytes = 0;                ///< bytes moved over the mesh
  std::uint64_t nav_exchanges = 0;             ///< exchanges involving a car navigation unit
  std::uint64_t nav_uploads = 0;               ///< messages uploaded by connected car navigation units
  std::uint64_t gateway_uploads = 0;           ///< messages uploaded by gateway phones
  std::uint64_t talks = 0;                     ///< face-to-face talks
  std::uint64_t calls_ok = 0;                  ///< phone attempts that got through
  std::uint64_t calls_failed = 0;              ///< phone attempts that failed
  std::uint64_t calls_119_ok = 0;              ///< emergency calls that got through
  std::uint64_t calls_119_busy = 0;            ///< emergency calls that found every line busy
  std::uint64_t sd_sent = 0;                   ///< messages sent over satellite direct-to-cell
  std::uint64_t sd_dropped = 0;                ///< direct-to-cell sends dropped for capacity
  std::uint32_t fake_dispatches = 0;           ///< teams that reached a false rescue request
  std::uint32_t unknown_cut_hits = 0;          ///< responder vehicles that ran into a cut road they did not know
  double wasted_vehicle_min = 0;               ///< minutes lost by those vehicles
  std::uint32_t concentration_events = 0;      ///< shelters that received supplies far beyond their needs
  std::uint32_t deliveries = 0;                ///< truck unloads at shelters
  std::uint32_t rescued_by_team = 0;           ///< victims freed by a team
  std::uint32_t rescued_by_neighbors = 0;      ///< victims freed by neighbours
  std::uint32_t trapped_dead = 0;              ///< trapped victims who died
  std::uint32_t found_by_search = 0;           ///< unreported victims found by a searching team
  std::uint32_t tsunami_exposed = 0;           ///< residents still in the inundation area at arrival
  std::uint32_t tsunami_exposed_unwarned = 0;  ///< of those, residents who had not been warned
  std::uint32_t tsunami_population = 0;        ///< residents living in the inundation area (set at construction)

  bool operator==(const Counters&) const = default;
};

}  // namespace velka
