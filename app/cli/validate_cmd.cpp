// `velka validate FILE.json`: everything that would stop the file from running,
// before anyone waits for a run.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cli/scenario_file.hpp"
#include "sim/scenario_check.hpp"
#include "spec/spec.hpp"

namespace velka::cli {

namespace {

// Picks the singular only for exactly one: `count(1, "zone", "zones")` gives "1 zone", and
// `count(0, ...)` gives "0 zones".
std::string count(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

/// Residents (from the household file when the scenario names one) and building occupants.
std::uint64_t people_of(const ScenarioSpec& spec) {
  std::uint64_t people = 0;
  // When the scenario names a household file, its rows replace the settlements' own `pop`. Site
  // occupancy is added in both cases.
  if (spec.households) {
    for (const HouseholdRow& row : read_households(*household_file(*spec.households), spec.settlements))
      people += row.people;
  } else {
    for (const auto& s : spec.settlements) people += s.pop;
  }
  for (const auto& s : spec.sites) people += s.occupancy;
  return people;
}

std::string summary_line(const ScenarioSpec& spec) {
  // Tallies sites by the numeric value of their kind, so the array needs one slot per name in
  // `kSiteKindNames`. Only kinds that occur are listed, in that array's order.
  std::size_t by_kind[kSiteKindNames.size()] = {};
  for (const auto& s : spec.sites) ++by_kind[static_cast<std::size_t>(s.kind)];
  std::string kinds;
  for (std::size_t k = 0; k < kSiteKindNames.size(); ++k)
    if (by_kind[k] > 0) kinds += (kinds.empty() ? "" : ", ") + std::to_string(by_kind[k]) + " " + kSiteKindNames[k];
  std::size_t cuts = 0;
  for (const auto& r : spec.roads) cuts += r.cut ? 1 : 0;
  return "ok: " + spec.id + ": " + count(spec.zones.size(), "zone", "zones") + ", " +
         count(spec.settlements.size(), "settlement", "settlements") + ", " +
         count(spec.sites.size(), "site", "sites") + (kinds.empty() ? "" : " (" + kinds + ")") + ", " +
         count(spec.road_nodes.size(), "road node", "road nodes") + ", " + count(spec.roads.size(), "road", "roads") +
         " (" + std::to_string(cuts) + " cut), " + count(people_of(spec), "person", "people");
}

// Returns `kExitFailure` if the file cannot be read, or after printing every scenario error with
// the path in front of it. Prints the summary and returns 0 only when no error was found.
int validate(const std::string& path, std::ostream& out, std::ostream& err) {
  // The reader stops at its first fault: past it there is no scenario to check.
  const auto spec = read_scenario_file(path);
  if (!spec) {
    err << spec.error() << '\n';
    return kExitFailure;
  }
  const std::vector<std::string> errors = scenario_errors(*spec);
  for (const std::string& e : errors) err << path << ": " << e << '\n';
  if (!errors.empty()) return kExitFailure;
  out << summary_line(*spec) << '\n';
  return 0;
}

}  // namespace

Command add_validate_command(CLI::App& velka) {
  auto* app = velka.add_subcommand(
      "validate", "Check a scenario file: \"ok\" and what it holds, or every error found (exit status 1)");
  auto path = std::make_shared<std::string>();
  app->add_option("file", *path, "Scenario file (JSON)")->required();
  // The path lives in a `shared_ptr` so that the parser writes into the same string the run
  // closure later reads, after `add_validate_command` has returned.
  return {app, [path] { return validate(*path, std::cout, std::cerr); }};
}

}  // namespace velka::cli
