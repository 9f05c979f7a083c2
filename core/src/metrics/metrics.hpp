#pragma once
// What other modules may use of the metrics: the counters, the hourly sample,
// the end-of-run summary with its indicators, and their JSON forms.
#include "metrics/counters.hpp"
#include "metrics/json.hpp"
#include "metrics/sample.hpp"
#include "metrics/summary.hpp"

namespace velka {

struct Sim;

/// The sample of the world at its current clock; changes nothing.
Sample compute_sample(const Sim& sim);

/// The summary of the world at its current clock; changes nothing.
Summary summary(const Sim& sim);

}  // namespace velka
