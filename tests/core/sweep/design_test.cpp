/*
 * Tests sweep designs. A design is a kind, a list of parameter keys and points holding one value
 * per key in key order, with flags stored as 0 or 1. factorial_design enumerates every combination
 * of levels, and lhs_design draws Latin hypercube samples that repeat for a seed. design_params
 * applies one point to a base SimParams, and check_design refuses bad keys and values. sweep_jobs
 * expands a design into one job per point and seed, and SweepRequest converts to and from JSON.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "sweep/design.hpp"
#include "sweep/sweep.hpp"

namespace velka {
namespace {

using Points = std::vector<std::vector<double>>;

TEST(FactorialDesign, EveryCombinationOnceLastParameterFastest) {
  // Three levels times two give six points, with the first factor's levels outermost and each
  // factor's levels in the order given, 1 before 0.
  const SweepDesign d = factorial_design({{"mesh_range_m", {20, 40, 80}}, {"starlink_fixed", {1, 0}}});
  EXPECT_EQ(d.kind, DesignKind::factorial);
  EXPECT_EQ(d.keys, (std::vector<std::string>{"mesh_range_m", "starlink_fixed"}));
  EXPECT_EQ(d.points, (Points{{20, 1}, {20, 0}, {40, 1}, {40, 0}, {80, 1}, {80, 0}}));

  struct Case {
    std::vector<FactorLevels> factors;
    std::size_t points;
  };
  // No factors, or any factor with no levels, gives no points; otherwise the count is the product
  // of the level counts, and the set comparison proves no point repeats.
  for (const Case& c : std::vector<Case>{{{}, 0},
                                         {{{"adoption", {0.1}}}, 1},
                                         {{{"adoption", {0.1, 0.5}}, {"ios_share", {}}}, 0},
                                         {{{"adoption", {0, 1}}, {"ios_share", {0, 1}}, {"ships", {0, 1}}}, 8}}) {
    const SweepDesign g = factorial_design(c.factors);
    EXPECT_EQ(g.points.size(), c.points);
    EXPECT_EQ(std::set<std::vector<double>>(g.points.begin(), g.points.end()).size(), c.points);
  }
}

TEST(LhsDesign, EveryStratumOncePerParameterAndRepeatsForItsSeed) {
  // ios_share has lo equal to hi, a range of width zero.
  const std::vector<FactorRange> ranges = {{"adoption", 0.1, 0.9}, {"mesh_range_m", 20, 120}, {"ios_share", 0.5, 0.5}};
  for (std::size_t n : {1u, 2u, 12u, 97u}) {
    const SweepDesign d = lhs_design(ranges, n, 42);
    EXPECT_EQ(d.kind, DesignKind::lhs);
    ASSERT_EQ(d.points.size(), n);
    // Only the first two parameters are checked for strata; the zero-width third would divide by
    // zero below.
    for (std::size_t f = 0; f < 2; ++f) {
      std::set<long> strata;
      for (const auto& p : d.points) {
        // Maps each value into [0, 1) of its range, then into stratum floor(x × n); n distinct
        // strata among n points means each is hit once. Example: n 12, adoption 0.5 gives x 0.5
        // and stratum 6.
        const double x = (p[f] - ranges[f].lo) / (ranges[f].hi - ranges[f].lo);
        EXPECT_GE(x, 0);
        EXPECT_LT(x, 1);
        strata.insert(static_cast<long>(std::floor(x * static_cast<double>(n))));
      }
      EXPECT_EQ(strata.size(), n) << "parameter " << f << ", n " << n;
    }
    for (const auto& p : d.points) EXPECT_EQ(p[2], 0.5);  // an empty range is its one value
    // The same ranges, size and seed give the whole design again.
    EXPECT_EQ(lhs_design(ranges, n, 42), d);
  }
  // Another seed must give different points.
  EXPECT_NE(lhs_design(ranges, 12, 43).points, lhs_design(ranges, 12, 42).points);
}

TEST(DesignParams, SetsNumbersAndFlags) {
  SimParams base;
  base.seed = 9;
  // Values follow the key order; for the flag ships, 0 means false and 1 true.
  const SweepDesign d{DesignKind::factorial, {"mesh_range_m", "ships"}, {{55, 0}, {70, 1}}};
  const SimParams p0 = design_params(base, d, 0);
  EXPECT_EQ(p0.mesh_range_m, 55);
  EXPECT_FALSE(p0.ships);
  EXPECT_TRUE(design_params(base, d, 1).ships);
  // Restoring the two varied fields must give back base, seed included, so design_params changes
  // nothing else.
  SimParams rest = p0;
  rest.mesh_range_m = base.mesh_range_m;
  rest.ships = base.ships;
  EXPECT_EQ(rest, base);  // nothing else moves
}

TEST(CheckDesign, RefusesBadKeysAndValuesBeforeAnyRun) {
  struct Case {
    const char* name;
    SweepDesign design;
    std::string error;  // empty: accepted
  };
  // Point indices in messages count from zero, so the second point is point 1.
  const std::vector<Case> cases = {
      {"good", {DesignKind::lhs, {"adoption", "priority"}, {{0.2, 1}, {0.4, 0}}}, ""},
      {"unknown key", {DesignKind::lhs, {"adoptoin"}, {{0.2}}}, "unknown parameter `adoptoin`"},
      {"the seed", {DesignKind::factorial, {"seed"}, {{3}}}, "the seed cannot be varied"},
      {"twice", {DesignKind::factorial, {"adoption", "adoption"}, {{0.1, 0.2}}}, "`adoption` is varied twice"},
      {"half a flag", {DesignKind::factorial, {"ships"}, {{1}, {0.5}}}, "`ships` is a flag"},
      {"not finite", {DesignKind::factorial, {"mesh_range_m"}, {{NAN}}}, "`mesh_range_m` must be a finite number"},
      {"short point", {DesignKind::factorial, {"adoption", "ships"}, {{0.1, 1}, {0.1}}}, "point 1 has 1 values"},
      {"out of bounds", {DesignKind::lhs, {"ios_share"}, {{0.5}, {1.25}}}, "point 1: ios_share must be between 0 and 1, not 1.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages are matched as substrings, so text around them, such as a point prefix, is allowed.
    const auto r = check_design(SimParams{}, c.design);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error();
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
}

TEST(DesignSweep, JobsRunPointByPointWithSharedSeeds) {
  SimParams base;
  base.seed = 5;
  SweepRequest r;
  r.seeds = 2;
  r.design = SweepDesign{DesignKind::factorial, {"adoption", "starlink_direct"}, {{0.2, 0}, {0.7, 1}}};
  // Two points times two seeds give four jobs, ordered point by point with the seeds inside.
  const std::vector<SweepJob> jobs = sweep_jobs(base, r);
  ASSERT_EQ(jobs.size(), 4u);
  struct Want {
    std::size_t point;
    std::uint64_t seed;
    double adoption;
    bool direct;
  };
  // Seeds are base.seed × 1000 plus the run index (5 gives 5000 and 5001) and are shared across
  // points, so only the design values differ between points.
  const std::vector<Want> want = {{0, 5000, 0.2, false}, {0, 5001, 0.2, false}, {1, 5000, 0.7, true},
                                  {1, 5001, 0.7, true}};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].level, want[i].point) << i;
    EXPECT_EQ(jobs[i].params.seed, want[i].seed) << i;
    EXPECT_EQ(jobs[i].params.adoption, want[i].adoption) << i;
    EXPECT_EQ(jobs[i].params.starlink_direct, want[i].direct) << i;
    // A design leaves the other adoption parameters alone.
    EXPECT_EQ(jobs[i].params.adoption_students, base.adoption_students) << i;
  }
}

TEST(SweepRequestJson, DesignsRoundTripAndLevelsStayAsTheyWere) {
  SweepRequest r;
  r.seeds = 3;
  r.hours = 24;
  r.design = SweepDesign{DesignKind::lhs, {"ios_share", "ships"}, {{0.25, 1}, {0.75, 0}}};
  nlohmann::ordered_json j;
  to_json(j, r);
  // Flags in design points are written as JSON booleans and numbers as reals; hours 24 appears as
  // 24.0.
  EXPECT_EQ(j.dump(), R"({"design":{"kind":"lhs","keys":["ios_share","ships"],"points":[[0.25,true],[0.75,false]]},)"
                      R"("seeds":3,"hours":24.0})");
  const auto back = sweep_request_from_json(nlohmann::json::parse(j.dump()));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->design, r.design);
  EXPECT_EQ(back->seeds, 3u);

  SweepRequest levels;
  levels.adoptions = {0, 0.5};
  levels.seeds = 2;
  levels.target = SweepTarget::carnav;
  // Writing into the same j replaces its contents: the levels form has adoptions and target, no
  // design key, and hours written as null when absent.
  to_json(j, levels);
  EXPECT_EQ(j.dump(), R"({"adoptions":[0.0,0.5],"seeds":2,"target":"carnav","hours":null})");

  struct Case {
    const char* text;
    std::string error;
  };
  // Without a design, adoptions is required; a flag point given as a string is refused, and the
  // case matches only the word string.
  for (const Case& c : std::vector<Case>{
           {R"({"seeds": 1, "target": "all"})", "missing field `adoptions`"},
           {R"({"design": {"kind": "lhs", "keys": ["adoption"]}, "seeds": 1})", "missing field `points`"},
           {R"({"design": {"kind": "grid", "keys": [], "points": []}, "seeds": 1})", "unknown variant `grid`"},
           {R"({"design": {"kind": "lhs", "keys": ["ships"], "points": [["yes"]]}, "seeds": 1})", "string"},
       }) {
    const auto bad = sweep_request_from_json(nlohmann::json::parse(c.text));
    ASSERT_FALSE(bad) << c.text;
    EXPECT_NE(bad.error().find(c.error), std::string::npos) << bad.error();
  }
}

}  // namespace
}  // namespace velka
