#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "frame/frame.hpp"
#include "sim/sim.hpp"

namespace velka::shell {

/// The last frame of the run, kept until the run changes, so that polls between
/// two steps cost a copy, and the memo that makes the next one cheap.
struct FrameCache {
  FrameMemo memo;
  std::uint64_t version = 0;  ///< the `Runner::version` the bytes show
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

/// The interactive run and how it is to be advanced. One per process.
struct Runner {
  std::optional<Sim> sim;
  double speed = 60.0;   ///< simulated minutes per real second; +infinity: as fast as steps allow
  bool running = false;  ///< the runner thread advances `sim` only while set
  std::uint64_t run = 0;      ///< counts the runs created: a new one ends what was stepping the old
  std::uint64_t version = 0;  ///< counts every change of `sim`: new run, step, focus
  FrameCache frame;
};

/// Replaces the run (the old one is handed back, to be dropped outside the lock).
std::optional<Sim> replace_run(Runner& r, Sim sim);
/// One step of the run, noted as a change.
void step_run(Runner& r);
/// Sets the run's focus, noted as a change.
void focus_run(Runner& r, std::optional<Focus> focus);
/// The frame of the run as it is now: computed once per change of the run.
std::shared_ptr<const std::vector<std::uint8_t>> current_frame(Runner& r);

/// The `Runner` behind the one mutex that the commands and the runner thread share.
/// Whoever steps the run lets waiting commands have the lock between two steps.
struct SharedRunner {
  std::mutex mutex;
  Runner runner;
  std::atomic<int> waiting{0};  ///< commands waiting for `mutex`
  std::mutex gate_mutex;        ///< guards the hand-over on `gate`
  std::condition_variable gate;
  /// Called after each step made by a command or the runner thread, with the
  /// lock held. Unset in the program; tests use it to act at a known step.
  std::function<void()> after_step;
};

/// Takes the lock for a command. While it waits, whoever steps the run lets it
/// in at the end of the current step instead of going on.
std::unique_lock<std::mutex> lock_for_command(SharedRunner& shared);

/// Between two steps, with the lock held: if commands wait, lets them have the
/// lock first. The run may have changed when this returns.
void let_commands_in(SharedRunner& shared, std::unique_lock<std::mutex>& lock);

/// Steps a run until its clock reaches `target` minutes or its end, letting
/// commands in between steps; stops early if the run is replaced meanwhile.
void advance_run(SharedRunner& shared, std::unique_lock<std::mutex>& lock, float minutes);

/// What the runner thread keeps between wakes.
struct RunnerClock {
  double budget = 0;  ///< simulated minutes earned and not yet stepped
};

/// One wake of the runner thread, with the lock held: banks `elapsed_s` of real
/// time and steps while the budget covers the step, for at most 40 ms. Commands
/// waiting meanwhile are let in between steps; a change of run, speed or
/// running ends the wake.
void runner_wake(SharedRunner& shared, std::unique_lock<std::mutex>& lock, RunnerClock& clock, double elapsed_s);

/// The runner thread's body: wakes every 15 ms until `stop` is requested.
void runner_loop(std::shared_ptr<SharedRunner> shared, std::stop_token stop);

/// Starts the runner thread; the returned thread stops when destroyed.
std::jthread start_runner(std::shared_ptr<SharedRunner> shared);

}  // namespace velka::shell
