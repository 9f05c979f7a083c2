#pragma once
#include <cstdint>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "spec/spec.hpp"

namespace velka::cli {

/// What `velka run` was asked for.
struct RunOptions {
  std::string id;                            ///< scenario id
  std::optional<double> hours;               ///< how far to run; the scenario's duration when absent
  std::optional<std::uint64_t> seed;         ///< replaces the parameters' seed
  std::vector<std::string> sets;             ///< `key=value` overrides, value as JSON, applied last in order
  std::optional<std::string> params_file;    ///< a complete JSON parameter object
  std::optional<std::string> scenario_file;  ///< a scenario file to run instead of a built-in `id`
  std::optional<std::string> series;         ///< CSV file for the hourly samples
  std::optional<std::string> events;         ///< JSON Lines file for the event log
  std::vector<double> evacuees_at;           ///< hours at which to count each zone's evacuees, in the summary
};

/// A failure of `velka run`: the exit status and the text to show.
struct RunFailure {
  int status = kExitFailure;
  std::string text;
};

/// The run's parameters: the scenario's defaults, replaced by the parameter file,
/// then the seed, then each `--set` in order.
std::expected<SimParams, RunFailure> run_params(const ScenarioSpec& spec, const RunOptions& o);

/// Builds the world, steps it to the end and writes its summary as JSON to `out`,
/// and the series and events to their files when asked (those are checked for
/// writing before the world is built); a progress bar goes to `err` when
/// `progress` is set. With `evacuees_at`, the summary also holds
/// "evacuees_by_zone": the people present at each zone's shelters at the end of
/// the first tick that reaches each of those hours. Returns the exit status.
int run(const RunOptions& o, std::ostream& out, std::ostream& err, bool progress);

Command add_run_command(CLI::App& velka);

}  // namespace velka::cli
