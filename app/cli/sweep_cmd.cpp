#include <iostream>

#include "cli/command.hpp"
#include "cli/progress_bar.hpp"
#include "cli/run_cmd.hpp"
#include "cli/sweep_jobs.hpp"
#include "spec/spec.hpp"

namespace velka::cli {
namespace {

struct InProcessOptions : SweepOptions {
  bool csv = false;
  bool sensitivity = false;
};

int sweep(const InProcessOptions& o) {
  auto spec = scenario(o.id);
  if (!spec) {
    std::cerr << "velka: " << spec.error() << '\n';
    return kExitFailure;
  }
  if (o.csv && o.sensitivity) {
    std::cerr << "velka: give --csv or --sensitivity, not both\n";
    return kExitUsage;
  }
  // Overrides read exactly as `velka run` and `velka sweep plan` read them.
  RunOptions from;
  from.id = o.id;
  from.sets = o.sets;
  auto params = run_params(*spec, from);
  if (!params) {
    std::cerr << "velka: " << params.error().text << '\n';
    return params.error().status;
  }
  // The same request and checks as `velka sweep plan`: every point is refused
  // or accepted before the first run.
  auto request = sweep_request(o, *params);
  if (!request) {
    std::cerr << "velka: " << request.error() << '\n';
    return kExitUsage;
  }
  if (o.sensitivity && !request->design) {
    std::cerr << "velka: --sensitivity needs a design: sweep with --vary or --lhs\n";
    return kExitUsage;
  }
  // Always drawn, unlike `velka run`'s: a sweep is minutes of silent work, and
  // scripts that capture stderr read its count of runs done.
  ProgressBar bar(std::cerr, true);
  auto points = run_sweep(*spec, *params, *request, [&bar](Progress p) { bar.runs_done(p.done, p.total); });
  bar.finish();
  if (!points) {
    std::cerr << "velka: " << points.error() << '\n';
    return kExitFailure;
  }
  return print_points(*points, o.csv, o.sensitivity);
}

}  // namespace

Command add_sweep_command(CLI::App& velka) {
  auto* app = velka.add_subcommand(
      "sweep",
      "Run a scenario many times for several adoption levels, or the points of a design, and print the points (JSON)");
  auto o = std::make_shared<InProcessOptions>();
  // Not required by the parser: `velka sweep plan|job|merge|emit` take their own
  // arguments instead, so the in-process sweep checks for them itself below.
  add_sweep_options(*app, *o);
  app->add_flag("--csv", o->csv, "One CSV row per run (varied values, seed, indicators) instead of the points");
  app->add_flag("--sensitivity", o->sensitivity,
                "For a design: partial rank correlations of each varied parameter with each indicator");
  app->require_subcommand(0, 1);
  const std::vector<Command> jobs = add_sweep_job_commands(*app);
  return {app, [o, app, jobs] {
            for (const Command& c : jobs)
              if (c.app->parsed()) return c.run();
            if (o->id.empty() || !says_what_varies(*o)) {
              std::cerr << "velka: sweep needs a scenario and --adoptions, --vary or --lhs, or one of plan, job, "
                           "merge, emit (see `velka sweep --help`)\n";
              return kExitUsage;
            }
            o->target_given = app->count("--target") > 0;
            return sweep(*o);
          }};
}

}  // namespace velka::cli
