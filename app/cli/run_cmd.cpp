#include "cli/run_cmd.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "cli/numbers.hpp"
#include "cli/output_file.hpp"
#include "cli/result_files.hpp"
#include "cli/scenario_file.hpp"
#include "engine/tick.hpp"
#include "metrics/metrics.hpp"
#include "sim/sim.hpp"
#include "spec/json_value.hpp"

namespace velka::cli {
namespace {

std::expected<nlohmann::json, RunFailure> read_params_file(const std::string& path) {
  const auto text = read_text_file(path);
  if (!text) return std::unexpected(RunFailure{kExitFailure, text.error()});
  auto j = parse_json_document(*text);
  if (!j) return std::unexpected(RunFailure{kExitFailure, path + ": not a JSON document: " + j.error()});
  return std::move(*j);
}

nlohmann::json plain(const nlohmann::ordered_json& o) {
  return nlohmann::json::parse(o.dump());
}

// One line on stderr, redrawn when the whole percentage changes.
class ProgressBar {
 public:
  ProgressBar(std::ostream& err, bool on) : err_(err), on_(on) {}
  void show(double done, double total) {
    if (!on_) return;
    const int percent = total > 0 ? static_cast<int>(std::min(100.0, 100.0 * done / total)) : 100;
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 30;
    const int filled = percent * kWidth / 100;
    err_ << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << percent << '%'
         << std::flush;
  }
  void finish() {
    if (on_ && shown_ >= 0) err_ << '\n';
  }

 private:
  std::ostream& err_;
  bool on_;
  int shown_ = -1;
};

}  // namespace

std::expected<SimParams, RunFailure> run_params(const ScenarioSpec& spec, const RunOptions& o) {
  SimParams params = default_params(spec);
  if (o.params_file) {
    auto file = read_params_file(*o.params_file);
    if (!file) return std::unexpected(file.error());
    auto read = params_from_json(*file);
    if (!read) return std::unexpected(RunFailure{kExitFailure, *o.params_file + ": " + read.error()});
    if (auto bounded = check_param_bounds(*read); !bounded)
      return std::unexpected(RunFailure{kExitFailure, *o.params_file + ": " + bounded.error()});
    params = *read;
  } else if (auto bounded = check_param_bounds(params); !bounded) {
    return std::unexpected(RunFailure{kExitFailure, "the scenario's defaults: " + bounded.error()});
  }
  if (o.seed) params.seed = *o.seed;
  for (const std::string& set : o.sets) {
    const std::size_t eq = set.find('=');
    if (eq == std::string::npos)
      return std::unexpected(RunFailure{kExitUsage, "--set expects key=value, not `" + set + "`"});
    const std::string key = set.substr(0, eq);
    nlohmann::json j = plain(params_to_json(params));
    if (!j.contains(key)) return std::unexpected(RunFailure{kExitUsage, "--set: unknown parameter `" + key + "`"});
    auto value = parse_json_document(set.substr(eq + 1));
    if (!value)
      return std::unexpected(RunFailure{kExitUsage, "--set " + key + ": the value is not JSON: " + set.substr(eq + 1)});
    j[key] = std::move(*value);
    auto read = params_from_json(j);
    if (!read) return std::unexpected(RunFailure{kExitUsage, "--set " + key + ": " + read.error()});
    // The parameters were within their bounds before, so a fault now is this key's.
    if (auto bounded = check_param_bounds(*read); !bounded)
      return std::unexpected(RunFailure{kExitUsage, "--set " + key + ": " + bounded.error()});
    params = *read;
  }
  return params;
}

int run(const RunOptions& o, std::ostream& out, std::ostream& err, bool progress) {
  if (o.hours && !(*o.hours >= 0)) {
    err << "velka: --hours must be a number of hours, 0 or more\n";
    return kExitUsage;
  }
  if (o.id.empty() == !o.scenario_file) {
    err << "velka: give either a built-in scenario id or --scenario-file FILE\n";
    return kExitUsage;
  }
  auto spec = o.scenario_file ? read_scenario_file(*o.scenario_file) : scenario(o.id);
  if (!spec) {
    err << "velka: " << spec.error() << '\n';
    return kExitFailure;
  }
  auto params = run_params(*spec, o);
  if (!params) {
    err << "velka: " << params.error().text << '\n';
    return params.error().status;
  }
  // Opened before the world is built: a path that cannot be written fails now,
  // not after an hour of computing.
  std::optional<OutputFile> series_file, events_file;
  for (auto [path, file] : {std::pair{&o.series, &series_file}, std::pair{&o.events, &events_file}}) {
    if (!*path) continue;
    auto opened = OutputFile::open(**path);
    if (!opened) {
      err << "velka: " << opened.error() << '\n';
      return kExitFailure;
    }
    file->emplace(std::move(*opened));
  }
  auto sim = Sim::create(*spec, *params);
  if (!sim) {
    err << "velka: " << sim.error() << '\n';
    return kExitFailure;
  }
  // Like a sweep, a run never goes past the scenario's own end.
  const float end = o.hours ? std::min(static_cast<float>(*o.hours * 60.0), sim->end_t) : sim->end_t;
  ProgressBar bar(err, progress);
  while (sim->t < end) {
    step(*sim);
    bar.show(sim->t, end);
  }
  bar.finish();
  const nlohmann::ordered_json j = summary(*sim);
  out << j.dump(2) << '\n';
  int status = 0;
  for (auto [file, text] : {std::pair{&series_file, o.series ? series_csv(sim->series) : std::string{}},
                            std::pair{&events_file, o.events ? events_jsonl(sim->events) : std::string{}}}) {
    if (!*file) continue;
    if (auto written = (*file)->commit(text); !written) {
      err << "velka: " << written.error() << '\n';
      status = kExitFailure;
    }
  }
  return status;
}

Command add_run_command(CLI::App& velka) {
  auto* app = velka.add_subcommand("run", "Run one world to its end and print its summary (JSON)");
  auto o = std::make_shared<RunOptions>();
  auto* id = app->add_option("scenario", o->id, "Scenario id (see `velka scenarios`)");
  auto* file = app->add_option("--scenario-file", o->scenario_file,
                               "Run the scenario of this JSON file instead (see `velka validate`)")
                   ->excludes(id);
  app->parse_complete_callback([id, file] {
    if (id->count() == 0 && file->count() == 0) throw CLI::RequiredError("scenario or --scenario-file");
  });
  app->add_option("--series", o->series, "Also write the hourly samples to this CSV file");
  app->add_option("--events", o->events, "Also write the event log to this file, one JSON object per line");
  app->add_option("--hours", o->hours, "Hours to run (default: the scenario's duration; 0 runs nothing)")
      ->check(non_negative_number());
  app->add_option("--seed", o->seed, "Seed of the run (replaces the parameters' seed)")->transform(whole_number());
  app->add_option("--set", o->sets, "Parameter override key=value, the value as JSON (repeatable, applied last)");
  app->add_option("--params", o->params_file, "A complete JSON parameter object to start from");
  return {app, [o] { return run(*o, std::cout, std::cerr, isatty(STDERR_FILENO) != 0); }};
}

}  // namespace velka::cli
