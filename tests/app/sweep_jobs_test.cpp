// `velka sweep plan|job|merge|emit`, driven through the real program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <regex>

#include <nlohmann/json.hpp>

#include "process.hpp"

namespace velka::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Exit status and captured output of one run of the program.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Prepends the program's path, so callers pass only its arguments. A child that cannot start gives
// status -1, which no case expects, with the reason in err.
Ran velka(std::vector<std::string> args) {
  args.insert(args.begin(), VELKA_BINARY);
  Child child;
  if (!child.start(args)) return {-1, "", "cannot start " + args[0]};
  Ran r{};
  r.status = child.wait(r.out, r.err);
  return r;
}

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream truncates the file and is closed at the end of the statement, so the text
// is on disk before the next command runs.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A fresh directory per test, removed afterwards.
class SweepJobs : public testing::Test {
 protected:
  // The process id keeps two test runs sharing the temporary directory apart.
  fs::path dir = fs::path(testing::TempDir()) /
                 ("sweep_jobs_" + std::to_string(::getpid()) + "_" +
                  std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
  // Clearing before the test removes what an aborted earlier run left behind.
  void SetUp() override { fs::remove_all(dir); }
  void TearDown() override { fs::remove_all(dir); }

  // Plans `args` into `dir` and runs every one of its `jobs` jobs.
  void plan_and_run(const std::vector<std::string>& args, int jobs) {
    std::vector<std::string> plan = {"sweep", "plan"};
    plan.insert(plan.end(), args.begin(), args.end());
    plan.insert(plan.end(), {"--out", dir.string()});
    const Ran p = velka(plan);
    // An ASSERT in a helper returns only from the helper. The calling test carries on after a
    // failed plan, and its later checks fail instead.
    ASSERT_EQ(p.status, 0) << p.err;
    for (int i = 0; i < jobs; ++i) {
      const Ran j = velka({"sweep", "job", dir.string(), std::to_string(i)});
      ASSERT_EQ(j.status, 0) << j.err;
    }
  }
};

TEST_F(SweepJobs, MergeEqualsTheInProcessSweepAndResumes) {
  const std::vector<std::string> args = {"shelter", "--adoptions", "0,0.6", "--seeds", "2", "--hours", "2",
                                         "--target", "residents", "--set", "seed=7"};
  // Two adoption levels and 2 seeds make 4 jobs, numbered level by level with the seed changing
  // fastest.
  plan_and_run(args, 4);

  std::vector<std::string> in_process = {"sweep"};
  in_process.insert(in_process.end(), args.begin(), args.end());
  const Ran expected = velka(in_process);
  ASSERT_EQ(expected.status, 0) << expected.err;
  const Ran merged = velka({"sweep", "merge", dir.string()});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, expected.out);

  const auto manifest = nlohmann::json::parse(slurp(dir / "manifest.json"));
  ASSERT_EQ(manifest["jobs"].size(), 4u);
  EXPECT_EQ(manifest["scenario"], "shelter");
  // Job 3 is the second seed of level 0.6. With seed=7 the seeds are 7000 and 7001, so this one is
  // 7001.
  EXPECT_EQ(manifest["jobs"][3]["level"], 0.6);
  EXPECT_EQ(manifest["jobs"][3]["seed"], 7001);
  // With target residents the level is written into adoption only, and adoption_students keeps the
  // sweep's base value.
  EXPECT_EQ(manifest["jobs"][3]["params"]["adoption"], 0.6);
  EXPECT_EQ(manifest["jobs"][3]["params"]["adoption_students"], manifest["params"]["adoption_students"]);

  // A done job is skipped; a lost or damaged result is made again, identical.
  const std::string result1 = slurp(dir / "runs" / "1.json");
  // Job 1's result is complete, so running it again only reports that it is done.
  const Ran again = velka({"sweep", "job", dir.string(), "1"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.err.find("already done"), std::string::npos) << again.err;
  fs::remove(dir / "runs" / "0.json");
  // Half a result stands for a write that was cut short. It must be redone, not accepted.
  put(dir / "runs" / "1.json", result1.substr(0, result1.size() / 2));
  for (const char* i : {"0", "1"}) ASSERT_EQ(velka({"sweep", "job", dir.string(), i}).status, 0);
  // The regenerated result is byte-identical, so a job's output depends only on the manifest and
  // its index.
  EXPECT_EQ(slurp(dir / "runs" / "1.json"), result1);
  EXPECT_EQ(velka({"sweep", "merge", dir.string()}).out, expected.out);

  // No temporary file is left beside the results.
  for (const auto& entry : fs::directory_iterator(dir / "runs"))
    EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex(R"(\d+\.json)"))) << entry.path();

  const Ran csv = velka({"sweep", "merge", dir.string(), "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = csv.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(csv.out.substr(at, nl - at));
  // A header plus one row per job.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].rfind("job,adoption,seed,trapped_dead,rescued_by_team,", 0), 0u) << lines[0];
  // 24 commas make 25 fields: job, adoption, seed and 22 measures. The same count on every line
  // shows that no value contains a comma.
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 24);
  EXPECT_EQ(lines[3].rfind("2,0.6,7000,", 0), 0u) << lines[3];
  for (const std::string& line : lines) EXPECT_EQ(std::count(line.begin(), line.end(), ','), 24) << line;
}

TEST_F(SweepJobs, BadInputFailsWithAClearText) {
  // Zero hours keeps the four jobs quick. The files read below are the clean copies that the cases
  // damage or compare against.
  plan_and_run({"shelter", "--adoptions", "0,1", "--seeds", "2", "--hours", "0"}, 4);
  const std::string manifest = slurp(dir / "manifest.json");
  const std::string result0 = slurp(dir / "runs" / "0.json");
  const std::string result2 = slurp(dir / "runs" / "2.json");
  const std::string d = dir.string();
  const std::string run1 = (dir / "runs" / "1.json").string();

  struct Case {
    const char* name;
    std::function<void()> damage;  // done to a copy of the finished sweep
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  // Builds a damage step that replaces the first occurrence of from in the clean manifest text and
  // writes it back. from must appear exactly as the manifest is formatted, spacing included.
  auto set_manifest = [&](const std::string& from, const std::string& to) {
    // from and to are copied into the closure because the call's parameters are gone by the time
    // the case runs.
    return [&, from, to] {
      std::string m = manifest;
      m.replace(m.find(from), from.size(), to);
      put(dir / "manifest.json", m);
    };
  };
  // The sweep has jobs 0 to 3: levels 0 and 1, each with seeds 1000 and 1001. So index 4 is out of
  // range, and job 1 is the one whose seed reads 1001. Two levels × 4294967295 seeds give the
  // 8589934590 jobs, quoted in full against the 1000000 cap.
  const std::vector<Case> cases = {
      {"index past the end", [] {}, {"sweep", "job", d, "4"}, 2, "job index 4 is out of range: the sweep's jobs are 0 to 3"},
      {"index not a number", [] {}, {"sweep", "job", d, "two"}, 2, "job index `two` is not a whole number"},
      {"missing results", [&] { fs::remove(dir / "runs" / "1.json"); fs::remove(dir / "runs" / "3.json"); },
       {"sweep", "merge", d}, 1, "2 of 4 jobs have no result yet: 1 3"},
      {"truncated result", [&] { put(dir / "runs" / "2.json", result0.substr(0, 40)); },
       {"sweep", "merge", d}, 1, "corrupt result " + (dir / "runs" / "2.json").string()},
      {"result lacking a field",
       [&] {
         // The summary keeps adoption and seed but drops every other field, population among them.
         auto j = json::parse(result2);
         j["summary"] = {{"adoption", 1}, {"seed", 1000}};
         put(dir / "runs" / "2.json", j.dump());
       },
       {"sweep", "merge", d}, 1, "missing field `population`"},
      {"result without the run it answers",
       [&] { put(dir / "runs" / "2.json", json::parse(result2)["summary"].dump()); }, {"sweep", "merge", d}, 1,
       "it is not a job's result (it lacks `job` or `summary`)"},
      {"result of another run", [&] { put(dir / "runs" / "2.json", result0); },
       {"sweep", "merge", d}, 1,
       "holds a run with `index` 0, but job 2 of the manifest has 2: it belongs to another sweep"},
      {"result of another level under this job's index",
       [&] {
         // Job 2 (level 1, seed 1000) is relabelled as job 0 (level 0, seed 1000). The seeds
         // agree, so the level is the mismatch reported.
         auto j = json::parse(result2);
         j["job"]["index"] = 0;
         put(dir / "runs" / "0.json", j.dump());
       },
       {"sweep", "merge", d}, 1, "holds a run with `level` 1.0, but job 0 of the manifest has 0.0"},
      {"manifest's scenario edited", set_manifest("\"scenario\": \"shelter\"", "\"scenario\": \"kawauchi\""),
       {"sweep", "merge", d}, 1,
       "holds a run with `scenario` \"shelter\", but job 0 of the manifest has \"kawauchi\""},
      {"manifest's hours edited", set_manifest("\"hours\": 0.0", "\"hours\": 2.0"), {"sweep", "merge", d}, 1,
       "holds a run with `hours` 0.0, but job 0 of the manifest has 2.0"},
      {"a parameter edited throughout the manifest",
       [&] {
         // Every occurrence is changed, in the top-level params and in each job, so the manifest
         // agrees with itself and only the results, made with 100.0, disagree. 18 is the length of
         // the replaced text.
         std::string m = manifest;
         for (std::size_t at; (at = m.find("\"mesh_kbps\": 100.0")) != std::string::npos;)
           m.replace(at, 18, "\"mesh_kbps\": 200.0");
         put(dir / "manifest.json", m);
       },
       {"sweep", "merge", d}, 1, "holds a run with `params.mesh_kbps` 100.0, but job 0 of the manifest has 200.0"},
      {"seeds edited past any sweep", set_manifest("\"seeds\": 2", "\"seeds\": 4294967295"),
       {"sweep", "merge", d}, 1, "a sweep may hold at most 1000000 jobs (levels × seeds), not 8589934590"},
      {"manifest is a directory",
       [&] {
         // A directory now stands where the manifest belongs, and the expected message names it as
         // a directory.
         fs::remove(dir / "manifest.json");
         fs::create_directory(dir / "manifest.json");
       },
       {"sweep", "merge", d}, 1, "it is a directory"},
      {"a result is a directory",
       [&] {
         fs::remove(run1);
         fs::create_directory(run1);
       },
       {"sweep", "merge", d}, 1, "cannot read " + run1 + ": it is a directory"},
      {"a result is a device",
       [&] {
         fs::remove(run1);
         // A link to /dev/zero is a name that reads without end. merge must refuse it as not a
         // regular file.
         fs::create_symlink("/dev/zero", run1);
       },
       {"sweep", "merge", d}, 1, "cannot read " + run1 + ": it is not a regular file"},
      {"manifest of another version", set_manifest("\"version\": \"", "\"version\": \"0.0.0-"),
       {"sweep", "merge", d}, 1, "was planned by velka 0.0.0-"},
      {"manifest of another version, job", set_manifest("\"version\": \"", "\"version\": \"9."),
       {"sweep", "job", d, "0"}, 1, "run the sweep with the program that planned it"},
      {"edited job", set_manifest("\"seed\": 1001", "\"seed\": 1005"), {"sweep", "merge", d}, 1,
       "job 1 does not match"},
      {"manifest not JSON", [&] { put(dir / "manifest.json", manifest.substr(0, 30)); }, {"sweep", "merge", d}, 1,
       "manifest.json is not valid JSON"},
      {"no manifest", [&] { fs::remove(dir / "manifest.json"); }, {"sweep", "job", d, "0"}, 1, "no sweep in"},
      {"another plan in the same place", [] {},
       {"sweep", "plan", "shelter", "--adoptions", "0.5", "--out", d}, 1, "already holds another sweep"},
      {"unknown scenario", [] {}, {"sweep", "plan", "nope", "--adoptions", "0", "--out", d + "/x"}, 1,
       "unknown scenario nope"},
      {"level out of bounds", [] {}, {"sweep", "plan", "shelter", "--adoptions", "0.5,2", "--out", d + "/x"}, 2,
       "adoption level 2: adoption must be between 0 and 1, not 2"},
      {"parameter out of bounds", [] {},
       {"sweep", "plan", "shelter", "--adoptions", "0.5", "--set", "rescue_capacity_factor=1e9", "--out", d + "/x"}, 2,
       "--set rescue_capacity_factor: rescue_capacity_factor must be between 0 and 10, not 1000000000"},
      {"emit without an engine", [] {}, {"sweep", "emit", d}, 2, "--slurm, --parallel"},
      {"no scenario for the in-process sweep", [] {}, {"sweep", "--adoptions", "0"}, 2, "needs a scenario"},
  };
  // The clean sweep is kept beside dir and copied back before each case, so one case's damage
  // never reaches the next.
  const fs::path pristine = dir.string() + ".pristine";
  fs::remove_all(pristine);
  fs::copy(dir, pristine, fs::copy_options::recursive);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::copy(pristine, dir, fs::copy_options::recursive);
    c.damage();
    const Ran r = velka(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Every failure, whatever its status, must leave standard output empty.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }

  // Planning the same sweep again is harmless: its results stay.
  fs::remove_all(dir);
  fs::copy(pristine, dir, fs::copy_options::recursive);
  fs::remove_all(pristine);
  // The same arguments as the original plan are accepted again, and the existing result in
  // runs/0.json stays untouched.
  const Ran replan = velka({"sweep", "plan", "shelter", "--adoptions", "0,1", "--seeds", "2", "--hours", "0",
                            "--out", d});
  EXPECT_EQ(replan.status, 0) << replan.err;
  EXPECT_EQ(slurp(dir / "runs" / "0.json"), result0);
}

TEST_F(SweepJobs, AKilledJobsTemporaryFileIsClearedWhenTheJobRunsAgain) {
  ASSERT_EQ(velka({"sweep", "plan", "shelter", "--adoptions", "0.5", "--seeds", "1", "--hours", "0", "--out",
                   dir.string()}).status, 0);
  // The job writes into runs, so the directory is created here to hold the stale file.
  fs::create_directories(dir / "runs");
  // No process has this id: the file is what a job killed mid-write leaves.
  put(dir / "runs" / ".0.json.2147483646.tmp", "{\"job\": {\"ind");
  const Ran job = velka({"sweep", "job", dir.string(), "0"});
  ASSERT_EQ(job.status, 0) << job.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "runs")) names.push_back(entry.path().filename().string());
  // Only the finished result remains: running the job removed the stale temporary file.
  EXPECT_EQ(names, std::vector<std::string>{"0.json"});
  EXPECT_EQ(velka({"sweep", "merge", dir.string()}).status, 0);
}

TEST_F(SweepJobs, EmittedScriptsCoverEveryJobAndQuoteTheirPaths) {
  // 3 levels × 3 seeds = 9 jobs, so the array below is 0-8, with %4 taken from --max-parallel.
  ASSERT_EQ(velka({"sweep", "plan", "shelter", "--adoptions", "0,0.5,1", "--seeds", "3", "--hours", "0", "--out",
                   dir.string()}).status, 0);
  const Ran e = velka({"sweep", "emit", dir.string(), "--slurm", "--parallel", "--partition", "debug",
                       "--max-parallel", "4", "--jobs", "2", "--velka", "/opt/velka/bin/velka"});
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string sbatch = slurp(dir / "sweep.sbatch");
  // Scripts name the sweep by its normalised absolute path, so they do not depend on the directory
  // they are started from.
  const std::string abs = fs::absolute(dir).lexically_normal().string();
  for (const std::string& line : std::vector<std::string>{
           "#SBATCH --array=0-8%4\n", "#SBATCH --partition=debug\n",
        "#SBATCH --output=" + abs + "/logs/slurm-%A_%a.out\n",
        "exec '/opt/velka/bin/velka' sweep job '" + abs + "' \"$SLURM_ARRAY_TASK_ID\"\n"})
    EXPECT_NE(sbatch.find(line), std::string::npos) << line << "\nin\n" << sbatch;
  const std::string parallel = slurp(dir / "sweep.parallel.sh");
  EXPECT_NE(parallel.find("seq 0 8 | parallel"), std::string::npos) << parallel;
  // The whole command is a single single-quoted argument to parallel, so each inner single quote
  // becomes '\''. The -j 2 comes from --jobs.
  EXPECT_NE(parallel.find(" -j 2 \"$@\" ''\\''/opt/velka/bin/velka'\\'' sweep job '\\''" + abs + "'\\'' {}'\n"),
            std::string::npos)
      << parallel;
  // The parallel script is meant to be run directly, so its owner execute bit must be set.
  EXPECT_TRUE((fs::status(dir / "sweep.parallel.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);

  // Slurm reads its own lines without a shell: a path it would misread is refused.
  const fs::path odd = dir.string() + " 100%";
  fs::remove_all(odd);
  ASSERT_EQ(velka({"sweep", "plan", "shelter", "--adoptions", "0", "--seeds", "1", "--hours", "0", "--out",
                   odd.string()}).status, 0);
  const Ran refused = velka({"sweep", "emit", odd.string(), "--slurm"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("cannot be written into a Slurm script"), std::string::npos) << refused.err;
  // The parallel script goes through a shell, which quotes the path, so the same directory is
  // accepted there.
  EXPECT_EQ(velka({"sweep", "emit", odd.string(), "--parallel"}).status, 0);
  fs::remove_all(odd);
  // parallel would replace {…} inside the program's path.
  const Ran braces = velka({"sweep", "emit", dir.string(), "--parallel", "--velka", "/opt/{1}/velka"});
  EXPECT_EQ(braces.status, 2);
  EXPECT_NE(braces.err.find("without braces"), std::string::npos) << braces.err;
}

}  // namespace
}  // namespace velka::test
