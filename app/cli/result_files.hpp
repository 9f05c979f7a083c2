#pragma once
#include <string>
#include <vector>

#include "metrics/sample.hpp"
#include "model/event.hpp"

namespace velka::cli {

/// The hourly samples as CSV: a header row of the sample's keys in their JSON
/// order, then one row per sample; a value that is not a number is left empty.
std::string series_csv(const std::vector<Sample>& series);

/// The event log as JSON Lines: one event object per line, keys as in the status.
std::string events_jsonl(const std::vector<SimEvent>& events);

}  // namespace velka::cli
