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
#include <openssl/evp.h>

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

namespace velka {
namespace {

const std::filesystem::path kDigestFile = std::filesystem::path(VELKA_SOURCE_DIR) / "tests/app/golden_digests.json";

class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, md, &n);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
      out += kHex[md[i] >> 4];
      out += kHex[md[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
};

std::string sha256(std::string_view bytes) {
  Sha256 h;
  h.add(bytes);
  return h.hex();
}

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

}  // namespace
}  // namespace velka
