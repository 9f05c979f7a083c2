/*
 * Exercises read_households, which turns comma-separated household text into rows tied to a
 * settlement by its position in the given list, and household_file, which looks up a built-in file
 * by name. The tests pin which lines are dropped, which bad fields fall back to defaults, and that
 * the first line is treated as a header even when it holds data.
 */
#include "spec/households.hpp"

#include <gtest/gtest.h>

namespace velka {
namespace {

// ukai is settlement 0 and kasugano is 1; rows store that index.
std::vector<SettlementSpec> districts() {
  SettlementSpec a, b;
  a.id = "ukai";
  b.id = "kasugano";
  return {a, b};
}

TEST(Households, ParsesRowsAndSkipsWhatCannotBeAHousehold) {
  const std::string text =
      "lat,lon,people,elderly,district,elev_m,coast_m\r\n"
      "37.40,137.24,3,0.5,ukai,4.5,120\r\n"
      "37.41,137.21,+3,0.2,kasugano,12,800,extra,fields\r\n"
      "37.41,137.21,4,0.2,kasugano,12\r\n"   // six fields
      "\r\n"                                 // empty
      "37.41,137.21,4,0.2,nowhere,12,800\r\n"  // unknown district
      "x,,x,y,ukai,z,\n"                     // every field falls back, LF ending
      "37.42,137.22,2,0.1,kasugano,7,300";   // no final line end
  const auto rows = read_households(text, districts());
  // Of seven data lines, the six-field line, the empty line and the unknown district are dropped,
  // leaving four.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].people, 3u);
  EXPECT_EQ(rows[0].settlement, 0u);
  EXPECT_DOUBLE_EQ(rows[0].lat, 37.40);
  EXPECT_DOUBLE_EQ(rows[0].elev_m, 4.5);
  EXPECT_DOUBLE_EQ(rows[0].coast_m, 120);
  EXPECT_EQ(rows[1].people, 3u);  // "+3"
  EXPECT_EQ(rows[1].settlement, 1u);
  EXPECT_DOUBLE_EQ(rows[1].coast_m, 800);  // fields after the seventh ignored
  // The x,,x,y row is kept because its district is known; each field it cannot parse takes the
  // value checked below.
  const HouseholdRow& fallback = rows[2];
  EXPECT_EQ(fallback.lat, 0);
  EXPECT_EQ(fallback.lon, 0);
  EXPECT_EQ(fallback.people, 1u);
  EXPECT_EQ(fallback.elderly, 0.3);
  EXPECT_EQ(fallback.elev_m, 10);
  EXPECT_EQ(fallback.coast_m, 5000);
  EXPECT_EQ(rows[3].people, 2u);
}

TEST(Households, TheHeaderIsSkippedWhateverItHolds) {
  const auto rows = read_households("37.4,137.2,2,0.3,ukai,1,1\n37.4,137.2,5,0.3,ukai,1,1\n", districts());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].people, 5u);
}

TEST(Households, PeopleThatDoNotParseCountAsOne) {
  // Negative, fractional, empty, sign-only and over-large counts all become one, while +3 in the
  // first test parses.
  for (const char* people : {"x", "-2", "2.5", "", "+", "99999999999"}) {
    const auto rows = read_households(std::string("h\n1,1,") + people + ",0.3,ukai,1,1\n", districts());
    ASSERT_EQ(rows.size(), 1u) << people;
    EXPECT_EQ(rows[0].people, 1u) << people;
  }
}

TEST(Households, OnlyTheBuiltInFilesAreKnown) {
  EXPECT_TRUE(household_file("noto_households.csv"));
  EXPECT_TRUE(household_file("shelter_households.csv"));
  EXPECT_EQ(household_file("mine.csv").error(), "unknown household file mine.csv");
}

}  // namespace
}  // namespace velka
