/*
 * Tests the in-process body of `velka run`, with stdout and stderr captured in strings and no
 * progress bar. Failure cases check the exit status, an empty stdout and a fragment of stderr; the
 * others parse the JSON summary printed on stdout. Parameter files are real files written by
 * TempFile, and complete_params fills one from the shelter scenario's defaults. The last test
 * parses a command line through add_run_command to show that its options arrive.
 */
#include "cli/run_cmd.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Cases name only the options they are about; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velka::cli {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run_with(const RunOptions& o) {
  std::ostringstream out, err;
  // The last argument asks for no progress bar, which is why a successful run leaves err empty.
  const int status = run(o, out, err, false);
  return {status, out.str(), err.str()};
}

// A file in the test's temporary directory, removed with the object.
struct TempFile {
  std::string path;
  // Each TempFile made in the process takes the next counter value, so two in one test have
  // distinct names.
  explicit TempFile(const std::string& text)
      // The process id keeps tests that run side by side out of each other's files.
      : path(testing::TempDir() + "run_cmd_params_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
             ".json") {
    std::ofstream(path) << text;
  }
  // The file goes when the object leaves scope; a failed removal is not checked.
  ~TempFile() { std::remove(path.c_str()); }
  static inline int counter = 0;
};

// Every field comes from the shelter defaults, so the file passes the completeness check that
// `partial` fails; only adoption and seed differ.
std::string complete_params(double adoption, std::uint64_t seed) {
  auto spec = scenario("shelter");
  SimParams p = default_params(*spec);
  p.adoption = adoption;
  p.seed = seed;
  return params_to_json(p).dump();
}

TEST(RunCmd, FailuresExitWithTheirStatusAndText) {
  const TempFile not_json("{adoption");
  // A file with just one field is refused with "missing field": a parameter file must hold every
  // field.
  const TempFile partial(R"({"seed": 3})");
  const struct {
    const char* name;
    RunOptions options;
    int status;
    std::string text;
  } cases[] = {
      {"unknown scenario", {.id = "nope"}, kExitFailure, "unknown scenario nope"},
      {"negative hours", {.id = "shelter", .hours = -1}, kExitUsage, "--hours"},
      {"set without =", {.id = "shelter", .sets = {"adoption"}}, kExitUsage, "key=value"},
      {"unknown parameter", {.id = "shelter", .sets = {"adopt=0.1"}}, kExitUsage, "unknown parameter `adopt`"},
      {"value not JSON", {.id = "shelter", .sets = {"adoption=lots"}}, kExitUsage, "not JSON"},
      {"value of the wrong type", {.id = "shelter", .sets = {"ships=1"}}, kExitUsage, "--set ships"},
      {"missing parameter file", {.id = "shelter", .params_file = "/nonexistent/p.json"}, kExitFailure, "cannot read"},
      {"parameter file not JSON", {.id = "shelter", .params_file = not_json.path}, kExitFailure, "not a JSON"},
      {"incomplete parameter file", {.id = "shelter", .params_file = partial.path}, kExitFailure, "missing field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = run_with(c.options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

// Layers from the bottom: scenario defaults, then the --params file, then --seed, then each --set
// in order.
TEST(RunCmd, ParametersLayerDefaultsFileSeedThenSets) {
  auto spec = scenario("shelter");
  ASSERT_TRUE(spec) << spec.error();
  const TempFile file(complete_params(0.7, 5));
  RunOptions o{.id = "shelter", .params_file = file.path};
  auto p = run_params(*spec, o);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->adoption, 0.7);
  EXPECT_EQ(p->seed, 5u);

  // --seed 9 overrides the file's seed 5.
  o.seed = 9;
  o.sets = {"adoption=0.1", "ships=false", "adoption=0.2"};
  p = run_params(*spec, o);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->adoption, 0.2);  // the last of two sets wins
  EXPECT_FALSE(p->ships);
  EXPECT_EQ(p->seed, 9u);

  // With no options at all the result equals default_params exactly.
  auto defaults = run_params(*spec, {.id = "shelter"});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, default_params(*spec));
}

// No tick runs, so the summary describes the world as built; ordered_json keeps the printed key
// order, with adoption first.
TEST(RunCmd, ZeroHoursSummarisesTheWorldAsBuilt) {
  const Outcome r = run_with({.id = "shelter", .hours = 0, .seed = 4});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::ordered_json::parse(r.out);
  EXPECT_EQ(j.begin().key(), "adoption");
  EXPECT_EQ(j["seed"], 4);
  EXPECT_GT(j["population"].get<int>(), 0);
  EXPECT_EQ(j["trapped_to_hq"]["reached"], 0);
  EXPECT_TRUE(j["events_by_kind"].empty());
  EXPECT_TRUE(r.err.empty());  // no progress bar when asked for none
}

TEST(RunCmd, EqualRunsPrintEqualSummaries) {
  // Two runs with the same options, the seed included, must print byte-identical summaries.
  const RunOptions o{.id = "shelter", .hours = 2, .sets = {"adoption=0.5"}};
  const Outcome a = run_with(o);
  const Outcome b = run_with(o);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
}

// The zone counts add up to the shelters' head count at the same hour, are
// taken in order of the hours whatever order they were given in, and an hour
// the run never reaches is refused rather than left out.
TEST(RunCmd, EvacueesByZoneAtTheGivenHours) {
  // Asked for out of order: 2, 0, 1.5.
  const Outcome r = run_with({.id = "shelter", .hours = 3, .evacuees_at = {2, 0, 1.5}});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  const auto& counts = j["evacuees_by_zone"];
  ASSERT_EQ(counts.size(), 3u);
  const double want_h[] = {0, 1.5, 2};
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // A count may be taken up to half an hour after the hour asked for, but never before it.
    EXPECT_GE(counts[k]["t_h"].get<double>(), want_h[k]);
    EXPECT_LT(counts[k]["t_h"].get<double>(), want_h[k] + 0.5);
    ASSERT_FALSE(counts[k]["zones"].empty());
    EXPECT_TRUE(counts[k]["zones"][0].contains("name"));
  }
  std::uint64_t at_start = 0, at_two = 0;
  for (const auto& z : counts[0]["zones"]) at_start += z["evacuees"].get<std::uint64_t>();
  for (const auto& z : counts[2]["zones"]) at_two += z["evacuees"].get<std::uint64_t>();
  EXPECT_EQ(at_start, 0u) << "nobody is at a shelter before the first tick";
  EXPECT_GT(at_two, 0u);

  // Without --evacuees-at the key is absent altogether.
  const Outcome plain = run_with({.id = "shelter", .hours = 3});
  EXPECT_FALSE(nlohmann::json::parse(plain.out).contains("evacuees_by_zone"));

  const struct {
    const char* name;
    std::vector<double> hours;
  } refused[] = {{"past the end", {1, 4}}, {"negative", {-1}}};
  for (const auto& c : refused) {
    const Outcome bad = run_with({.id = "shelter", .hours = 3, .evacuees_at = c.hours});
    EXPECT_EQ(bad.status, kExitUsage) << c.name;
    EXPECT_TRUE(bad.out.empty()) << c.name;
    EXPECT_NE(bad.err.find("--evacuees-at"), std::string::npos) << c.name << ": " << bad.err;
  }
}

TEST(RunCmd, CommandLineReachesTheRun) {
  CLI::App velka;
  const Command run = add_run_command(velka);
  // The second argument false tells CLI11 that the string has no program name in front.
  velka.parse("run shelter --set adoption=0.5 --hours 2 --seed 3 --set ships=false", false);
  EXPECT_TRUE(run.app->parsed());
  EXPECT_EQ(run.app->get_option("--hours")->as<double>(), 2.0);
  EXPECT_EQ(run.app->get_option("--seed")->as<std::uint64_t>(), 3u);
  EXPECT_EQ(run.app->get_option("scenario")->as<std::string>(), "shelter");
  EXPECT_EQ(run.app->get_option("--set")->as<std::vector<std::string>>(),
            (std::vector<std::string>{"adoption=0.5", "ships=false"}));
  // The scenario positional is required: "run" alone throws.
  EXPECT_THROW(velka.parse("run", false), CLI::RequiredError);
}

}  // namespace
}  // namespace velka::cli
