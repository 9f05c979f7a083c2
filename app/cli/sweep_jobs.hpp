#pragma once
// A sweep split into jobs that run anywhere: `velka sweep plan` writes the jobs
// into a directory, any machine that sees the directory runs some of them with
// `velka sweep job`, and `velka sweep merge` aggregates their results exactly as
// the in-process sweep does. The directory is the only thing the jobs share, so
// Slurm, GNU parallel or a shell loop can drive them without a coordinator.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "metrics/summary.hpp"
#include "spec/params.hpp"
#include "sweep/sweep.hpp"
#include "util/result.hpp"

namespace velka::cli {

/// More jobs than any cluster would take in one sweep; beyond this a typo
/// (e.g. a huge --seeds) would only fill the disk with a giant manifest.
inline constexpr std::uint64_t kMaxSweepJobs = 1'000'000;

/// Everything a job needs to run, and what makes two machines' results comparable.
struct SweepManifest {
  std::string version;                ///< the program that planned the sweep
  std::optional<std::string> commit;  ///< its source commit, when the build knew it
  std::string scenario;               ///< built-in scenario id
  SimParams params;                   ///< the base parameters, before each job's seed and level
  SweepRequest request;
  std::vector<SweepJob> jobs;         ///< in job order; a job's index is its place here
};

/// This program's version and commit, as a manifest records them.
std::string program_version();
std::optional<std::string> program_commit();

/// The manifest of a sweep planned now by this program.
SweepManifest plan_manifest(std::string scenario, const SimParams& params, const SweepRequest& request);

std::string manifest_text(const SweepManifest& m);

/// Reads `dir`/manifest.json. Refuses a manifest written by another version or
/// commit of the program (its runs could differ from this program's), and one
/// whose jobs are not those its parameters and request give.
Result<SweepManifest> read_manifest(const std::filesystem::path& dir);

std::filesystem::path manifest_path(const std::filesystem::path& dir);
std::filesystem::path result_path(const std::filesystem::path& dir, std::size_t index);

/// A result file's text: which run it answers (the job's index, the program's
/// version and commit, the scenario, hours, target, level, seed and parameters)
/// and the run's summary.
std::string result_text(const SweepManifest& m, std::size_t index, const Summary& s);

/// Reads the result of job `index`. Fails when the file cannot be read, is not
/// a result, or answers another run than this job's, naming the first field
/// that differs (a leftover of another sweep, level or length).
Result<Summary> read_result(const std::filesystem::path& dir, const SweepManifest& m, std::size_t index);

/// The points as the sweep prints them: a JSON array, two-space indented.
std::string points_text(const std::vector<SweepPoint>& points);

/// One CSV row per run, in job order: the job, its level (or its point's index
/// and varied values) and seed, then the indicators (an undefined indicator is
/// an empty cell; a flag is true or false).
std::string runs_csv(const std::vector<SweepPoint>& points);

/// The partial rank correlations of a design's points as a table: one row per
/// indicator with the runs behind it, one column per varied parameter.
std::string sensitivity_text(const std::vector<SweepPoint>& points);

/// What `emit` is asked for.
struct EmitOptions {
  std::filesystem::path velka;  ///< the program as the machines running the jobs see it
  std::optional<std::string> partition;
  std::optional<unsigned> max_parallel;   ///< Slurm: array tasks running at once
  std::optional<std::string> sshloginfile;  ///< GNU parallel: the hosts to run on
  std::optional<unsigned> jobs_per_host;    ///< GNU parallel: jobs at once per host
};

/// A Slurm batch script running the sweep in `dir` as one job array.
Result<std::string> slurm_script(const std::filesystem::path& dir, std::size_t jobs, const EmitOptions& o);

/// A shell script running the sweep in `dir` with GNU parallel.
Result<std::string> parallel_script(const std::filesystem::path& dir, std::size_t jobs, const EmitOptions& o);

/// `text` quoted for the POSIX shell.
std::string shell_quote(const std::string& text);

/// What both ways of running a sweep are given: `velka sweep SCENARIO` in this
/// process and `velka sweep plan` as jobs to run anywhere.
struct SweepOptions {
  std::string id;
  std::vector<double> adoptions;
  std::uint32_t seeds = 2;
  std::string target = "all";
  bool target_given = false;  ///< whether --target was on the command line
  std::optional<double> hours;
  std::vector<std::string> sets;    ///< `key=value` overrides, read as `velka run` reads them
  std::vector<std::string> vary;    ///< `KEY=V1,V2,…`: a factorial design over these
  std::optional<std::size_t> lhs;   ///< points of a Latin hypercube over `ranges`
  std::vector<std::string> ranges;  ///< `KEY=LO:HI`
  std::uint64_t design_seed = 1;
};

/// Adds the scenario id and the sweep's options to `app`, none of them required
/// by the parser.
void add_sweep_options(CLI::App& app, SweepOptions& o);

/// Whether the options say what to vary: levels, a factorial or a Latin hypercube.
bool says_what_varies(const SweepOptions& o);

/// The request the options describe, with every point checked against the
/// parameters' bounds before any run. Fails with a usage error's text.
Result<SweepRequest> sweep_request(const SweepOptions& o, const SimParams& params);

/// Prints the points as JSON, or one CSV row per run, or the sensitivity table
/// of a design; returns the exit status.
int print_points(const std::vector<SweepPoint>& points, bool csv, bool sensitivity);

/// `plan`, `job`, `merge` and `emit` as subcommands of `velka sweep`.
std::vector<Command> add_sweep_job_commands(CLI::App& sweep);

}  // namespace velka::cli
