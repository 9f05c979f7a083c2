#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "cli/progress_bar.hpp"
#include "cli/run_cmd.hpp"
#include "cli/sweep_jobs.hpp"
#include "shell/commands.hpp"
#include "spec/spec.hpp"

namespace velka::cli {
namespace {

int sweep(const SweepOptions& o) {
  auto spec = scenario(o.id);
  if (!spec) {
    std::cerr << "velka: " << spec.error() << '\n';
    return kExitFailure;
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
  nlohmann::json request = {{"adoptions", o.adoptions}, {"seeds", o.seeds}, {"target", o.target}};
  request["hours"] = o.hours ? nlohmann::json(*o.hours) : nlohmann::json(nullptr);

  shell::Shell shell;
  // Always drawn, as it always was: a sweep is few lines (one redraw per run or
  // per second), and scripts that watch its stderr rely on them.
  ProgressBar bar(std::cerr, true);
  shell.emit = [&bar](std::string_view, const nlohmann::ordered_json& p) {
    bar.runs_done(p["done"].get<std::uint64_t>(), p["total"].get<std::uint64_t>());
  };
  auto reply = shell::call_command(shell, "sweep", {{"id", o.id}, {"params", nlohmann::json(params_to_json(*params))}, {"request", request}});
  bar.finish();
  if (!reply) {
    std::cerr << "velka: " << reply.error() << '\n';
    return kExitFailure;
  }
  std::cout << std::get<nlohmann::ordered_json>(*reply).dump(2) << '\n';
  return 0;
}

}  // namespace

Command add_sweep_command(CLI::App& velka) {
  auto* app = velka.add_subcommand(
      "sweep", "Run a scenario many times for several adoption levels and print the points (JSON)");
  auto o = std::make_shared<SweepOptions>();
  // Not required by the parser: `velka sweep plan|job|merge|emit` take their own
  // arguments instead, so the in-process sweep checks for them itself below.
  add_sweep_options(*app, *o);
  app->require_subcommand(0, 1);
  const std::vector<Command> jobs = add_sweep_job_commands(*app);
  return {app, [o, app, jobs] {
            for (const Command& c : jobs)
              if (c.app->parsed()) return c.run();
            if (o->id.empty() || app->count("--adoptions") == 0) {
              std::cerr << "velka: sweep needs a scenario and --adoptions, or one of plan, job, merge, emit "
                           "(see `velka sweep --help`)\n";
              return kExitUsage;
            }
            return sweep(*o);
          }};
}

}  // namespace velka::cli
