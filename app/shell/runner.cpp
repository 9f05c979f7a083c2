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

void after_step(SharedRunner& shared) {
  if (shared.after_step) shared.after_step();
}

}  // namespace

std::optional<Sim> replace_run(Runner& r, Sim sim) {
  std::optional<Sim> old = std::exchange(r.sim, std::move(sim));
  ++r.run;
  ++r.version;
  r.frame = FrameCache{};
  return old;
}

void step_run(Runner& r) {
  step(*r.sim);
  ++r.version;
}

void focus_run(Runner& r, std::optional<Focus> focus) {
  set_focus(*r.sim, focus);
  ++r.version;
}

std::shared_ptr<const std::vector<std::uint8_t>> current_frame(Runner& r) {
  FrameCache& c = r.frame;
  if (!c.bytes || c.version != r.version) {
    c.bytes = std::make_shared<const std::vector<std::uint8_t>>(frame(*r.sim, c.memo));
    c.version = r.version;
  }
  return c.bytes;
}

std::unique_lock<std::mutex> lock_for_command(SharedRunner& shared) {
  shared.waiting.fetch_add(1);
  std::unique_lock lock(shared.mutex);
  {
    // Under the gate's mutex, so that a stepper about to wait cannot miss the news.
    std::lock_guard gate(shared.gate_mutex);
    shared.waiting.fetch_sub(1);
  }
  shared.gate.notify_all();
  return lock;
}

void let_commands_in(SharedRunner& shared, std::unique_lock<std::mutex>& lock) {
  if (shared.waiting.load() == 0) return;
  // A plain unlock and lock would usually win the mutex straight back: wait
  // until every waiting command holds it or has had it.
  lock.unlock();
  {
    std::unique_lock gate(shared.gate_mutex);
    shared.gate.wait(gate, [&] { return shared.waiting.load() == 0; });
  }
  lock.lock();
}

void advance_run(SharedRunner& shared, std::unique_lock<std::mutex>& lock, float minutes) {
  Runner& r = shared.runner;
  if (!r.sim) return;
  const std::uint64_t run = r.run;
  const float target = minutes + r.sim->t;
  while (r.run == run && r.sim->t < target && !finished(*r.sim)) {
    step_run(r);
    after_step(shared);
    let_commands_in(shared, lock);
  }
}

void runner_wake(SharedRunner& shared, std::unique_lock<std::mutex>& lock, RunnerClock& clock, double elapsed_s) {
  Runner& r = shared.runner;
  if (!r.sim) return;
  if (!r.running || finished(*r.sim)) {
    clock.budget = 0;
    if (finished(*r.sim)) r.running = false;
    return;
  }
  const auto step_start = Clock::now();
  const std::uint64_t run = r.run;
  const double speed = r.speed;
  // A command let in between two steps may have replaced the run, paused it or
  // changed its speed: the rest of the wake belongs to the old order.
  auto unchanged = [&] { return r.run == run && r.running && r.speed == speed; };
  auto may_step = [&] { return unchanged() && !finished(*r.sim) && Clock::now() - step_start < kStepSlice; };
  auto one_step = [&] {
    step_run(r);
    after_step(shared);
    let_commands_in(shared, lock);
  };
  if (std::isfinite(speed)) {
    clock.budget = std::min(clock.budget + elapsed_s * speed, kMaxBankedSeconds * speed);
    while (may_step() && clock.budget >= static_cast<double>(r.sim->dt)) {
      clock.budget -= r.sim->dt;
      one_step();
    }
  } else {
    while (may_step()) one_step();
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
    std::unique_lock lock(shared->mutex);
    runner_wake(*shared, lock, clock, elapsed);
  }
}

std::jthread start_runner(std::shared_ptr<SharedRunner> shared) {
  return std::jthread([shared = std::move(shared)](std::stop_token stop) { runner_loop(shared, stop); });
}

}  // namespace velka::shell
