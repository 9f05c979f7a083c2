/*
 * Pins the built-in scenario catalogue. For each scenario it checks the header values, the counts
 * in every block, the household file when there is one, the defaults that list_scenarios reports,
 * and lookup by id. The Expected table is matched to builtin_scenarios by index, so both must keep
 * the same order. A last test checks that index_by_id keeps the last of duplicate ids.
 */
#include "spec/catalogue.hpp"

#include <map>
#include <numeric>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "spec/households.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

// What the catalogue promises of each built-in scenario.
struct Expected {
  const char* id;
  const char* name;
  const char* start;
  double duration_h;
  std::vector<Pair> dt_schedule;
  // roaming counts the carriers with roams_on set.
  std::size_t zones, carriers, roaming, settlements;
  std::optional<std::string> households;
  std::size_t household_rows, people;
  std::map<SiteKind, std::size_t> sites;
  // cut_roads counts roads whose cut is set; fires and extra_towers count hazards.fires and
  // towers.extra.
  std::size_t road_nodes, roads, cut_roads, exits, broadcasts, ships, mobile_bs, fires, extra_towers;
  // The sum of occupancy over all sites.
  std::uint32_t occupancy;
};

const std::vector<Expected>& catalogue() {
  using enum SiteKind;
  // Built once on first use; the bare numbers follow the struct's declaration order, from zones
  // through occupancy.
  static const std::vector<Expected> all = {
      {"shelter", "避難所一つ（珠洲市 宝立小中学校）", "2024-01-01T16:10:00+09:00", 240, {{0, 0.5}, {6, 1}, {72, 2}},
       1, 4, 1, 5, "shelter_households.csv", 922, 2214,
       {{shelter, 3}, {hq, 1}, {fire, 1}, {depot, 1}, {signal_spot, 1}}, 125, 138, 72, 1, 5, 0, 2, 0, 0, 0},
      {"kawauchi", "川内キャンパス全体（東日本大震災）", "2011-03-11T14:46:00+09:00", 168, {{0, 0.5}, {6, 1}, {48, 2}},
       1, 3, 0, 0, std::nullopt, 0, 0, {{building, 13}, {open, 2}, {shelter, 2}, {hq, 1}}, 6, 6, 0, 2, 3, 0, 2, 0, 3,
       1470},
      {"noto", "能登半島全体", "2024-01-01T16:10:00+09:00", 504, {{0, 1}, {6, 2}, {72, 5}},
       6, 4, 1, 566, "noto_households.csv", 53682, 131444,
       {{shelter, 223}, {fire, 19}, {signal_spot, 12}, {hq, 6}, {depot, 1}}, 4385, 4875, 693, 1, 6, 2, 17, 1, 0, 0},
  };
  return all;
}

TEST(Catalogue, HoldsTheThreeScenariosWithTheirPromisedContents) {
  const auto specs = builtin_scenarios();
  ASSERT_EQ(specs.size(), catalogue().size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ScenarioSpec& s = specs[i];
    const Expected& e = catalogue()[i];
    SCOPED_TRACE(e.id);
    EXPECT_EQ(s.id, e.id);
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.start, e.start);
    EXPECT_EQ(s.duration_h, e.duration_h);
    EXPECT_EQ(s.dt_schedule, e.dt_schedule);
    EXPECT_EQ(s.zones.size(), e.zones);
    EXPECT_EQ(s.carriers.size(), e.carriers);
    EXPECT_EQ(std::count_if(s.carriers.begin(), s.carriers.end(), [](auto& c) { return c.roams_on.has_value(); }),
              static_cast<std::ptrdiff_t>(e.roaming));
    EXPECT_EQ(s.settlements.size(), e.settlements);
    EXPECT_EQ(s.households, e.households);
    std::map<SiteKind, std::size_t> kinds;
    for (const auto& site : s.sites) ++kinds[site.kind];
    EXPECT_EQ(kinds, e.sites);
    EXPECT_EQ(s.road_nodes.size(), e.road_nodes);
    EXPECT_EQ(s.roads.size(), e.roads);
    EXPECT_EQ(std::count_if(s.roads.begin(), s.roads.end(), [](auto& r) { return r.cut.has_value(); }),
              static_cast<std::ptrdiff_t>(e.cut_roads));
    EXPECT_EQ(s.exits.size(), e.exits);
    EXPECT_EQ(s.broadcasts.size(), e.broadcasts);
    EXPECT_EQ(s.ships.size(), e.ships);
    EXPECT_EQ(s.mobile_bs.size(), e.mobile_bs);
    EXPECT_EQ(s.hazards.fires.size(), e.fires);
    EXPECT_EQ(s.towers.extra.size(), e.extra_towers);
    EXPECT_EQ(s.towers.battery_h, (Pair{3, 24}));
    EXPECT_EQ(std::accumulate(s.sites.begin(), s.sites.end(), 0u, [](auto n, auto& x) { return n + x.occupancy; }),
              e.occupancy);
    if (s.households) {
      const auto text = household_file(*s.households);
      ASSERT_TRUE(text);
      // The header ends in CRLF, so the built-in files use CRLF line ends.
      EXPECT_TRUE(text->starts_with("lat,lon,people,elderly,district,elev_m,coast_m\r\n"));
      const auto rows = read_households(*text, s.settlements);
      // read_households drops the header line, so this counts data lines only.
      EXPECT_EQ(rows.size(), e.household_rows);
      EXPECT_EQ(std::accumulate(rows.begin(), rows.end(), std::size_t{0}, [](auto n, auto& r) { return n + r.people; }),
                e.people);
      // Every line is a household of the scenario: nothing is skipped.
      EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), static_cast<std::ptrdiff_t>(e.household_rows + 1));
    }
  }
}

TEST(Catalogue, ListsEachScenarioWithItsDefaults) {
  const auto list = list_scenarios();
  ASSERT_EQ(list.size(), 3u);
  std::vector<std::string> keys;
  // Keys are read in iteration order, so this also checks that the entry keeps its fields in the
  // order they were written.
  for (auto it = list[1].begin(); it != list[1].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "start", "duration_h", "defaults"}));
  for (const auto& entry : list) {
    SimParams want;
    // Only kawauchi departs from the SimParams defaults, in adoption and mesh range.
    if (entry["id"] == "kawauchi") {
      want.adoption = 0.2;
      want.mesh_range_m = 25;
    }
    // Dumping and reparsing turns the entry into a plain json value for params_from_json, and
    // shows the defaults survive a text round trip.
    const auto got = params_from_json(nlohmann::json::parse(entry["defaults"].dump()));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want) << entry["id"];
  }
}

TEST(Catalogue, LooksScenariosUpByExactId) {
  const auto found = scenario("shelter");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, "shelter");
  // The match is case sensitive, and the message quotes the id as given, so an empty id leaves a
  // trailing space.
  EXPECT_EQ(scenario("Shelter").error(), "unknown scenario Shelter");
  EXPECT_EQ(scenario("").error(), "unknown scenario ");
}

TEST(Catalogue, IndexByIdFindsTheLaterOfTwoEqualIds) {
  std::vector<ZoneSpec> zones(3);
  zones[0].id = "a";
  zones[1].id = "b";
  zones[2].id = "a";
  const auto index = index_by_id(zones);
  // A later duplicate overwrites the earlier index, and the map holds one entry per distinct id.
  EXPECT_EQ(index.at("a"), 2u);
  EXPECT_EQ(index.at("b"), 1u);
  EXPECT_EQ(index.size(), 2u);
}

}  // namespace
}  // namespace velka
