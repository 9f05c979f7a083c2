/*
 * Pins the JSON written for metrics: number text from json_f32 and json_f64, and the key order and
 * value types of Counters, Sample and Summary objects. Objects are built as nlohmann ordered_json,
 * which keeps insertion order, so keys_of reads back the order the serializers wrote. Sample keys
 * are compared with the shared kSampleFields list rather than a local copy.
 */
#include <gtest/gtest.h>

#include <limits>

#include "metrics/json.hpp"
#include "sample_fields.hpp"

namespace velka {
namespace {

using nlohmann::ordered_json;

// items() on an ordered_json walks keys in insertion order, so the vector mirrors the serializer's
// order rather than an alphabetical one.
std::vector<std::string> keys_of(const ordered_json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

TEST(MetricsJson, NumbersAreShortestAndNonFiniteIsNull) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  // 0.1f widened to double would print as 0.10000000149011612; the expected "0.1" shows the text
  // is the shortest form that reads back as the same float.
  EXPECT_EQ(json_f32(0.1f).dump(), "0.1");
  // One third needs eight digits here to come back as the same float, and no more are written.
  EXPECT_EQ(json_f32(1.0f / 3.0f).dump(), "0.33333334");
  // JSON has no infinity or NaN, so each non-finite value, of either sign, is written as null.
  EXPECT_EQ(json_f32(inf).dump(), "null");
  EXPECT_EQ(json_f32(-inf).dump(), "null");
  EXPECT_EQ(json_f32(std::numeric_limits<float>::quiet_NaN()).dump(), "null");
  EXPECT_EQ(json_f64(0.1).dump(), "0.1");
  EXPECT_EQ(json_f64(std::numeric_limits<double>::quiet_NaN()).dump(), "null");
  // Every f32 text reads back to the same f32.
  for (float v : {1e-7f, 123456.79f, 3.4028235e38f, -0.3f}) EXPECT_EQ(static_cast<float>(json_f32(v).get<double>()), v);
}

TEST(MetricsJson, CountersKeysInOrder) {
  Counters c;
  c.mesh_exchanges = 7;
  c.wasted_vehicle_min = 12.5;
  // Every field appears as a key, including those left at their defaults.
  const ordered_json j = c;
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"mesh_exchanges",
                                                  "mesh_transfers",
                                                  "mesh_missed",
                                                  "mesh_truncated",
                                                  "mesh_bytes",
                                                  "nav_exchanges",
                                                  "nav_uploads",
                                                  "gateway_uploads",
                                                  "talks",
                                                  "calls_ok",
                                                  "calls_failed",
                                                  "calls_119_ok",
                                                  "calls_119_busy",
                                                  "sd_sent",
                                                  "sd_dropped",
                                                  "fake_dispatches",
                                                  "unknown_cut_hits",
                                                  "wasted_vehicle_min",
                                                  "concentration_events",
                                                  "deliveries",
                                                  "rescued_by_team",
                                                  "rescued_by_neighbors",
                                                  "trapped_dead",
                                                  "found_by_search",
                                                  "tsunami_exposed",
                                                  "tsunami_exposed_unwarned",
                                                  "tsunami_population"}));
  EXPECT_EQ(j["mesh_exchanges"], 7);
  // The fractional double keeps its .5 and is not truncated to an integer.
  EXPECT_EQ(j["wasted_vehicle_min"].dump(), "12.5");
  // talks, left at its default, is still typed as an unsigned number.
  EXPECT_TRUE(j["talks"].is_number_unsigned());
}

TEST(MetricsJson, SampleKeysInOrder) {
  Sample s;
  s.t_h = 0.1f;
  s.towers_up = 1;
  const ordered_json j = s;
  EXPECT_EQ(keys_of(j), test::kSampleFields);
  EXPECT_EQ(j["t_h"].dump(), "0.1");
}

TEST(MetricsJson, SummaryKeysOrderLatencyNullsAndEventPairs) {
  Summary s;
  s.adoption = 0.3;
  // The largest uint64; going through double would turn it into 18446744073709551616, so the exact
  // dump shows it stays an unsigned integer.
  s.seed = 18446744073709551615ull;
  s.trapped_to_hq = latency({}, 0);
  // One of two items reached, after 90 minutes, so both quantiles are that single value, 1.5
  // hours.
  s.needs_to_ops = latency({90}, 2);
  // Events are label and count pairs, written as an array of two-element arrays with the non-ASCII
  // label kept as UTF-8 text.
  s.events_by_kind = {{"A", 2}, {"津波", 1}};
  const ordered_json j = s;
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{"adoption",
                                                  "seed",
                                                  "population",
                                                  "app_users",
                                                  "trapped",
                                                  "trapped_dead",
                                                  "rescued_by_team",
                                                  "rescued_by_neighbors",
                                                  "found_by_search",
                                                  "trapped_to_hq",
                                                  "needs_to_ops",
                                                  "road_cut_to_ops",
                                                  "isolated_to_ops",
                                                  "anpi_24h",
                                                  "anpi_72h",
                                                  "anpi_7d",
                                                  "anpi_end",
                                                  "anpi_hq_24h",
                                                  "anpi_hq_72h",
                                                  "anpi_hq_end",
                                                  "warned_at_arrival",
                                                  "tsunami_exposed",
                                                  "tsunami_exposed_unwarned",
                                                  "shortage_shelter_hours",
                                                  "concentration_events",
                                                  "fake_dispatches",
                                                  "unknown_cut_hits",
                                                  "wasted_vehicle_hours",
                                                  "isolated_unknown_events",
                                                  "shelters_unknown_events",
                                                  "mesh_exchanges",
                                                  "mesh_missed",
                                                  "mesh_truncated",
                                                  "nav_exchanges",
                                                  "nav_uploads",
                                                  "gateway_uploads",
                                                  "sd_dropped",
                                                  "events_by_kind"}));
  EXPECT_EQ(j["seed"].dump(), "18446744073709551615");
  // An empty latency writes its quantiles as null, not 0 or NaN.
  EXPECT_EQ(j["trapped_to_hq"].dump(), R"({"count":0,"reached":0,"median_h":null,"p90_h":null})");
  EXPECT_EQ(j["needs_to_ops"].dump(), R"({"count":2,"reached":1,"median_h":1.5,"p90_h":1.5})");
  EXPECT_EQ(j["events_by_kind"].dump(), R"([["A",2],["津波",1]])");
}

}  // namespace
}  // namespace velka
