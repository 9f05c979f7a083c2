// `velka run` with a scenario file and result files, driven as a researcher would.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/metrics/sample_fields.hpp"
#include "program.hpp"

namespace velka {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::read_file;
using test::velka;

// Resolved once, from the source tree, for every test that reads the example.
const std::string kExample = test::example_path();

// getline drops each '\n'; a last line without one still counts, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// No quoting: N commas give N+1 fields, so "a,,b" has three and "" has one empty field.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (std::size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
    fields.push_back(line.substr(from, comma - from));
  fields.push_back(line.substr(from));
  return fields;
}

// A fresh directory per test, for result files.
class RunFiles : public testing::Test {
 protected:
  // A leftover directory of an earlier run with the same process id and test name is removed
  // first.
  void SetUp() override {
    // The process id keeps two test runs sharing the temporary directory apart.
    dir_ = fs::path(testing::TempDir()) / ("run_files_" + std::to_string(::getpid()) + "_" +
                                           std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string in_dir(const std::string& name) const { return (dir_ / name).string(); }
  // Sorted, so comparisons do not depend on directory order.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

// Compared as a list, so an event line must hold these keys in this order.
const std::vector<std::string> kEventKeys = {"t", "kind", "label", "severity", "text", "lat", "lon", "count"};

TEST_F(RunFiles, SeriesAndEventsMatchTheSummary) {
  struct Case {
    const char* what;
    std::vector<std::string> scenario;
    int hours;
  };
  const Case cases[] = {
      {"the example file to its end", {"--scenario-file", kExample}, 48},
      {"a built-in scenario for two hours", {"kawauchi"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"run"};
    args.insert(args.end(), c.scenario.begin(), c.scenario.end());
    // Both result files are written into the test's directory, and the summary arrives on stdout.
    args.insert(args.end(), {"--hours", std::to_string(c.hours), "--series", in_dir("series.csv"), "--events",
                             in_dir("events.jsonl")});
    const Outcome r = velka(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json summary = nlohmann::json::parse(r.out);
    // Results are named only once written, so just the two named files remain.
    EXPECT_EQ(listing(), (std::vector<std::string>{"events.jsonl", "series.csv"})) << "no temporary file is left";

    // A sample after the first tick, then one at the end of every hour.
    const std::vector<std::string> rows = lines_of(read_file(in_dir("series.csv")));
    // For 48 hours that is 50 lines: the header, the sample after the first tick, and one per
    // hour.
    ASSERT_EQ(rows.size(), 2u + c.hours) << "a header and one row per sample";
    EXPECT_EQ(split(rows[0]), test::kSampleFields);
    // rows[1] is the first-tick sample at under 0.1 h; rows[1 + h] for h ≥ 1 is exactly hour h.
    for (int h = 0; h <= c.hours; ++h) {
      const std::vector<std::string> fields = split(rows[1 + h]);
      ASSERT_EQ(fields.size(), test::kSampleFields.size()) << rows[1 + h];
      if (h == 0) {
        EXPECT_LT(std::stod(fields[0]), 0.1);
      } else {
        EXPECT_DOUBLE_EQ(std::stod(fields[0]), h);
      }
      // fields[1] is the living count, and it can never exceed the population.
      EXPECT_LE(std::stoul(fields[1]), summary["population"].get<unsigned>()) << "the living, of everyone";
    }

    std::size_t logged = 0;
    // The per-kind counts of the summary, added up, must equal the number of event lines.
    for (const auto& [label, count] : summary["events_by_kind"].get<std::vector<std::pair<std::string, int>>>())
      logged += static_cast<std::size_t>(count);
    const std::vector<std::string> events = lines_of(read_file(in_dir("events.jsonl")));
    EXPECT_EQ(events.size(), logged);
    for (const std::string& line : events) {
      const nlohmann::ordered_json e = nlohmann::ordered_json::parse(line);
      std::vector<std::string> keys;
      for (const auto& item : e.items()) keys.push_back(item.key());
      EXPECT_EQ(keys, kEventKeys) << line;
    }
  }
}

// series.csv already holds an earlier run's text, and its own path is writable.
TEST_F(RunFiles, AnUnwritablePathFailsBeforeTheRunAndLeavesFilesAlone) {
  std::ofstream(in_dir("series.csv")) << "an earlier run\n";
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string error;
  };
  // In each case the events path cannot be written: its directory is missing, or it names the
  // directory itself.
  const Case cases[] = {
      {"missing directory",
       {"--series", in_dir("series.csv"), "--events", in_dir("gone/events.jsonl")},
       "velka: cannot write " + in_dir("gone/events.jsonl") + ": No such file or directory\n"},
      {"a directory",
       {"--events", dir_.string(), "--series", in_dir("series.csv")},
       "velka: cannot write " + dir_.string() + ": it is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole peninsula runs for minutes: failing at once shows nothing ran.
    std::vector<std::string> args = {"run", "noto"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Outcome r = velka(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
    // Paths are checked before the run starts, so the good series path is left untouched when the
    // other path fails.
    EXPECT_EQ(read_file(in_dir("series.csv")), "an earlier run\n");
    EXPECT_EQ(listing(), std::vector<std::string>{"series.csv"}) << "no temporary file is left";
  }
}

// Each of the three paths is tried for both options, and each must be refused with its reason
// before anything is written.
TEST_F(RunFiles, ResultsAreNeverWrittenThroughALinkAFifoOrADevice) {
  std::ofstream(in_dir("mine.csv")) << "precious\n";
  fs::create_symlink(in_dir("mine.csv"), in_dir("link.csv"));
  ASSERT_EQ(::mkfifo(in_dir("pipe.csv").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"a symbolic link", in_dir("link.csv"), "it is a symbolic link; give the path of the file itself"},
      {"a FIFO", in_dir("pipe.csv"), "it is not a regular file"},
      {"a device", "/dev/null", "it is not a regular file"},
  };
  for (const auto& c : cases) {
    for (const char* option : {"--series", "--events"}) {
      SCOPED_TRACE(std::string(c.what) + " " + option);
      const Outcome r = velka({"run", "noto", option, c.path});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "velka: cannot write " + c.path + ": " + c.why + "\n");
    }
  }
  // Afterwards the link, the FIFO and the device are still what they were, and the link's target
  // keeps its text.
  EXPECT_TRUE(fs::is_symlink(in_dir("link.csv")));
  EXPECT_EQ(fs::status(in_dir("pipe.csv")).type(), fs::file_type::fifo);
  EXPECT_EQ(fs::status("/dev/null").type(), fs::file_type::character);
  EXPECT_EQ(read_file(in_dir("mine.csv")), "precious\n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"link.csv", "mine.csv", "pipe.csv"})) << "no temporary file is left";
}

// Leftover temporaries are named ".<target>.<pid>.tmp"; the run clears only the one for its own
// target, keeping another target's.
TEST_F(RunFiles, ATemporaryFileOfAKilledRunIsClearedByTheNextOne) {
  // No process has the largest process id: its temporary file is a leftover.
  std::ofstream(in_dir(".series.csv.2147483646.tmp")) << "half a ser";
  std::ofstream(in_dir(".other.csv.2147483646.tmp")) << "another target's";
  const Outcome r = velka({"run", "shelter", "--hours", "1", "--series", in_dir("series.csv")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(listing(), (std::vector<std::string>{".other.csv.2147483646.tmp", "series.csv"}));
}

TEST_F(RunFiles, InputsMustBeRegularFilesOfBoundedDepth) {
  ASSERT_EQ(::mkfifo(in_dir("pipe.json").c_str(), 0600), 0);
  // 10000 nested brackets: since every character is '[', column 513 in the expected error is the
  // 513th opening bracket.
  std::ofstream(in_dir("deep.json")) << std::string(10000, '[') << std::string(10000, ']');
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string error;
  };
  // The same nesting, given directly as a --set value.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  // A file that cannot be read or parsed exits 1; a --set value that is not JSON or is out of
  // range exits 2.
  const Case cases[] = {
      {"scenario file is a directory",
       {"run", "--scenario-file", dir_.string()},
       1,
       "cannot read " + dir_.string() + ": it is a directory"},
      {"scenario file is a device",
       {"run", "--scenario-file", "/dev/zero"},
       1,
       "cannot read /dev/zero: it is not a regular file"},
      {"scenario file is a FIFO",
       {"run", "--scenario-file", in_dir("pipe.json")},
       1,
       "cannot read " + in_dir("pipe.json") + ": it is not a regular file"},
      {"scenario file nested too deep",
       {"run", "--scenario-file", in_dir("deep.json")},
       1,
       "recursion limit exceeded at line 1 column 513"},
      {"validated file is a directory", {"validate", dir_.string()}, 1, "it is a directory"},
      {"validated file is a device", {"validate", "/dev/zero"}, 1, "it is not a regular file"},
      {"parameter file is a directory",
       {"run", "shelter", "--params", dir_.string()},
       1,
       "cannot read " + dir_.string() + ": it is a directory"},
      {"parameter file is a device",
       {"run", "shelter", "--params", "/dev/zero"},
       1,
       "cannot read /dev/zero: it is not a regular file"},
      {"parameter file nested too deep",
       {"run", "shelter", "--params", in_dir("deep.json")},
       1,
       "recursion limit exceeded at line 1 column 513"},
      {"a deep parameter value",
       {"run", "shelter", "--set", "adoption=" + deep},
       2,
       "--set adoption: the value is not JSON"},
      {"a deep extra key", {"run", "shelter", "--set", "seed=" + deep}, 2, "--set seed"},
      {"a scale beyond memory",
       {"run", "shelter", "--set", "population_scale=1e9"},
       2,
       "population_scale must be between 0 and 4, not 1000000000"},
      {"a rescue beyond memory",
       {"run", "shelter", "--set", "rescue_capacity_factor=1e9"},
       2,
       "rescue_capacity_factor must be between 0 and 10, not 1000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = velka(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
}

// A negative, empty, hexadecimal or fractional seed, an empty, negative or NaN hour count, and an
// infinite adoption must each exit 2 and name the option at fault.
TEST_F(RunFiles, NumbersOnTheCommandLineMustBeNumbersOfTheirKind) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"run", "shelter", "--seed", "-1"}, "--seed"},
      {{"run", "shelter", "--seed", ""}, "--seed"},
      {{"run", "shelter", "--seed", "0x10"}, "--seed"},
      {{"run", "shelter", "--seed", "1.5"}, "--seed"},
      {{"run", "shelter", "--hours", ""}, "--hours"},
      {{"run", "shelter", "--hours", "-2"}, "--hours"},
      {{"run", "shelter", "--hours", "nan"}, "--hours"},
      {{"sweep", "shelter", "--adoptions", "0.5", "--seeds", "-1"}, "--seeds"},
      {{"sweep", "shelter", "--adoptions", "0.5", "--seeds", ""}, "--seeds"},
      {{"sweep", "shelter", "--adoptions", "0.5", "--hours", ""}, "--hours"},
      {{"sweep", "shelter", "--adoptions", "inf"}, "--adoptions"},
      {{"serve", "--port", "-1"}, "--port"},
      {{"serve", "--port", ""}, "--port"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make an empty argument visible in the trace.
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    const Outcome r = velka(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // A leading zero is decimal, not octal.
  const Outcome a = velka({"run", "shelter", "--hours", "0", "--seed", "010"});
  ASSERT_EQ(a.status, 0) << a.err;
  // "010" is read as ten.
  EXPECT_EQ(nlohmann::json::parse(a.out)["seed"], 10);
}

TEST_F(RunFiles, AScenarioFileFailsAsConstructionDoes) {
  std::string text = read_file(kExample);
  // The 16 characters replaced are exactly "\"node\": \"n_pass\"", so an exit now refers to a node
  // the file lacks.
  text.replace(text.find("\"node\": \"n_pass\""), 16, "\"node\": \"n_summit\"");
  std::ofstream(in_dir("broken.json")) << text;
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string error;
  } cases[] = {
      {"unknown id", {"run", "--scenario-file", in_dir("broken.json")}, 1, "velka: unknown exit node n_summit\n"},
      {"unreadable",
       {"run", "--scenario-file", in_dir("none.json")},
       1,
       "velka: cannot read " + in_dir("none.json") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = velka(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
  }
  // Neither an id nor a file is given, so the scenario is missing.
  const Outcome neither = velka({"run"});
  EXPECT_EQ(neither.status, 2);
  EXPECT_NE(neither.err.find("scenario or --scenario-file"), std::string::npos) << neither.err;
  // An id and a file together are refused with the usage status 2.
  const Outcome both = velka({"run", "shelter", "--scenario-file", kExample});
  EXPECT_EQ(both.status, 2) << "an id and a file exclude each other";
}

TEST_F(RunFiles, TheFileTakesItsDefaultsAndRepeatsWithTheSameSeed) {
  std::string text = read_file(kExample);
  // The 29 characters are the whole `"defaults": {"adoption": 0.3}`, raised here to 0.45.
  text.replace(text.find("\"defaults\": {\"adoption\": 0.3}"), 29, "\"defaults\": {\"adoption\": 0.45}");
  std::ofstream(in_dir("keen.json")) << text;
  const Outcome a = velka({"run", "--scenario-file", in_dir("keen.json"), "--hours", "3", "--seed", "7"});
  const Outcome b = velka({"run", "--scenario-file", in_dir("keen.json"), "--hours", "3", "--seed", "7"});
  ASSERT_EQ(a.status, 0) << a.err;
  // The same file and seed 7 must print identical summaries.
  EXPECT_EQ(a.out, b.out);
  const nlohmann::json summary = nlohmann::json::parse(a.out);
  EXPECT_EQ(summary["adoption"], 0.45) << "from the file's defaults block";
  EXPECT_EQ(summary["seed"], 7);
}

}  // namespace
}  // namespace velka
