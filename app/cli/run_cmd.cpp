/*
 * Implements `velka run`. `run_params` builds the parameters from the scenario's defaults, a
 * parameter file, the seed and each `--set`. `run` checks the options, loads the scenario, and
 * opens the output files before building the Sim. It then steps the Sim to the end, taking
 * per-zone shelter counts at the requested hours and reporting progress, prints the summary JSON,
 * and commits the files. `add_run_command` binds the options to a shared RunOptions, which the
 * command's callback reads.
 */
#include "cli/run_cmd.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "cli/output_file.hpp"
#include "cli/progress_bar.hpp"
#include "cli/result_files.hpp"
#include "cli/scenario_file.hpp"
#include "engine/tick.hpp"
#include "metrics/metrics.hpp"
#include "sim/sim.hpp"

namespace velka::cli {
namespace {

// Reads the whole file and parses it without exceptions. A discarded value marks text that is not
// JSON.
std::expected<nlohmann::json, RunFailure> read_params_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(RunFailure{kExitFailure, "cannot read parameter file " + path});
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::unexpected(RunFailure{kExitFailure, path + ": not a JSON document"});
  return j;
}

// Converts an ordered JSON object to a plain one by a text round trip, so it can be looked up by
// key and handed to `params_from_json`.
nlohmann::json plain(const nlohmann::ordered_json& o) {
  return nlohmann::json::parse(o.dump());
}

// The people present at the shelters of each zone, in zone order, as the last
// tick's head count left them.
nlohmann::ordered_json zone_evacuees(const Sim& sim) {
  // Counts are indexed by zone position; a shelter whose zone index is out of range is skipped.
  std::vector<std::uint64_t> n(sim.zones.size(), 0);
  for (const Site& site : sim.sites)
    if (site.kind == SiteKind::shelter && site.zone < n.size()) n[site.zone] += site.present;
  nlohmann::ordered_json zones = nlohmann::ordered_json::array();
  for (std::size_t z = 0; z < n.size(); ++z)
    zones.push_back({{"id", sim.zones[z].id}, {"name", sim.zones[z].name}, {"evacuees", n[z]}});
  // `t_h` is the Sim's minute clock in hours. For example, t = 1398 gives 23.3.
  return {{"t_h", sim.t / 60.0}, {"zones", std::move(zones)}};
}

}  // namespace

std::expected<SimParams, RunFailure> run_params(const ScenarioSpec& spec, const RunOptions& o) {
  SimParams params = default_params(spec);
  if (o.params_file) {
    auto file = read_params_file(*o.params_file);
    if (!file) return std::unexpected(file.error());
    auto read = params_from_json(*file);
    if (!read) return std::unexpected(RunFailure{kExitFailure, *o.params_file + ": " + read.error()});
    params = *read;
  }
  if (o.seed) params.seed = *o.seed;
  for (const std::string& set : o.sets) {
    // Splits at the first '=', so the value itself may contain '='.
    const std::size_t eq = set.find('=');
    if (eq == std::string::npos)
      return std::unexpected(RunFailure{kExitUsage, "--set expects key=value, not `" + set + "`"});
    const std::string key = set.substr(0, eq);
    // The JSON is rebuilt from the current parameters for each `--set`, so earlier overrides carry
    // over. A key the serialized parameters lack is refused.
    nlohmann::json j = plain(params_to_json(params));
    if (!j.contains(key)) return std::unexpected(RunFailure{kExitUsage, "--set: unknown parameter `" + key + "`"});
    // The value must be JSON: `x=0.5` gives a number, while a string needs its own quotes.
    nlohmann::json value = nlohmann::json::parse(set.substr(eq + 1), nullptr, false);
    if (value.is_discarded())
      return std::unexpected(RunFailure{kExitUsage, "--set " + key + ": the value is not JSON: " + set.substr(eq + 1)});
    j[key] = std::move(value);
    auto read = params_from_json(j);
    if (!read) return std::unexpected(RunFailure{kExitUsage, "--set " + key + ": " + read.error()});
    params = *read;
  }
  return params;
}

int run(const RunOptions& o, std::ostream& out, std::ostream& err, bool progress) {
  // Written as a negated comparison so that NaN is refused along with negative hours.
  if (o.hours && !(*o.hours >= 0)) {
    err << "velka: --hours must be a number of hours, 0 or more\n";
    return kExitUsage;
  }
  for (const double h : o.evacuees_at) {
    if (!(h >= 0)) {
      err << "velka: --evacuees-at must be hours, 0 or more\n";
      return kExitUsage;
    }
  }
  // Exactly one of a scenario id or a scenario file must be given; both or neither is a usage
  // error.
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
  std::vector<double> counts_at = o.evacuees_at;
  // Sorted so that one cursor, `next`, walks the hours as time advances. Only the latest hour
  // needs checking against the end. Repeated hours each get their own entry.
  std::sort(counts_at.begin(), counts_at.end());
  if (!counts_at.empty() && counts_at.back() * 60.0 > end) {
    err << "velka: --evacuees-at " << counts_at.back() << " is past the run's end\n";
    return kExitUsage;
  }
  nlohmann::ordered_json by_zone = nlohmann::ordered_json::array();
  std::size_t next = 0;
  // Hours the world starts at are counted from the world as built.
  for (; next < counts_at.size() && counts_at[next] * 60.0 <= sim->t; ++next) by_zone.push_back(zone_evacuees(*sim));
  ProgressBar bar(err, progress);
  while (sim->t < end) {
    step(*sim);
    // After each step, every requested hour now reached is counted. One long tick can satisfy
    // several hours, and each then records the same state.
    for (; next < counts_at.size() && counts_at[next] * 60.0 <= sim->t; ++next) by_zone.push_back(zone_evacuees(*sim));
    bar.run_at(sim->t, end);
  }
  bar.finish();
  nlohmann::ordered_json j = summary(*sim);
  // The key appears only when counts were requested.
  if (!counts_at.empty()) j["evacuees_by_zone"] = std::move(by_zone);
  out << j.dump(2) << '\n';
  int status = 0;
  // The texts are built only after the run. A file that fails to commit sets the failure status,
  // but the other file is still attempted.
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
  // `excludes` forbids giving both, and this check after parsing forbids giving neither.
  app->parse_complete_callback([id, file] {
    if (id->count() == 0 && file->count() == 0) throw CLI::RequiredError("scenario or --scenario-file");
  });
  app->add_option("--series", o->series, "Also write the hourly samples to this CSV file");
  app->add_option("--events", o->events, "Also write the event log to this file, one JSON object per line");
  app->add_option("--hours", o->hours, "Hours to run (default: the scenario's duration; 0 runs nothing)");
  app->add_option("--seed", o->seed, "Seed of the run (replaces the parameters' seed)");
  app->add_option("--set", o->sets, "Parameter override key=value, the value as JSON (repeatable, applied last)");
  app->add_option("--params", o->params_file, "A complete JSON parameter object to start from");
  app->add_option("--evacuees-at", o->evacuees_at,
                  "Hours at which to count the evacuees at each zone's shelters, added to the summary (e.g. 23.3,264)")
      ->delimiter(',');
  // The progress bar is shown only when stderr is a terminal.
  return {app, [o] { return run(*o, std::cout, std::cerr, isatty(STDERR_FILENO) != 0); }};
}

}  // namespace velka::cli
