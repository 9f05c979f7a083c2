/*
 * Tests the JSON form of SimParams. params_to_json writes 28 keys in field order, from seed to
 * rescue_capacity_factor. params_from_json reads them back, accepting integers for reals and
 * ignoring unknown keys. It refuses missing or mistyped fields with messages naming the field, or
 * the type found and the type expected. Scenario defaults replace only the fields they list.
 */
#include "spec/params.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "spec/catalogue.hpp"

namespace velka {
namespace {

// Dumping and reparsing gives a plain json object holding every key, a valid base that each case
// then edits.
nlohmann::json full_object() { return nlohmann::json::parse(params_to_json(SimParams{}).dump()); }

TEST(SimParams, WritesTheTwentyEightKeysInOrderAndReadsThemBack) {
  const auto j = params_to_json(SimParams{});
  ASSERT_EQ(j.size(), 28u);
  EXPECT_EQ(j.begin().key(), "seed");
  EXPECT_EQ(std::prev(j.end()).key(), "rescue_capacity_factor");
  EXPECT_TRUE(j["seed"].is_number_unsigned());
  EXPECT_TRUE(j["ships"].is_boolean());
  // Checks the text form: a whole-valued real is written with its .0, so it stays a float when
  // read back.
  EXPECT_NE(j.dump().find("\"mesh_kbps\":100.0,"), std::string::npos);

  SimParams p;
  // A seed above 2^32 checks that the full u64 survives the round trip through JSON.
  p.seed = 12345678901234ull;
  p.adoption = 0.55;
  p.priority = false;
  const auto back = params_from_json(nlohmann::json::parse(params_to_json(p).dump()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, p);
}

TEST(SimParams, ReadingAcceptsIntegersForRealsAndIgnoresExtraKeys) {
  auto j = full_object();
  // An integer where a real is expected is widened, so 100 reads back as 100.0.
  j["mesh_kbps"] = 100;
  j["colour"] = "red";
  const auto p = params_from_json(j);
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->mesh_kbps, 100.0);
}

TEST(SimParams, ReadingNamesTheFault) {
  struct Case {
    const char* key;
    nlohmann::json value;  // null: the key is removed
    std::string want;
  } cases[] = {
      {"priority", nullptr, "missing field `priority`"},
      {"ships", 1, "invalid type: integer `1`, expected a boolean"},
      {"seed", -1, "invalid value: integer `-1`, expected u64"},
      {"seed", 1.5, "invalid type: floating point `1.5`, expected u64"},
      {"adoption", "0.3", "invalid type: string \"0.3\", expected f64"},
  };
  for (const auto& c : cases) {
    auto j = full_object();
    // A null in the case table marks a key to remove, not a null to store.
    if (c.value.is_null()) {
      j.erase(c.key);
    } else {
      j[c.key] = c.value;
    }
    const auto p = params_from_json(j);
    ASSERT_FALSE(p) << c.key;
    EXPECT_EQ(p.error(), c.want);
  }
  // With several keys missing the first in field order is named.
  auto j = full_object();
  j.erase("rescue_capacity_factor");
  j.erase("adoption");
  // Both keys are gone, and adoption is named because reading follows field order, whatever order
  // the keys were erased in.
  EXPECT_EQ(params_from_json(j).error(), "missing field `adoption`");
  EXPECT_EQ(params_from_json(nlohmann::json::array()).error(), "invalid type: sequence, expected struct SimParams");
}

TEST(SimParams, ScenarioOverridesReplaceOnlyTheirFields) {
  auto j = testing::minimal_scenario();
  // mesh_range_m is given as the integer 25 and read as a real; every key not listed keeps its
  // SimParams default.
  j["defaults"] = {{"adoption", 0.2}, {"mesh_range_m", 25}};
  const auto spec = parse_scenario(j.dump());
  ASSERT_TRUE(spec) << spec.error();
  SimParams want;
  want.adoption = 0.2;
  want.mesh_range_m = 25;
  EXPECT_EQ(default_params(*spec), want);
}

}  // namespace
}  // namespace velka
