/*
 * Registers `velka serve`. It builds a shell with its runner thread, binds the bridge to the port,
 * prints the page's address, and then blocks until the bridge stops.
 */
#include <iostream>

#include "bridge/server.hpp"
#include "cli/command.hpp"
#include "cli/numbers.hpp"
#include "cli/shell_app.hpp"

namespace velka::cli {

int serve(int port) {
  ShellApp app;
  bridge::Bridge bridge(app.shell);
  auto bound = bridge.start(port);
  if (!bound) {
    std::cerr << "velka: " << bound.error() << '\n';
    return kExitFailure;
  }
  // `std::endl` flushes, so a process reading stdout gets the address at once.
  std::cout << bridge.page_url() << std::endl;
  bridge.wait();
  return 0;
}

Command add_serve_command(CLI::App& velka) {
  auto* app = velka.add_subcommand("serve", "Serve the simulator's page on 127.0.0.1 and print its address");
  // The port is shared with the callback, which reads it after parsing; it defaults to 0, meaning
  // any free port.
  auto port = std::make_shared<int>(0);
  app->add_option("--port", *port, "Port to listen on (default: any free port)")
      ->transform(whole_number())
      ->check(CLI::Range(0, 65535));
  return {app, [port] { return serve(*port); }};
}

}  // namespace velka::cli
