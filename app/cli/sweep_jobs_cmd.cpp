// `velka sweep plan|job|merge|emit`: the command-line side of a sweep split into jobs.
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include <nlohmann/json.hpp>

#include "cli/numbers.hpp"
#include "cli/output_file.hpp"
#include "cli/progress_bar.hpp"
#include "cli/run_cmd.hpp"
#include "cli/scenario_file.hpp"
#include "cli/sweep_jobs.hpp"
#include "shell/commands.hpp"
#include "spec/spec.hpp"

namespace velka::cli {
namespace fs = std::filesystem;

namespace {

// Whole or not at all: a job killed while writing must leave no half result
// that a resumed sweep would take as done.
Result<void> write_atomically(const fs::path& path, const std::string& text) {
  auto file = OutputFile::open(path);
  if (!file) return fail(file.error());
  return file->commit(text);
}

// Prints the message on stderr after the program's prefix and returns the status a command should
// exit with: kExitFailure unless the caller passes another, such as kExitUsage for a mistake in
// the command line.
int failure(const std::string& text, int status = kExitFailure) {
  std::cerr << "velka: " << text << '\n';
  return status;
}

// The options every sweep takes, plus what only `plan` takes: an optional parameter file to start
// from and the required directory that will hold the manifest and the results.
struct PlanOptions : SweepOptions {
  std::optional<std::string> params_file;
  std::string out;
};

// Resolves the scenario and its parameters as a single run would, builds the sweep request,
// creates DIR/runs and DIR/logs, and writes the manifest. If DIR already holds a manifest with the
// very same text, nothing is written and the instructions are printed again.
int plan(const PlanOptions& o) {
  auto spec = scenario(o.id);
  if (!spec) return failure(spec.error());
  // run_params takes RunOptions, so only the fields a plan shares with a run are copied across:
  // the id, the overrides and the parameter file. Every other field keeps its default.
  RunOptions from;
  from.id = o.id;
  from.sets = o.sets;
  from.params_file = o.params_file;
  auto params = run_params(*spec, from);
  // The parameter error carries its own exit status, which is passed through unchanged.
  if (!params) return failure(params.error().text, params.error().status);
  // The same request and checks as the in-process sweep, so that a plan
  // accepted here is a sweep that `velka sweep SCENARIO` would run too.
  auto request = sweep_request(o, *params);
  // A request that cannot be built comes from the options given, so it is a usage error rather
  // than a run failure.
  if (!request) return failure(request.error(), kExitUsage);

  const fs::path dir = o.out;
  // The manifest and its text are built before anything touches the disk; the text is also what an
  // existing manifest is compared with below.
  const SweepManifest m = plan_manifest(o.id, *params, *request);
  const std::string text = manifest_text(m);
  std::error_code ec;
  // Both directories are made at plan time: jobs write their results into runs, and the emitted
  // scripts send their logs into logs.
  fs::create_directories(dir / "runs", ec);
  if (ec) return failure("cannot create " + (dir / "runs").string() + ": " + ec.message());
  fs::create_directories(dir / "logs", ec);
  if (ec) return failure("cannot create " + (dir / "logs").string() + ": " + ec.message());

  // Results already in the directory belong to the manifest there: planning a
  // different sweep over them would mix two sweeps' runs.
  const fs::path path = manifest_path(dir);
  // symlink_status counts a link at the manifest path as present even when it points nowhere;
  // reading such a link then fails and reports the problem, rather than writing a new manifest
  // through it.
  if (fs::exists(fs::symlink_status(path, ec))) {
    const auto old = read_text_file(path.string());
    if (!old) return failure(old.error());
    // This is a byte-for-byte comparison. Running the same plan command again with the same build
    // reproduces the same text, so it is accepted; any change, even to one parameter, is refused.
    if (*old != text)
      return failure(dir.string() + " already holds another sweep; plan this one in a new directory");
  } else if (auto written = write_atomically(path, text); !written) {
    return failure(written.error());
  }
  std::cout << "planned " << m.jobs.size() << " jobs in " << dir.string() << "\n"
            << "run each with `velka sweep job " << dir.string() << " INDEX` (INDEX from 0 to "
            << (m.jobs.empty() ? 0 : m.jobs.size() - 1) << "), or write a Slurm or GNU parallel script with "
            << "`velka sweep emit`; then `velka sweep merge " << dir.string() << "`\n";
  return 0;
}

// Parses the whole text as an unsigned decimal. from_chars accepts no sign, space or prefix, and
// the end check refuses any trailing character, so `+3`, ` 3` and `3x` are not numbers. Empty text
// fails the same way.
Result<std::size_t> job_index(const std::string& text, const SweepManifest& m) {
  std::size_t index = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    // A number too large for size_t is mapped to jobs.size(), so it is reported as out of range
    // rather than as not a number. For example, with 10 jobs, a 25-digit index gives "out of
    // range: the sweep's jobs are 0 to 9".
    if (ec == std::errc::result_out_of_range) index = m.jobs.size();
    else return fail("job index `" + text + "` is not a whole number");
  }
  // The message quotes the text as typed, not the parsed value, which for an overflowing input
  // would be wrong.
  if (index >= m.jobs.size())
    return fail("job index " + text + " is out of range: " +
                (m.jobs.empty() ? std::string("the sweep has no jobs")
                                : "the sweep's jobs are 0 to " + std::to_string(m.jobs.size() - 1)));
  return index;
}

// Reads and checks the manifest, then skips the job if a result matching it already exists.
// Otherwise it runs the job's parameters for the requested hours and commits the summary to
// runs/INDEX.json. It returns 0 both when it ran the job and when the job was already done.
int job(const std::string& dir_text, const std::string& index_text) {
  const fs::path dir = dir_text;
  auto m = read_manifest(dir);
  if (!m) return failure(m.error());
  auto index = job_index(index_text, *m);
  // A bad index is the caller's mistake, so it exits with the usage status.
  if (!index) return failure(index.error(), kExitUsage);

  const fs::path path = result_path(dir, *index);
  // A file that exists but does not read back as this job's result (because it is corrupt or
  // belongs to another sweep) is reported, then replaced by a new run rather than kept.
  if (fs::exists(path)) {
    auto done = read_result(dir, *m, *index);
    if (done) {
      std::cerr << "velka: job " << *index << " is already done (" << path.string() << ")\n";
      return 0;
    }
    std::cerr << "velka: " << done.error() << "; running job " << *index << " again\n";
  }
  // The scenario is looked up by the id the manifest recorded, but the parameters come from the
  // manifest's job, not from the scenario's defaults.
  auto spec = scenario(m->scenario);
  if (!spec) return failure(spec.error());
  std::error_code ec;
  // runs was made by plan, but it is made again here so that a job still succeeds if the directory
  // was removed after planning.
  fs::create_directories(path.parent_path(), ec);
  if (ec) return failure("cannot create " + path.parent_path().string() + ": " + ec.message());
  // Opened before the run, so that a result that cannot be written fails before the work.
  auto out = OutputFile::open(path);
  if (!out) return failure(out.error());
  // The second argument tells the bar whether stderr is a terminal; under a scheduler, stderr is
  // usually a log file.
  ProgressBar bar(std::cerr, isatty(STDERR_FILENO) != 0);
  auto run = run_sweep_job(*spec, m->jobs[*index].params, m->request.hours, nullptr,
                           [&bar](float t, float end) { bar.run_at(t, end); });
  // The bar is finished before the result is checked, so a failed run still closes the bar before
  // its error is printed.
  bar.finish();
  if (!run) return failure("job " + std::to_string(*index) + ": " + run.error());
  // The result embeds the job's identity from the manifest, which read_result later checks field
  // by field before the summary is accepted.
  if (auto written = out->commit(result_text(*m, *index, *run)); !written) return failure(written.error());
  return 0;
}

struct MergeOptions {
  std::string dir;
  bool csv = false;
  bool sensitivity = false;
};

// Reads every job's result in index order and prints the points only when all of them are present
// and match the manifest. For example, with 5 jobs and runs 1 and 3 absent, it reports "2 of 5
// jobs have no result yet: 1 3" and exits with kExitFailure.
int merge(const MergeOptions& o) {
  // print_points would let the CSV win when both flags are given, so the combination is refused
  // here.
  if (o.csv && o.sensitivity) return failure("give --csv or --sensitivity, not both", kExitUsage);
  const fs::path dir = o.dir;
  auto m = read_manifest(dir);
  if (!m) return failure(m.error());
  std::vector<Summary> runs;
  // runs keeps job order and skips none, because merging only goes ahead once every job has
  // contributed exactly one summary.
  runs.reserve(m->jobs.size());
  std::vector<std::size_t> missing;
  std::vector<std::string> broken;
  for (std::size_t i = 0; i < m->jobs.size(); ++i) {
    // An absent file only means the job has not run yet. A present file that fails to read back is
    // broken, and it is listed with its own error.
    if (!fs::exists(result_path(dir, i))) {
      missing.push_back(i);
      continue;
    }
    auto r = read_result(dir, *m, i);
    if (r) runs.push_back(std::move(*r));
    else broken.push_back(r.error());
  }
  for (const std::string& b : broken) std::cerr << "velka: " << b << '\n';
  if (!missing.empty()) {
    std::string list;
    for (std::size_t i : missing) list += (list.empty() ? "" : " ") + std::to_string(i);
    std::cerr << "velka: " << missing.size() << " of " << m->jobs.size()
              << " jobs have no result yet: " << list << '\n';
  }
  // Every problem is printed before failing, so a single merge shows all the jobs that must be run
  // again.
  if (!missing.empty() || !broken.empty()) return kExitFailure;

  // The status from print_points becomes merge's exit status.
  return print_points(sweep_points(m->request, std::move(runs)), o.csv, o.sensitivity);
}

// velka, when given, replaces this program's own path in the commands the scripts run.
struct EmitRequest {
  std::string dir;
  bool slurm = false;
  bool parallel = false;
  EmitOptions options;
  std::optional<std::string> velka;
};

// Writes each requested script into DIR, makes it executable and prints its path on stdout, the
// Slurm script first and then the parallel one.
int emit(const EmitRequest& e) {
  if (!e.slurm && !e.parallel) return failure("say what to write: --slurm, --parallel or both", kExitUsage);
  std::error_code ec;
  // The scripts embed this path and run in other working directories (on a Slurm node or a remote
  // host), so it is made absolute; lexically_normal removes `.` and `..` segments without touching
  // the filesystem.
  const fs::path dir = fs::absolute(e.dir, ec).lexically_normal();
  if (ec) return failure("cannot resolve " + e.dir + ": " + ec.message());
  auto m = read_manifest(dir);
  if (!m) return failure(m.error());

  EmitOptions o = e.options;
  // The jobs run this very program unless told where the machines find it.
  o.velka = e.velka ? fs::path(*e.velka) : fs::read_symlink("/proc/self/exe", ec);
  if (ec) return failure("cannot tell where this program is; give its path with --velka");
  // Slurm's --output and parallel's --joblog both write into logs, so the directory must exist
  // before either script runs.
  fs::create_directories(dir / "logs", ec);
  if (ec) return failure("cannot create " + (dir / "logs").string() + ": " + ec.message());

  // One entry per script: the flag that asks for it, the generator (with the signature of
  // slurm_script and parallel_script), and the file name within DIR.
  struct Script {
    bool wanted;
    Result<std::string> (*make)(const fs::path&, std::size_t, const EmitOptions&);
    const char* name;
  };
  for (const Script& s : {Script{e.slurm, slurm_script, "sweep.sbatch"},
                          Script{e.parallel, parallel_script, "sweep.parallel.sh"}}) {
    if (!s.wanted) continue;
    auto text = s.make(dir, m->jobs.size(), o);
    // A generator refuses when there are no jobs or when a path or option cannot be written into
    // its script, which makes it a usage error. The scripts are written one at a time, so if the
    // second is refused, the first stays written.
    if (!text) return failure(text.error(), kExitUsage);
    const fs::path path = dir / s.name;
    if (auto written = write_atomically(path, *text); !written) return failure(written.error());
    // 0755 lets anyone read and run the script and lets only the owner change it, so it can be
    // started directly.
    chmod(path.c_str(), 0755);
    std::cout << path.string() << '\n';
  }
  return 0;
}

}  // namespace

// Sensitivity needs design points. Only the first point is inspected: if it carries no `point`,
// the sweep was over adoption levels. An empty list is refused too.
int print_points(const std::vector<SweepPoint>& points, bool csv, bool sensitivity) {
  if (sensitivity && (points.empty() || !points.front().point))
    return failure("--sensitivity needs a design: plan the sweep with --vary or --lhs", kExitUsage);
  if (csv) std::cout << runs_csv(points);
  else if (sensitivity) std::cout << sensitivity_text(points);
  else std::cout << points_text(points);
  return 0;
}

// Binds the options shared by sweep commands into o. CLI11 writes into o while parsing, so o must
// outlive the parse.
void add_sweep_options(CLI::App& app, SweepOptions& o) {
  app.add_option("scenario", o.id, "Scenario id (see `velka scenarios`)");
  // The values are split at commas, so 0,0.3,0.6 gives three levels, and each level is checked to
  // be finite.
  app.add_option("--adoptions", o.adoptions, "Adoption levels, e.g. 0,0.3,0.6,0.9")
      ->delimiter(',')
      ->check(finite_number());
  app.add_option("--vary", o.vary,
                 "Vary a parameter over values, e.g. mesh_range_m=20,40,80 or ships=true,false (repeatable: "
                 "every combination, the last parameter changing fastest)");
  app.add_option("--lhs", o.lhs, "Latin-hypercube sample of N points over the --range parameters");
  app.add_option("--range", o.ranges, "With --lhs: a parameter's interval, e.g. ios_share=0.3:0.9 (repeatable)");
  app.add_option("--design-seed", o.design_seed, "With --lhs: the seed the sample is drawn from")
      ->capture_default_str();
  app.add_option("--seeds", o.seeds, "Runs per level or point")->capture_default_str()->transform(whole_number());
  app.add_option("--target", o.target, "With --adoptions: the parameters set to the level")
      ->check(CLI::IsMember({"all", "residents", "students", "carnav"}))
      ->capture_default_str();
  app.add_option("--hours", o.hours, "Hours to run each world (default: the scenario's duration)")
      ->check(non_negative_number());
  app.add_option("--set", o.sets, "Parameter override key=value, the value as JSON (repeatable)");
}

// Registers the four subcommands. Each one keeps its options in a shared_ptr that is captured by
// its callback, so the values CLI11 fills in during parsing are still alive when the command runs,
// after this function has returned.
std::vector<Command> add_sweep_job_commands(CLI::App& sweep) {
  std::vector<Command> commands;

  auto* plan_app = sweep.add_subcommand("plan", "Write the jobs of a sweep into a directory, to run anywhere");
  auto p = std::make_shared<PlanOptions>();
  add_sweep_options(*plan_app, *p);
  plan_app->get_option("scenario")->required();
  plan_app->add_option("--params", p->params_file, "A complete JSON parameter object to start from");
  plan_app->add_option("--out", p->out, "Directory for the manifest and the results")->required();
  // These checks run after parsing. Whether --target was given is read from the parse count,
  // because its default value alone could not tell a given target from an absent one.
  commands.push_back({plan_app, [p, plan_app] {
                        if (!says_what_varies(*p))
                          return failure("sweep plan needs --adoptions, --vary or --lhs", kExitUsage);
                        p->target_given = plan_app->count("--target") > 0;
                        return plan(*p);
                      }});

  auto* job_app = sweep.add_subcommand("job", "Run one job of a planned sweep (skipped when its result exists)");
  // first is the directory and second is the index. The index stays text so that job_index can
  // report malformed input in its own words.
  auto j = std::make_shared<std::pair<std::string, std::string>>();
  job_app->add_option("dir", j->first, "The sweep's directory")->required();
  job_app->add_option("index", j->second, "The job's index, from 0")->required();
  commands.push_back({job_app, [j] { return job(j->first, j->second); }});

  auto* merge_app = sweep.add_subcommand("merge", "Aggregate the results of a planned sweep and print the points");
  auto g = std::make_shared<MergeOptions>();
  merge_app->add_option("dir", g->dir, "The sweep's directory")->required();
  merge_app->add_flag("--csv", g->csv, "One CSV row of indicators per run instead");
  merge_app->add_flag("--sensitivity", g->sensitivity,
                      "For a design: partial rank correlations of each varied parameter with each indicator");
  commands.push_back({merge_app, [g] { return merge(*g); }});

  auto* emit_app = sweep.add_subcommand("emit", "Write a Slurm or GNU parallel script that runs a planned sweep");
  auto e = std::make_shared<EmitRequest>();
  emit_app->add_option("dir", e->dir, "The sweep's directory")->required();
  emit_app->add_flag("--slurm", e->slurm, "Write DIR/sweep.sbatch, one Slurm job array");
  emit_app->add_flag("--parallel", e->parallel, "Write DIR/sweep.parallel.sh, for GNU parallel");
  emit_app->add_option("--partition", e->options.partition, "Slurm partition");
  emit_app->add_option("--max-parallel", e->options.max_parallel, "Slurm: array tasks running at once")
      ->transform(whole_number());
  emit_app->add_option("--sshloginfile", e->options.sshloginfile, "GNU parallel: file listing the hosts to use");
  emit_app
      ->add_option("--jobs", e->options.jobs_per_host, "GNU parallel: jobs at once per host (default: one per core)")
      ->transform(whole_number());
  emit_app->add_option("--velka", e->velka, "Path of this program on the machines running the jobs");
  commands.push_back({emit_app, [e] { return emit(*e); }});

  return commands;
}

}  // namespace velka::cli
