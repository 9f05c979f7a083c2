#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "spec/catalogue.hpp"

namespace velka {
namespace {

using nlohmann::ordered_json;
using testing::minimal_scenario;

// Every structural case goes through the text reader, so the same parser handles both the edited
// objects and the raw strings below.
Result<ScenarioSpec> parse(const ordered_json& j) { return parse_scenario(j.dump()); }

// The error text without its " at line L column C" suffix.
std::string fault(const Result<ScenarioSpec>& r) {
  // A successful parse yields a marker that matches no expected fault, so the comparison fails
  // instead of reading an error that is not there.
  if (r) return "(parsed)";
  // If no suffix is present, find returns npos and substr keeps the whole message.
  const auto at = r.error().find(" at line ");
  return r.error().substr(0, at);
}

TEST(ScenarioReader, MinimalScenarioTakesEveryDefault) {
  const auto spec = parse(minimal_scenario());
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->duration_h, 24.0);
  EXPECT_EQ(spec->view.max_zoom, 18);
  EXPECT_FALSE(spec->households);
  EXPECT_TRUE(spec->settlements.empty());
  EXPECT_TRUE(spec->roads.empty());
  EXPECT_EQ(spec->towers.radius_m, 3000);
  EXPECT_EQ(spec->towers.people_per_tower, 1500);
  EXPECT_EQ(spec->towers.battery_h, (Pair{3, 24}));
  EXPECT_EQ(spec->starlink.terminal_mbps, 100);
  EXPECT_EQ(spec->starlink.cell_capacity_mbps, 2000);
  EXPECT_EQ(spec->starlink.user_kbps, 500);
  EXPECT_EQ(spec->starlink.wifi_radius_m, 60);
  EXPECT_EQ(spec->starlink_direct.beam_msgs_per_min, 120);
  // A curve is a list of [x, y] points; the default team curve is the single point (0, 5).
  EXPECT_EQ(spec->rescue.teams.points, (Curve{{{0, 5}}}.points));
  EXPECT_EQ(spec->rescue.local_teams, 2u);
  EXPECT_EQ(spec->rescue.survival.points.size(), 6u);
  EXPECT_EQ(spec->supply.trucks.points, (Curve{{{0, 0}}}.points));
  EXPECT_EQ(spec->behavior.talk_items, 2u);
  EXPECT_EQ(spec->behavior.phone_by_age, (Triple{0.4, 0.95, 0.7}));
  EXPECT_EQ(spec->hazards.fake_sns_rate, 0);
  EXPECT_EQ(spec->zones[0].musen_ok, 0.5);
  EXPECT_EQ(spec->zones[0].water_out.at(100), 0.0);
  EXPECT_EQ(spec->carriers[0].outage_factor, 1.0);
  EXPECT_FALSE(spec->sites[0].known_to_hq);  // decided when the world is built
  EXPECT_EQ(spec->sites[0].radius_m, 40);
}

TEST(ScenarioReader, PresentBlocksFollowTheirOwnDefaults) {
  auto j = minimal_scenario();
  j["rescue"] = ordered_json::parse(R"({"teams": [[0, 1]], "duration_h": [1, 2], "search_find_per_h": 0.2,
      "search_from_h": 12, "survival": [[0, 1]], "light_share": 0.5, "neighbor_rescue_h": 1,
      "trapped_per_person_collapsed": 0.05})");
  j["exits"] = ordered_json::parse(R"([{"id": "e", "name": "E", "node": "n", "travel_h": [[0, 2]]}])");
  j["roads"] = ordered_json::parse(R"([{"a": "n", "b": "m", "cut": {"until_h": 48}}])");
  j["households"] = nullptr;
  // A null for mesh_range_m reads as absent here, unlike view.max_zoom, where a null is refused
  // further down.
  j["defaults"] = ordered_json::parse(R"({"adoption": 0.2, "mesh_range_m": null})");
  const auto spec = parse(j);
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->rescue.local_teams, 0u);  // a given block does not take the missing block's 2
  EXPECT_TRUE(spec->rescue.helicopters.points.empty());
  EXPECT_TRUE(spec->exits[0].internet);
  // A road without a name gets the empty string; a cut giving only until_h gets from_h 0 and
  // foot_ok false.
  EXPECT_EQ(spec->roads[0].name, "");
  EXPECT_EQ(spec->roads[0].winding, 1.35);
  EXPECT_EQ(spec->roads[0].speed_kmh, 35);
  ASSERT_TRUE(spec->roads[0].cut);
  EXPECT_EQ(spec->roads[0].cut->from_h, 0);
  EXPECT_FALSE(spec->roads[0].cut->foot_ok);
  // households set to null reads the same as a missing key.
  EXPECT_FALSE(spec->households);
  EXPECT_EQ(spec->defaults.adoption, 0.2);
  EXPECT_FALSE(spec->defaults.mesh_range_m);
}

TEST(ScenarioReader, IgnoresKeysItDoesNotDefineAtEveryLevel) {
  auto j = minimal_scenario();
  j["colour"] = "blue";
  j["view"]["tilt"] = {1, 2};
  j["sites"][0]["extra"] = {{"deep", {{"x", nullptr}}}};
  const auto spec = parse(j);
  ASSERT_TRUE(spec) << spec.error();
}

TEST(ScenarioReader, NamesEachKindOfFault) {
  struct Case {
    const char* what;
    std::function<void(ordered_json&)> edit;
    std::string want;
  } cases[] = {
      {"missing root key", [](auto& j) { j.erase("id"); }, "missing field `id`"},
      {"missing nested key", [](auto& j) { j["view"].erase("zoom"); }, "missing field `zoom`"},
      {"empty starlink", [](auto& j) { j["starlink"] = ordered_json::object(); }, "missing field `terminal_mbps`"},
      {"fraction for integer", [](auto& j) { j["sites"][0]["capacity"] = 12.5; },
       "invalid type: floating point `12.5`, expected u32"},
      {"negative integer", [](auto& j) { j["sites"][0]["capacity"] = -1; },
       "invalid value: integer `-1`, expected u32"},
      {"integer too large", [](auto& j) { j["sites"][0]["capacity"] = 5000000000ull; },
       "invalid value: integer `5000000000`, expected u32"},
      {"integer for bool", [](auto& j) { j["sites"][0]["designated"] = 1; },
       "invalid type: integer `1`, expected a boolean"},
      {"string for number", [](auto& j) { j["view"]["zoom"] = "x"; }, "invalid type: string \"x\", expected f64"},
      {"null where no absence is allowed", [](auto& j) { j["view"]["max_zoom"] = nullptr; },
       "invalid type: null, expected f64"},
      {"object for list", [](auto& j) { j["sites"] = ordered_json::object(); },
       "invalid type: map, expected a sequence"},
      {"list for record", [](auto& j) { j["view"] = ordered_json::array(); },
       "invalid type: sequence, expected struct View"},
      {"latlon of three", [](auto& j) { j["origin"] = {1, 2, 3}; },
       "invalid length 3, expected an array of length 2"},
      {"curve point of one", [](auto& j) { j["zones"][0]["power_out"] = {{0}}; },
       "invalid length 1, expected an array of length 2"},
      {"unknown kind", [](auto& j) { j["sites"][0]["kind"] = "school"; },
       "unknown variant `school`, expected one of `shelter`, `hq`, `fire`, `hospital`, `building`, `open`, "
       "`depot`, `signal_spot`, `high_ground`"},
      {"unknown channel", [](auto& j) {
         // The unknown channel sms is reported together with every accepted channel name.
         j["broadcasts"] = ordered_json::parse(R"([{"t_h": 0, "kind": "official", "text": "t", "channels": ["sms"]}])");
       },
       "unknown variant `sms`, expected one of `tv`, `radio`, `musen`, `cell_broadcast`, `internet`"},
  };
  for (auto& c : cases) {
    auto j = minimal_scenario();
    // Each edit applies to a fresh copy, so one case's change never reaches the next.
    c.edit(j);
    // fault strips the position, which depends on how the dumped text is laid out.
    EXPECT_EQ(fault(parse(j)), c.want) << c.what;
  }
}

TEST(ScenarioReader, TextFaultsCarryTheirPosition) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"{\"view\": {\"center\": [1, 2], \"zoom\": 3, \"zoom\": 4}}", "duplicate field `zoom` at line 1 column 48"},
      {"{\n  \"id\": 5\n}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      {"{\"id\": \"x\"\n}", "missing field `name` at line 2 column 1"},
      {"{\"id\": \"x\",}", "trailing comma at line 1 column 12"},
      {"{\"id\": \"x\"} x", "trailing characters at line 1 column 13"},
      {"{\"id\": ", "EOF while parsing a value at line 1 column 7"},
      {"", "EOF while parsing a value at line 1 column 1"},
      {"{\"duration_h\": 1e400}", "invalid value: floating point `1e400`, expected f64 at line 1 column 20"},
      {"[tru]", "expected ident at line 1 column 5"},
  };
  for (const auto& c : cases) {
    const auto r = parse_scenario(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.want) << c.text;
  }
}

TEST(ScenarioReader, ReportsTheFirstFaultInTheText) {
  // A fault inside an early value comes before a missing key, whose place is the closing brace.
  const auto r = parse_scenario(R"({"id": 1, "name": 2})");
  ASSERT_FALSE(r);
  // Column 8 is the integer 1 itself, ahead of the closing brace where missing fields would be
  // reported, so the earlier fault wins.
  EXPECT_EQ(r.error(), "invalid type: integer `1`, expected a string at line 1 column 8");
}

TEST(ScenarioReader, RefusesNestingBeyondTheLimitWithoutCrashing) {
  // Nests n empty arrays as the notes value, so depth grows with no other content.
  const auto deep = [](int n) { return "{\"notes\": " + std::string(n, '[') + std::string(n, ']') + "}"; };
  // A depth of 100000 must end in an error instead of exhausting the stack.
  EXPECT_TRUE(parse_scenario(deep(100000)).error().starts_with("recursion limit exceeded"));
  // Within the limit the text parses and the scenario fails on its contents instead.
  EXPECT_TRUE(parse_scenario(deep(500)).error().starts_with("invalid type: sequence, expected a string"));
}

TEST(ScenarioReader, DecodesStringEscapesToUtf8) {
  auto j = minimal_scenario();
  j["name"] = "x";
  std::string text = j.dump();
  // Replaces the 10-character "name":"x" in the compact dump with escapes: two BMP code points, a
  // surrogate pair that must join into one four-byte UTF-8 character, and an escaped quote.
  text.replace(text.find("\"name\":\"x\""), 10, R"("name":"\u907f\u96e3 \ud83d\ude92 \"q\"")");
  const auto spec = parse_scenario(text);
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->name, "避難 🚒 \"q\"");
}

}  // namespace
}  // namespace velka
