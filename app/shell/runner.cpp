#include "shell/runner.hpp"

#include <chrono>
#include <cmath>

#include "engine/tick.hpp"

namespace velka::shell {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWakeEvery = std::chrono::nanoseconds(15'000'000);
// Stepping stops after this long per wake, so polls never wait much longer.
constexpr auto kStepSlice = std::chrono::nanoseconds(40'000'000);
// At most this much real time is banked, so a stalled process does not race to catch up.
constexpr double kMaxBankedSeconds = 0.5;

bool finished(const Sim& sim) { return sim.t >= sim.end_t; }

}  // namespace

void runner_wake(Runner& r, RunnerClock& clock, double elapsed_s) {
  if (!r.sim) return;
  Sim& sim = *r.sim;
  if (!r.running || finished(sim)) {
    clock.budget = 0;
    if (finished(sim)) r.running = false;
    return;
  }
  const auto step_start = Clock::now();
  auto within_slice = [&] { return Clock::now() - step_start < kStepSlice; };
  if (std::isfinite(r.speed)) {
    clock.budget = std::min(clock.budget + elapsed_s * r.speed, kMaxBankedSeconds * r.speed);
    while (clock.budget >= static_cast<double>(sim.dt) && !finished(sim) && within_slice()) {
      clock.budget -= sim.dt;
      step(sim);
    }
  } else {
    while (!finished(sim) && within_slice()) step(sim);
  }
}

void runner_loop(std::shared_ptr<SharedRunner> shared, std::stop_token stop) {
  RunnerClock clock;
  auto last = Clock::now();
  while (!stop.stop_requested()) {
    std::this_thread::sleep_for(kWakeEvery);
    const auto now = Clock::now();
    const double elapsed = std::max(0.0, std::chrono::duration<double>(now - last).count());
    last = now;
    std::lock_guard lock(shared->mutex);
    runner_wake(shared->runner, clock, elapsed);
  }
}

std::jthread start_runner(std::shared_ptr<SharedRunner> shared) {
  return std::jthread([shared = std::move(shared)](std::stop_token stop) { runner_loop(shared, stop); });
}

}  // namespace velka::shell
