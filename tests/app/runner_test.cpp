// The runner lets commands in between the steps of a long advance and of the
// live run. Each case acts at a known step through the runner's hook: the hook
// starts a command on a second thread and returns only once that command waits
// for the lock, so what the command sees is fixed, whatever the timing.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <thread>

#include "frame/frame.hpp"
#include "shell/commands.hpp"
#include "shell/runner.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka::test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

Sim small_world() {
  auto spec = scenario("shelter");
  EXPECT_TRUE(spec) << spec.error();
  auto sim = Sim::create(*spec, default_params(*spec));
  EXPECT_TRUE(sim) << sim.error();
  return std::move(*sim);
}

json params_json() {
  auto spec = scenario("shelter");
  return json::parse(params_to_json(default_params(*spec)).dump());
}

float clock_of(const shell::Reply& reply) {
  if (const auto* bytes = std::get_if<shell::Bytes>(&reply)) {
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i) bits = (bits << 8) | (*bytes)[i];
    return std::bit_cast<float>(bits);
  }
  return std::get<ordered_json>(reply)["t"].get<float>();
}

// After the first step, runs `name` on another thread and waits until it is
// queued for the lock; its reply and the clock of that first step are kept.
struct CommandAtFirstStep {
  shell::Shell& shell;
  std::string name;
  json args;
  std::future<Result<shell::Reply>> reply;
  float first_step_t = -1;

  void install() {
    shell.runner->after_step = [this] {
      if (reply.valid()) return;
      first_step_t = shell.runner->runner.sim->t;
      reply = std::async(std::launch::async, [this] { return shell::call_command(shell, name, args); });
      // A command that fails before it asks for the lock ends the wait too.
      while (shell.runner->waiting.load() == 0 && reply.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        std::this_thread::yield();
    };
  }
};

struct Case {
  const char* name;
  std::string command;
  json args;
  bool live;  // the runner thread's wake rather than `advance`
  // Checked after the stepping ends: the command's reply, the clock of the
  // first step, and the runner.
  std::function<void(const shell::Reply&, float, shell::Runner&)> check;
};

TEST(Runner, CommandsGetInBetweenSteps) {
  const float advance_by = 120;
  auto sees_first_step = [](const shell::Reply& reply, float t1, shell::Runner&) { EXPECT_EQ(clock_of(reply), t1); };
  const std::vector<Case> cases = {
      {"a frame during an advance", "frame", json::object(), false,
       [&](const shell::Reply& reply, float t1, shell::Runner& r) {
         EXPECT_EQ(clock_of(reply), t1);
         EXPECT_GE(r.sim->t, advance_by);  // the advance went on to its end
       }},
      {"a status during an advance", "status", {{"eventsFrom", 0u}, {"seriesFrom", 0u}}, false, sees_first_step},
      {"a frame during the live run", "frame", json::object(), true, sees_first_step},
      {"a status during the live run", "status", {{"eventsFrom", 0u}, {"seriesFrom", 0u}}, true, sees_first_step},
      {"a pause ends the live run's wake", "set_running", {{"running", false}}, true,
       [](const shell::Reply&, float t1, shell::Runner& r) { EXPECT_EQ(r.sim->t, t1); }},
      {"a new speed ends the live run's wake", "set_speed", {{"speed", 0}}, true,
       [](const shell::Reply&, float t1, shell::Runner& r) { EXPECT_EQ(r.sim->t, t1); }},
      {"a new run ends an advance of the old one", "create_sim", {{"id", "shelter"}, {"params", params_json()}}, false,
       [](const shell::Reply&, float, shell::Runner& r) { EXPECT_EQ(r.sim->t, 0.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell::Shell shell;
    shell::Runner& r = shell.runner->runner;
    replace_run(r, small_world());
    CommandAtFirstStep at{shell, c.command, c.args, {}, -1};
    at.install();
    {
      std::unique_lock lock(shell.runner->mutex);
      if (c.live) {
        r.running = true;
        r.speed = std::numeric_limits<double>::infinity();
        shell::RunnerClock clock;
        shell::runner_wake(*shell.runner, lock, clock, 0.015);
      } else {
        shell::advance_run(*shell.runner, lock, advance_by);
      }
    }
    ASSERT_TRUE(at.reply.valid());
    const Result<shell::Reply> reply = at.reply.get();
    ASSERT_TRUE(reply) << reply.error();
    std::lock_guard lock(shell.runner->mutex);
    c.check(*reply, at.first_step_t, r);
  }
}

// Polls between two steps get the frame computed once; every change of the run
// gives a new one, equal to the frame built from the world alone.
TEST(Runner, FrameIsComputedOncePerChange) {
  shell::Runner r;
  replace_run(r, small_world());
  struct Change {
    const char* name;
    std::function<void(shell::Runner&)> apply;
  };
  const std::vector<Change> changes = {
      {"a new run", [](shell::Runner&) {}},
      {"a step", [](shell::Runner& run) { step_run(run); }},
      {"a focus", [](shell::Runner& run) { focus_run(run, Focus::of_kind(MsgKind::official)); }},
      {"many steps", [](shell::Runner& run) { for (int i = 0; i < 30; ++i) step_run(run); }},
      {"another run", [](shell::Runner& run) { replace_run(run, small_world()); }},
  };
  std::shared_ptr<const std::vector<std::uint8_t>> before;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    c.apply(r);
    const auto first = shell::current_frame(r);
    EXPECT_NE(first, before);
    EXPECT_EQ(shell::current_frame(r), first);  // asked again: the same bytes, not built anew
    EXPECT_EQ(*first, frame(*r.sim));
    before = first;
  }
}

}  // namespace
}  // namespace velka::test
