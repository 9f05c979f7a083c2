// Sweeps over designs (--vary, --lhs) through the real program: in process and
// planned as jobs, the two printing the same bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "program.hpp"

namespace velka::test {
namespace {

namespace fs = std::filesystem;

// Takes head by value and appends tail, so calls can nest: with(with({"sweep", "plan"}, args),
// {...}) builds one argument list from left to right.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Splits on '\n' and keeps only pieces that end in one, so text without a final newline loses its
// last piece. The line counts below assume every printed line ends in a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

class SweepDesign : public testing::Test {
 protected:
  // The test name and the process id keep each test, and concurrent runs of this binary, out of
  // each other's directories.
  fs::path dir = fs::temp_directory_path() /
                 ("velka_design_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                  std::to_string(getpid()));
  // Clearing in SetUp as well removes what a crashed earlier run left, so planning never meets an
  // old manifest.
  void SetUp() override { fs::remove_all(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Plans `args` into `dir`, runs its `jobs` jobs and returns `velka sweep merge` with `extra`.
  std::vector<Outcome> plan_run_merge(const std::vector<std::string>& args, int jobs,
                                      const std::vector<std::vector<std::string>>& extras) {
    // EXPECT rather than ASSERT lets a failed plan or job still reach the merges, which then
    // report their own errors.
    const Outcome p = velka(with(with({"sweep", "plan"}, args), {"--out", dir.string()}));
    EXPECT_EQ(p.status, 0) << p.err;
    for (int i = 0; i < jobs; ++i) {
      const Outcome j = velka({"sweep", "job", dir.string(), std::to_string(i)});
      EXPECT_EQ(j.status, 0) << j.err;
    }
    std::vector<Outcome> merged;
    // Runs one merge per entry of extras, in order, so callers index the results by their list of
    // output forms. {{}} asks for a single plain merge.
    for (const auto& extra : extras) merged.push_back(velka(with({"sweep", "merge", dir.string()}, extra)));
    return merged;
  }
};

TEST_F(SweepDesign, FactorialMergedEqualsInProcessInEveryForm) {
  const std::vector<std::string> args = {"shelter", "--vary", "mesh_range_m=20,60", "--vary",
                                         "starlink_fixed=true,false", "--seeds", "2", "--hours", "1"};
  const std::vector<std::vector<std::string>> forms = {{}, {"--csv"}, {"--sensitivity"}};
  // Two values for each of two parameters, times 2 seeds, make 2 × 2 × 2 = 8 jobs.
  const std::vector<Outcome> merged = plan_run_merge(args, 8, forms);
  for (std::size_t f = 0; f < forms.size(); ++f) {
    const Outcome in_process = velka(with(with({"sweep"}, args), forms[f]));
    ASSERT_EQ(in_process.status, 0) << in_process.err;
    ASSERT_EQ(merged[f].status, 0) << merged[f].err;
    EXPECT_EQ(merged[f].out, in_process.out) << "form " << f;
  }

  const auto points = nlohmann::ordered_json::parse(merged[0].out);
  ASSERT_EQ(points.size(), 4u);
  // Every combination once, the last parameter changing fastest.
  const std::vector<std::pair<double, bool>> order = {{20, true}, {20, false}, {60, true}, {60, false}};
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(points[i]["point"], nlohmann::ordered_json({{"mesh_range_m", order[i].first},
                                                          {"starlink_fixed", order[i].second}}));
    EXPECT_EQ(points[i]["runs"].size(), 2u);
    // The second run of every point has seed 1001, so seeds are numbered per point and not across
    // the whole sweep.
    EXPECT_EQ(points[i]["runs"][1]["seed"], 1001);
  }
  std::vector<std::string> keys;
  for (const auto& [k, _] : points[0].items()) keys.push_back(k);
  // ordered_json keeps the printed key order, so this pins the order of each point's fields as
  // well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"point", "mean", "sd", "ci95_lo", "ci95_hi", "min", "max", "runs"}));
  // Every measure with a mean must also have an interval, and that interval must contain the mean.
  for (const auto& [name, mean] : points[0]["mean"].items()) {
    ASSERT_TRUE(points[0]["ci95_lo"].contains(name)) << name;
    EXPECT_LE(points[0]["ci95_lo"][name].get<double>(), mean.get<double>()) << name;
    EXPECT_GE(points[0]["ci95_hi"][name].get<double>(), mean.get<double>()) << name;
  }

  const std::vector<std::string> csv = lines_of(merged[1].out);
  // One header plus one row per job, so 8 jobs give 9 lines.
  ASSERT_EQ(csv.size(), 9u);
  EXPECT_EQ(csv[0].rfind("job,point,mesh_range_m,starlink_fixed,seed,trapped_dead,", 0), 0u) << csv[0];
  // Row 4 is job 3. Point 1 is (20, false) in the order above, and job 3 is the second of its two
  // seeds, 1001.
  EXPECT_EQ(csv[4].rfind("3,1,20,false,1001,", 0), 0u) << csv[4];

  const std::vector<std::string> table = lines_of(merged[2].out);
  ASSERT_EQ(table.size(), 4u + 1 + 22);
  EXPECT_NE(table[4].find("runs  mesh_range_m  starlink_fixed"), std::string::npos) << table[4];
  EXPECT_EQ(table[5].rfind("trapped_dead", 0), 0u) << table[5];
  // The count is matched together with its padding, so a change in column width fails the test as
  // well as a wrong number.
  EXPECT_NE(table[5].find("     8  "), std::string::npos) << table[5];
}

TEST_F(SweepDesign, LatinHypercubeIsPlannedFromItsDesignSeed) {
  const std::vector<std::string> args = {"shelter", "--lhs", "5", "--range", "adoption=0.1:0.9", "--range",
                                         "ios_share=0.2:0.8", "--seeds", "1", "--hours", "0"};
  // --lhs 5 with one seed gives 5 jobs. The design seed is added only here so that the replanning
  // below can vary it.
  const std::vector<Outcome> merged = plan_run_merge(with(args, {"--design-seed", "3"}), 5, {{}});
  ASSERT_EQ(merged[0].status, 0) << merged[0].err;
  // The manifest stores the sampled points under request.design: one row per point, with one
  // column per key in the order of keys.
  const auto manifest = nlohmann::json::parse(read_file(dir / "manifest.json"));
  const auto& design = manifest["request"]["design"];
  EXPECT_EQ(design["kind"], "lhs");
  EXPECT_EQ(design["keys"], nlohmann::json({"adoption", "ios_share"}));
  ASSERT_EQ(design["points"].size(), 5u);
  EXPECT_EQ(manifest["jobs"][4]["point"], 4);
  // Column 1 of a point row is ios_share because keys lists it second. With one seed, job 4 runs
  // point 4.
  EXPECT_EQ(manifest["jobs"][4]["params"]["ios_share"], design["points"][4][1]);
  const auto points = nlohmann::json::parse(merged[0].out);
  // The merged output carries the same sampled value both as the point's coordinate and inside
  // each of its runs.
  EXPECT_EQ(points[2]["point"]["adoption"], design["points"][2][0]);
  EXPECT_EQ(points[2]["runs"][0]["adoption"], design["points"][2][0]);

  // The same seed is the same sweep; another seed is another sample.
  EXPECT_EQ(velka(with(with({"sweep", "plan"}, args), {"--design-seed", "3", "--out", dir.string()})).status, 0);
  // Replanning into a directory that already holds a sweep succeeds only when the plan comes out
  // identical. So seed 3 is accepted above, and seed 4, which draws a different sample, is
  // refused.
  const Outcome other = velka(with(with({"sweep", "plan"}, args), {"--design-seed", "4", "--out", dir.string()}));
  EXPECT_NE(other.err.find("already holds another sweep"), std::string::npos) << other.err;
}

TEST_F(SweepDesign, BadDesignsAreRefusedBeforeAnyRun) {
  struct Case {
    std::vector<std::string> args;  // after the scenario
    std::string says;
  };
  // Each case pairs the arguments after the scenario with part of the expected message. Matching
  // by substring leaves the rest of the wording free, and the second case stops at the minus sign
  // of -10.
  const std::vector<Case> cases = {
      {{"--vary", "adoption=0.2,1.5"}, "point 1: adoption must be between 0 and 1, not 1.5"},
      {{"--lhs", "4", "--range", "mesh_range_m=-10:50"}, "mesh_range_m must be between 0 and 1000, not -"},
      {{"--vary", "ios_share=0.5", "--set", "mesh_kbps=1e9"}, "mesh_kbps must be between 0 and 1000000"},
      {{"--adoptions", "0.5,2"}, "adoption level 2: adoption must be between 0 and 1, not 2"},
      {{"--vary", "adoptoin=0.2"}, "--vary: unknown parameter `adoptoin`"},
      {{"--vary", "seed=1,2"}, "the seed cannot be varied"},
      {{"--vary", "ships=yes,no"}, "--vary ships: a flag is true or false, not `yes`"},
      {{"--vary", "ios_share=0.5,true"}, "--vary ios_share: `true` is not a number"},
      {{"--vary", "ios_share"}, "--vary expects KEY=V1,V2,…"},
      {{"--vary", "ios_share=0.5", "--vary", "ios_share=0.7"}, "`ios_share` is varied twice"},
      {{"--lhs", "4"}, "--lhs needs at least one --range"},
      {{"--lhs", "0", "--range", "ios_share=0:1"}, "--lhs needs at least 1 point"},
      {{"--lhs", "4", "--range", "ships=0:1"}, "a flag has no range"},
      {{"--lhs", "4", "--range", "ios_share=0.9:0.1"}, "LO must not be above HI"},
      {{"--lhs", "4", "--range", "ios_share=0.1"}, "--range expects KEY=LO:HI"},
      {{"--range", "ios_share=0:1", "--vary", "ships=true"}, "--range belongs to --lhs"},
      {{"--adoptions", "0.5", "--vary", "ships=true"}, "give one of --adoptions, --vary and --lhs"},
      {{"--vary", "ships=true", "--target", "students"}, "a design names its parameters itself"},
      {{"--adoptions", "0.5", "--sensitivity"}, "--sensitivity needs a design"},
      {{"--vary", "ships=true,false", "--csv", "--sensitivity"}, "give --csv or --sensitivity, not both"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    const Outcome r = velka(with({"sweep", "shelter", "--hours", "1"}, c.args));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << "a run finished: " << r.err;  // no progress bar
  }
  // Planned, a bad design writes nothing.
  const Outcome plan = velka({"sweep", "plan", "shelter", "--vary", "adoption=2", "--out", dir.string()});
  // Checking the manifest rather than the directory allows plan to create the directory, as long
  // as it writes no manifest into it.
  EXPECT_EQ(plan.status, 2) << plan.err;
  EXPECT_FALSE(fs::exists(dir / "manifest.json"));
}

}  // namespace
}  // namespace velka::test
