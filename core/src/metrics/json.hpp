#pragma once
#include <nlohmann/json.hpp>

#include "metrics/counters.hpp"
#include "metrics/sample.hpp"
#include "metrics/summary.hpp"

namespace velka {

/// An f32 as the shortest decimal that reads back to the same f32; null when not finite.
nlohmann::ordered_json json_f32(float v);
/// An f64 as a JSON number; null when not finite.
nlohmann::ordered_json json_f64(double v);

// Objects with their keys in field order (found by nlohmann through argument lookup).
void to_json(nlohmann::ordered_json& j, const Counters& c);
void to_json(nlohmann::ordered_json& j, const Sample& s);
void to_json(nlohmann::ordered_json& j, const Latency& l);
void to_json(nlohmann::ordered_json& j, const Summary& s);

}  // namespace velka
