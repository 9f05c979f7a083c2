#pragma once
#include <functional>

#include <CLI/CLI.hpp>

namespace velka::cli {

/// A subcommand of `velka`: its parsed options live in the closure of `run`,
/// which returns the process's exit status.
struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

/// Exit status for a command line that cannot be understood.
inline constexpr int kExitUsage = 2;
/// Exit status for a scenario or world that cannot be loaded or built.
inline constexpr int kExitFailure = 1;

Command add_scenarios_command(CLI::App& velka);
Command add_serve_command(CLI::App& velka);
Command add_sweep_command(CLI::App& velka);
Command add_validate_command(CLI::App& velka);

/// `velka` alone: the desktop window, or the served page when no window can be opened.
int run_desktop();

}  // namespace velka::cli
