// Whole runs of the built-in scenarios against the digests recorded from them:
// the summary `velka run` prints, its series CSV and event log, and the final
// state of the world. Any change of results shows here at once. Only a change
// of data or behaviour made on purpose may re-record them:
//
//   VELKA_GOLDEN_RECORD=1 build/release/tests/app_tests --gtest_filter='Golden*'
//
// which rewrites tests/app/golden_digests.json; say why in the commit. The long
// checkpoints (noto at full scale past its first hours) run only with
// VELKA_GOLDEN_ALL=1, as `make golden` does.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/result_files.hpp"
#include "engine/tick.hpp"
#include "metrics/metrics.hpp"
#include "sim/sim.hpp"
#include "sim/state_bytes.hpp"
#include "spec/spec.hpp"
#include "program.hpp"
#include "sha256.hpp"

namespace velka {
namespace {

const std::filesystem::path kDigestFile = std::filesystem::path(VELKA_SOURCE_DIR) / "tests/app/golden_digests.json";

using test::Sha256;
using test::sha256;

nlohmann::json digests_of(const Sim& sim) {
  const nlohmann::ordered_json summary_json = summary(sim);
  Sha256 state;
  write_state(sim, [&state](std::string_view piece) { state.add(piece); });
  return {{"summary", sha256(summary_json.dump(2) + "\n")},
          {"series", sha256(cli::series_csv(sim.series))},
          {"events", sha256(cli::events_jsonl(sim.events))},
          {"state", state.hex()}};
}

// One run and the hours at which its digests are taken; the last one is the
// run's end (nullopt: the scenario's own end).
struct GoldenRun {
  const char* name;
  const char* scenario;
  std::optional<double> population_scale;
  std::vector<std::optional<double>> checkpoints_h;
  std::size_t quick_checkpoints;  ///< how many of them `make test` reaches
};

const std::vector<GoldenRun>& golden_runs() {
  static const std::vector<GoldenRun> runs = {
      {"shelter", "shelter", std::nullopt, {std::nullopt}, 1},
      {"kawauchi", "kawauchi", std::nullopt, {std::nullopt}, 1},
      {"noto_quarter", "noto", 0.25, {std::nullopt}, 1},
      {"noto", "noto", std::nullopt, {3.0, 24.0}, 1},
  };
  return runs;
}

std::string checkpoint_key(const GoldenRun& run, std::optional<double> hours) {
  if (!hours) return run.name;
  return std::string(run.name) + "@" + std::to_string(static_cast<int>(*hours)) + "h";
}

bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

nlohmann::json read_digests() {
  std::ifstream in(kDigestFile);
  if (!in) return nlohmann::json::object();
  return nlohmann::json::parse(in, nullptr, false);
}

class Golden : public testing::TestWithParam<GoldenRun> {};

TEST_P(Golden, RunRepeatsItsRecordedDigests) {
  const GoldenRun& run = GetParam();
  const bool record = env_on("VELKA_GOLDEN_RECORD");
  const std::size_t reach =
      record || env_on("VELKA_GOLDEN_ALL") ? run.checkpoints_h.size() : run.quick_checkpoints;

  auto spec = scenario(run.scenario);
  ASSERT_TRUE(spec.has_value());
  SimParams params = default_params(*spec);
  if (run.population_scale) params.population_scale = *run.population_scale;
  auto sim = Sim::create(*spec, params);
  ASSERT_TRUE(sim.has_value()) << sim.error();

  nlohmann::json got = nlohmann::json::object();
  for (std::size_t c = 0; c < reach; ++c) {
    const std::optional<double> hours = run.checkpoints_h[c];
    const float end = hours ? std::min(static_cast<float>(*hours * 60.0), sim->end_t) : sim->end_t;
    while (sim->t < end) step(*sim);
    got[checkpoint_key(run, hours)] = digests_of(*sim);
  }

  nlohmann::json recorded = read_digests();
  ASSERT_FALSE(recorded.is_discarded()) << kDigestFile << " is not JSON";
  if (record) {
    for (auto& [key, value] : got.items()) recorded[key] = value;
    std::ofstream(kDigestFile) << recorded.dump(2) << '\n';
    GTEST_SKIP() << "recorded " << got.size() << " checkpoint(s) of " << run.name;
  }
  for (auto& [key, value] : got.items()) {
    ASSERT_TRUE(recorded.contains(key)) << "no digests recorded for " << key;
    EXPECT_EQ(value, recorded[key]) << key << " moved from its recorded results";
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, Golden, testing::ValuesIn(golden_runs()),
                         [](const auto& info) { return std::string(info.param.name); });


// Sweeps over adoption as the program prints them, in process and through
// plan/job/merge: their output must not move while sweeps learn other designs.
struct GoldenSweep {
  const char* name;
  std::vector<std::string> args;  ///< after `velka sweep` and `velka sweep plan`
  int jobs;
};

const std::vector<GoldenSweep>& golden_sweeps() {
  static const std::vector<GoldenSweep> sweeps = {
      {"sweep_adoptions", {"shelter", "--adoptions", "0,0.6", "--seeds", "2", "--hours", "2", "--target",
                           "residents", "--set", "seed=7"}, 4},
      {"sweep_adoptions_carnav", {"kawauchi", "--adoptions", "0.5,0,1", "--seeds", "1", "--hours", "1", "--target",
                                  "carnav"}, 3},
  };
  return sweeps;
}

// The manifest names the program that planned it; everything else is the sweep's.
std::string without_program(const std::string& manifest) {
  std::string out;
  for (std::size_t at = 0, nl; (nl = manifest.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = manifest.substr(at, nl + 1 - at);
    if (line.rfind("  \"version\": ", 0) != 0 && line.rfind("  \"commit\": ", 0) != 0) out += line;
  }
  return out;
}

class GoldenSweepTest : public testing::TestWithParam<GoldenSweep> {};

TEST_P(GoldenSweepTest, OutputRepeatsItsRecordedDigests) {
  const GoldenSweep& sweep = GetParam();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("velka_golden_" + std::string(sweep.name) + "_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);

  std::vector<std::string> in_process = {"sweep"};
  in_process.insert(in_process.end(), sweep.args.begin(), sweep.args.end());
  const test::Outcome points = test::velka(in_process);
  ASSERT_EQ(points.status, 0) << points.err;

  std::vector<std::string> plan = {"sweep", "plan"};
  plan.insert(plan.end(), sweep.args.begin(), sweep.args.end());
  plan.insert(plan.end(), {"--out", dir.string()});
  ASSERT_EQ(test::velka(plan).status, 0);
  for (int i = 0; i < sweep.jobs; ++i)
    ASSERT_EQ(test::velka({"sweep", "job", dir.string(), std::to_string(i)}).status, 0);
  const test::Outcome merged = test::velka({"sweep", "merge", dir.string()});
  const test::Outcome csv = test::velka({"sweep", "merge", dir.string(), "--csv"});
  const std::string manifest = test::read_file(dir / "manifest.json");
  std::filesystem::remove_all(dir);
  ASSERT_EQ(merged.status, 0) << merged.err;
  ASSERT_EQ(csv.status, 0) << csv.err;

  const nlohmann::json got = {{"points", sha256(points.out)},
                              {"merged", sha256(merged.out)},
                              {"csv", sha256(csv.out)},
                              {"manifest", sha256(without_program(manifest))}};
  nlohmann::json recorded = read_digests();
  ASSERT_FALSE(recorded.is_discarded()) << kDigestFile << " is not JSON";
  if (env_on("VELKA_GOLDEN_RECORD")) {
    recorded[sweep.name] = got;
    std::ofstream(kDigestFile) << recorded.dump(2) << '\n';
    GTEST_SKIP() << "recorded " << sweep.name;
  }
  ASSERT_TRUE(recorded.contains(sweep.name)) << "no digests recorded for " << sweep.name;
  EXPECT_EQ(got, recorded[sweep.name]) << sweep.name << " moved from its recorded output";
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, GoldenSweepTest, testing::ValuesIn(golden_sweeps()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velka
