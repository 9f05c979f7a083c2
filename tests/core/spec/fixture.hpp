/*
 * Parses a fresh ordered JSON object on each call, so a test can add, change or delete one block
 * in its own copy and see how the format responds; ordered_json keeps the keys in the written
 * order.
 */
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace velka::testing {

/// The smallest scenario the format accepts: only the required blocks.
inline nlohmann::ordered_json minimal_scenario() {
  return nlohmann::ordered_json::parse(R"({
    "id": "mini", "name": "Mini", "description": "d", "start": "2024-01-01T16:10:00+09:00",
    "duration_h": 24, "dt_schedule": [[0, 1]], "origin": [37.4, 137.2],
    "view": {"center": [37.4, 137.2], "zoom": 12},
    "carriers": [{"id": "a", "name": "A", "share": 1.0}],
    "zones": [{"id": "z", "name": "Z", "power_out": [[0, 1]], "cell_out": [[0, 0.5]], "fixed_out": []}],
    "sites": [{"id": "s", "name": "S", "kind": "shelter", "zone": "z", "pos": [37.4, 137.2]}],
    "congestion": {"voice_success": [[0, 0.1]], "data_success": [[0, 0.5]]}
  })");
}

}  // namespace velka::testing
