// velka: the simulator's command line.
#include <vector>

#include "cli/command.hpp"
#include "cli/run_cmd.hpp"

int main(int argc, char** argv) {
  CLI::App velka{"Velka simulator: information flow after a disaster, with and without the Velka protocol"};
  velka.name("velka");
  velka.set_version_flag("--version", VELKA_VERSION);
  // At most one subcommand is allowed; with none, `main` falls through to the desktop app.
  velka.require_subcommand(0, 1);

  const std::vector<velka::cli::Command> commands = {
      velka::cli::add_scenarios_command(velka),
      velka::cli::add_serve_command(velka),
      velka::cli::add_sweep_command(velka),
      velka::cli::add_run_command(velka),
      velka::cli::add_validate_command(velka),
  };

  try {
    velka.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // `exit` prints the help, the version or the error. Status 0, as from --help or --version, is
    // passed on, and any other status becomes `kExitUsage`.
    const int status = velka.exit(e);
    return status == 0 ? 0 : velka::cli::kExitUsage;
  }
  // Runs the one subcommand that was parsed and returns its exit status.
  for (const auto& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return velka::cli::run_desktop();
}
