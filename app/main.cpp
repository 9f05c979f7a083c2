// velka: the simulator's command line.
#include <vector>

#include "cli/command.hpp"

int main(int argc, char** argv) {
  CLI::App velka{"Velka simulator: information flow after a disaster, with and without the Velka protocol"};
  velka.name("velka");
  velka.set_version_flag("--version", VELKA_VERSION);
  velka.require_subcommand(1);

  const std::vector<velka::cli::Command> commands = {
      velka::cli::add_scenarios_command(velka),
  };

  try {
    velka.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = velka.exit(e);
    return status == 0 ? 0 : velka::cli::kExitUsage;
  }
  for (const auto& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return velka::cli::kExitUsage;
}
