/*
 * Opens the page in a desktop window over a bridge on a free loopback port, or only serves it when
 * no window is available.
 */
#include <iostream>

#include "bridge/server.hpp"
#include "cli/command.hpp"
#include "cli/shell_app.hpp"
#include "window/window.hpp"

namespace velka::cli {

int run_desktop() {
  if (!window::window_available()) {
    std::cerr << "velka: no window can be opened here; serving the page instead\n";
    return serve(0);
  }
  ShellApp app;
  bridge::Bridge bridge(app.shell);
  auto bound = bridge.start(0);
  if (!bound) {
    std::cerr << "velka: " << bound.error() << '\n';
    return kExitFailure;
  }
  const int status = window::run_window(bridge.page_url());
  // Stopped after the window returns, ending event streams and joining the server thread.
  bridge.stop();
  if (status != 0) {
    std::cerr << "velka: error while running the app\n";
    return kExitFailure;
  }
  return 0;
}

}  // namespace velka::cli
