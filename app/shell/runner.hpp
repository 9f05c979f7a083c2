#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "sim/sim.hpp"

namespace velka::shell {

/// The interactive run and how it is to be advanced. One per process.
struct Runner {
  std::optional<Sim> sim;
  double speed = 60.0;   ///< simulated minutes per real second; +infinity: as fast as steps allow
  bool running = false;  ///< the runner thread advances `sim` only while set
};

/// The `Runner` behind the one mutex that the commands and the runner thread share.
struct SharedRunner {
  std::mutex mutex;
  Runner runner;
};

/// What the runner thread keeps between wakes.
struct RunnerClock {
  double budget = 0;  ///< simulated minutes earned and not yet stepped
};

/// One wake of the runner thread, with the lock held: banks `elapsed_s` of real
/// time and steps while the budget covers the step, for at most 40 ms.
void runner_wake(Runner& r, RunnerClock& clock, double elapsed_s);

/// The runner thread's body: wakes every 15 ms until `stop` is requested.
void runner_loop(std::shared_ptr<SharedRunner> shared, std::stop_token stop);

/// Starts the runner thread; the returned thread stops when destroyed.
std::jthread start_runner(std::shared_ptr<SharedRunner> shared);

}  // namespace velka::shell
