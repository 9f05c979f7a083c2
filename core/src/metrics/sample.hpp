#pragma once
#include <cstdint>

namespace velka {

/// One point of the hourly time series. Ratios are shares in [0, 1]; "residents"
/// are agents of role resident, student or staff. Field order is the JSON order.
struct Sample {
  float t_h = 0;                        ///< clock in hours
  std::uint32_t population = 0;         ///< alive residents
  float anpi_ratio = 0;                 ///< alive residents with family outside whose family knows they are safe
  float anpi_hq_ratio = 0;              ///< alive residents and students whose safety headquarters knows
  float warned_ratio = 0;               ///< alive residents in a tsunami zone (or in none) who were warned
  float phones_alive = 0;               ///< alive residents with a phone whose battery is not empty
  float online_ratio = 0;               ///< alive residents with a phone who are online
  float towers_up = 0;                  ///< share of towers in service (1 with no towers)
  std::uint32_t trapped_pending = 0;    ///< victims still trapped
  std::uint32_t trapped_known_ops = 0;  ///< trapped victims whose message headquarters or operations knows
  std::uint32_t rescued = 0;            ///< victims rescued by a team or by neighbours
  std::uint32_t trapped_dead = 0;       ///< victims dead
  std::uint32_t shelters_open = 0;      ///< shelters with people present
  std::uint32_t shelters_short = 0;     ///< of those, out of water or food
  std::uint32_t shelters_unknown = 0;   ///< of those, unknown to headquarters and operations
  std::uint32_t evacuees = 0;           ///< people present at those shelters
  std::uint32_t isolated_unknown = 0;   ///< isolated settlements whose isolation nobody in charge knows
  std::uint32_t isolated_settlements = 0;
  std::uint32_t isolated_people = 0;  ///< population of the isolated settlements
  std::uint32_t msgs = 0;             ///< messages created so far
  std::uint32_t msgs_internet = 0;    ///< messages on the internet
  std::uint32_t msgs_ops = 0;         ///< messages known to operations
  std::uint64_t mesh_exchanges = 0;   ///< the counter of that name
  std::uint32_t gateways = 0;         ///< app users of any role who are online
  float sd_load = 0;                  ///< direct-to-cell demand over capacity (0 without capacity)
  float starlink_load = 0;            ///< satellite terminal load of the current tick

  bool operator==(const Sample&) const = default;
};

}  // namespace velka
