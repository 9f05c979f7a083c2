/*
 * Tests run_sweep and its helpers on the kawauchi scenario cut to half an hour. sweep_params sets
 * the seed and the adoption fields a target selects, and sweep_request_from_json reads requests.
 * run_sweep runs every adoption level for every seed, reports progress and aggregates indicators
 * per point. Recorded collects progress calls under a mutex, since workers may report from several
 * threads. Further cases cover hour limits, equal results across thread counts, cancellation by a
 * stop flag and a world that cannot be built.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

#include "metrics/metrics.hpp"
#include "sim/sim.hpp"
#include "spec/spec.hpp"
#include "sweep/sweep.hpp"

namespace velka {
namespace {

// The campus scenario cut to half an hour, so that whole runs stay cheap.
ScenarioSpec short_campus() {
  ScenarioSpec spec = *scenario("kawauchi");
  spec.duration_h = 0.5;
  return spec;
}

struct Recorded {
  std::mutex mutex;
  std::vector<Progress> calls;
  ProgressFn fn() {
    // The lambda captures this, so the Recorded must outlive every call; each test keeps it on the
    // stack for the whole sweep.
    return [this](Progress p) {
      std::lock_guard lock(mutex);
      calls.push_back(p);
    };
  }
};

SweepRequest request(std::vector<double> adoptions, std::uint32_t seeds, std::optional<double> hours = std::nullopt) {
  // Aggregate order: levels, seed count, target all, optional hours and no design.
  return {std::move(adoptions), seeds, SweepTarget::all, hours, std::nullopt};
}

std::vector<SweepPoint> sweep_ok(const ScenarioSpec& spec, const SweepRequest& r, int threads = 0,
                                 ProgressFn progress = {}) {
  // Runs against the scenario's own default params; on failure the error is reported and an empty
  // list is returned, so the callers' size checks fail too.
  auto points = run_sweep(spec, default_params(spec), r, progress, threads);
  EXPECT_TRUE(points) << points.error();
  return points ? *points : std::vector<SweepPoint>{};
}

TEST(SweepParams, SeedAndTargets) {
  SimParams base;
  base.seed = 7;
  // All four adoption fields start at 0.1, so each case shows which ones the target moves to 0.6.
  base.adoption = base.adoption_students = base.staff_adoption = base.carnav_adoption = 0.1;
  struct Case {
    SweepTarget target;
    double adoption, students, staff, carnav;
  };
  for (const Case& c : std::vector<Case>{{SweepTarget::all, 0.6, 0.6, 0.6, 0.1},
                                         {SweepTarget::residents, 0.6, 0.1, 0.6, 0.1},
                                         {SweepTarget::students, 0.1, 0.6, 0.1, 0.1},
                                         {SweepTarget::carnav, 0.1, 0.1, 0.1, 0.6}}) {
    // Base seed 7 and run 3 give 7 × 1000 + 3 = 7003 whatever the target. all moves adoption,
    // students and staff; residents moves adoption and staff; students and carnav each move only
    // their own field.
    const SimParams p = sweep_params(base, c.target, 0.6, 3);
    EXPECT_EQ(p.seed, 7003u);
    EXPECT_EQ(p.adoption, c.adoption);
    EXPECT_EQ(p.adoption_students, c.students);
    EXPECT_EQ(p.staff_adoption, c.staff);
    EXPECT_EQ(p.carnav_adoption, c.carnav);
  }
}

TEST(SweepRequestJson, RequiredKeysAndOptionalHours) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: accepted; "": refused, whatever the words
  };
  for (const Case& c : std::vector<Case>{
           {R"({"adoptions":[0,0.5],"seeds":2,"target":"carnav"})", nullptr},
           {R"({"adoptions":[],"seeds":1,"target":"all","hours":null,"extra":1})", nullptr},
           {R"({"adoptions":[0.5],"seeds":2})", "missing field `target`"},
           {R"({"seeds":2})", "missing field `adoptions`"},
           {R"({"adoptions":[0.5],"seeds":-1,"target":"all"})", ""},
           {R"({"adoptions":[0.5],"seeds":1,"target":"everyone"})", "unknown variant `everyone`"},
       }) {
    // An empty expected text is found in any message, so such a case only requires refusal, as for
    // seeds -1.
    auto r = sweep_request_from_json(nlohmann::json::parse(c.text));
    if (!c.error) {
      EXPECT_TRUE(r) << c.text << ": " << r.error();
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
    }
  }
  auto r = sweep_request_from_json(nlohmann::json::parse(R"({"adoptions":[0.5],"seeds":2,"target":"carnav"})"));
  // Leaving hours out reads as absent, not zero; zero hours would stop every run at the world as
  // built.
  EXPECT_FALSE(r->hours);
  EXPECT_EQ(r->target, SweepTarget::carnav);
}

TEST(RunSweep, EmptyAdoptionsRunNothing) {
  Recorded rec;
  // No levels means no runs and no progress calls.
  EXPECT_TRUE(sweep_ok(short_campus(), request({}, 3), 0, rec.fn()).empty());
  EXPECT_TRUE(rec.calls.empty());
}

TEST(RunSweep, ProgressOncePerRunAndPointsInLevelOrder) {
  Recorded rec;
  // Levels keep request order, 0.9 before 0.0; with two threads runs may finish out of order, so
  // only the set of done counts is checked.
  const auto points = sweep_ok(short_campus(), request({0.9, 0.0}, 2, 0.25), 2, rec.fn());
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].adoption, 0.9);
  EXPECT_EQ(points[1].adoption, 0.0);
  for (const SweepPoint& p : points) {
    ASSERT_EQ(p.runs.size(), 2u);
    EXPECT_EQ(p.runs[0].seed, 1000u);  // default seed 1: run k has 1000 + k
    EXPECT_EQ(p.runs[1].seed, 1001u);
  }
  std::set<std::uint64_t> done;
  for (const Progress& p : rec.calls) {
    EXPECT_EQ(p.total, 4u);
    done.insert(p.done);
  }
  EXPECT_EQ(rec.calls.size(), 4u);
  // done takes each value from 1 to total once, one call per finished run.
  EXPECT_EQ(done, (std::set<std::uint64_t>{1, 2, 3, 4}));
}

TEST(RunSweep, OneSeedGivesEqualMeanMinMax) {
  const auto points = sweep_ok(short_campus(), request({0.5}, 1, 0.25));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_FALSE(points[0].mean.empty());
  EXPECT_EQ(points[0].mean, points[0].min);
  EXPECT_EQ(points[0].mean, points[0].max);
}

TEST(RunSweep, MeansOverDefinedRunsOnly) {
  const auto points = sweep_ok(short_campus(), request({0.3}, 3, 0.25));
  ASSERT_EQ(points.size(), 1u);
  const SweepPoint& p = points[0];
  // Recomputes each indicator's mean over the runs where it is not NaN; an indicator undefined in
  // every run must be absent from mean and min.
  for (const auto& [name, _] : indicators(p.runs[0])) {
    double sum = 0;
    int defined = 0;
    for (const Summary& run : p.runs)
      for (const auto& [n, v] : indicators(run))
        if (n == name && !std::isnan(v)) sum += v, ++defined;
    if (defined == 0) {
      EXPECT_FALSE(p.mean.contains(name)) << name;
      EXPECT_FALSE(p.min.contains(name)) << name;
    } else {
      EXPECT_DOUBLE_EQ(p.mean.at(name), sum / defined) << name;
      EXPECT_LE(p.min.at(name), p.max.at(name)) << name;
    }
  }
}

TEST(RunSweep, HoursBoundTheRun) {
  const ScenarioSpec spec = short_campus();
  // Zero hours summarises the world as built.
  const auto built = Sim::create(spec, sweep_params(default_params(spec), SweepTarget::all, 0.4, 0));
  ASSERT_TRUE(built);
  const auto at_zero = sweep_ok(spec, request({0.4}, 1, 0.0));
  ASSERT_EQ(at_zero.size(), 1u);
  EXPECT_EQ(at_zero[0].runs[0], summary(*built));
  // Beyond the duration, or absent: to the scenario's end.
  const auto to_end = sweep_ok(spec, request({0.4}, 1, 0.5));
  // Hours past the 0.5 h duration give the same runs as exactly 0.5 and as no hours at all.
  EXPECT_EQ(sweep_ok(spec, request({0.4}, 1, 9.0))[0].runs, to_end[0].runs);
  EXPECT_EQ(sweep_ok(spec, request({0.4}, 1))[0].runs, to_end[0].runs);
  EXPECT_NE(to_end[0].runs, at_zero[0].runs);
}

TEST(RunSweep, SameResultsWhateverTheThreads) {
  const ScenarioSpec spec = short_campus();
  const SweepRequest r = request({0.0, 0.8}, 2, 0.25);
  // Seeds depend on the run index, not on the worker, so results match across thread counts and
  // repeated sweeps.
  const auto one = sweep_ok(spec, r, 1);
  const auto two = sweep_ok(spec, r, 2);
  const auto again = sweep_ok(spec, r, 2);
  ASSERT_EQ(one.size(), 2u);
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].runs, two[i].runs);
    EXPECT_EQ(two[i].runs, again[i].runs);
    EXPECT_EQ(one[i].mean, two[i].mean);
  }
}

// A stop set before the sweep starts, or by the first finished run on a single
// worker, leaves every other run unstarted and the sweep failed as cancelled.
TEST(RunSweep, StopFlagEndsTheRemainingRuns) {
  const ScenarioSpec spec = short_campus();
  struct Case {
    const char* name;
    bool stop_first;
    std::size_t progress_calls;
  };
  // With one worker, runs are sequential and the callback sets stop after recording, so the second
  // case records exactly one run.
  for (const Case& c : {Case{"before the start", true, 0}, Case{"after the first run", false, 1}}) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{c.stop_first};
    Recorded rec;
    auto record = rec.fn();
    auto points = run_sweep(spec, default_params(spec), request({0.0, 0.5, 1.0}, 2), [&](Progress p) {
      record(p);
      stop = true;
    }, 1, &stop);
    ASSERT_FALSE(points);
    // A cancelled sweep returns kSweepCancelled as its error, not the points already finished.
    EXPECT_EQ(points.error(), kSweepCancelled);
    EXPECT_EQ(rec.calls.size(), c.progress_calls);
  }
}

TEST(RunSweep, WorldThatCannotBeBuiltFails) {
  ScenarioSpec spec = short_campus();
  // Pointing households at a file that is not there makes world building fail, and the error must
  // carry the file name.
  spec.households = "missing.csv";
  Recorded rec;
  auto points = run_sweep(spec, default_params(spec), request({0.1}, 1, 0.0), rec.fn());
  ASSERT_FALSE(points);
  EXPECT_NE(points.error().find("missing.csv"), std::string::npos) << points.error();
}

}  // namespace
}  // namespace velka
