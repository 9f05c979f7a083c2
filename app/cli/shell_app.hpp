#pragma once
#include <thread>

#include "shell/commands.hpp"
#include "shell/runner.hpp"

namespace velka::cli {

/// The shell with no run, speed 60 and not running, and its runner thread.
struct ShellApp {
  shell::Shell shell;
  std::jthread runner = shell::start_runner(shell.runner);
};

/// Serves the page on 127.0.0.1:`port` (0: any free port) until the process ends.
int serve(int port);

}  // namespace velka::cli
