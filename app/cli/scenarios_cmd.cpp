/*
 * Registers `velka scenarios`, which prints the built-in scenario list with its default parameters
 * as indented JSON and exits with status 0.
 */
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/command.hpp"
#include "spec/spec.hpp"

namespace velka::cli {

Command add_scenarios_command(CLI::App& velka) {
  auto* app = velka.add_subcommand("scenarios", "List the built-in scenarios with their default parameters (JSON)");
  return {app, [] {
            std::cout << list_scenarios().dump(2) << '\n';
            return 0;
          }};
}

}  // namespace velka::cli
