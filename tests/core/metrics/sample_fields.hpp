/*
 * Gives the tests one shared key list for hourly samples, so checks of different output forms
 * compare against a single order and a field changed here shows up in each of them.
 */
#pragma once
// The fields of an hourly sample in the order every written form keeps them:
// the keys of its JSON object and the columns of the series file.
#include <string>
#include <vector>

namespace velka::test {

// An inline variable, so every test file that includes this header shares one definition with no
// linker clash; the order of entries is what the comparisons check, so reordering it changes what
// each of them expects.
inline const std::vector<std::string> kSampleFields = {"t_h",
                                                       "population",
                                                       "anpi_ratio",
                                                       "anpi_hq_ratio",
                                                       "warned_ratio",
                                                       "phones_alive",
                                                       "online_ratio",
                                                       "towers_up",
                                                       "trapped_pending",
                                                       "trapped_known_ops",
                                                       "rescued",
                                                       "trapped_dead",
                                                       "shelters_open",
                                                       "shelters_short",
                                                       "shelters_unknown",
                                                       "evacuees",
                                                       "isolated_unknown",
                                                       "isolated_settlements",
                                                       "isolated_people",
                                                       "msgs",
                                                       "msgs_internet",
                                                       "msgs_ops",
                                                       "mesh_exchanges",
                                                       "gateways",
                                                       "sd_load",
                                                       "starlink_load"};

}  // namespace velka::test
