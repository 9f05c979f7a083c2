/*
 * Serves named commands whose arguments come as one JSON object. `call_command` checks that
 * object, wraps it in `Args` and hands it to the handler for the name; each handler reads typed
 * arguments, and every fault names both the argument and the command. Handlers for the interactive
 * run take the shared runner's lock through `lock_for_command`, change `Runner` fields, and do the
 * heavier work outside the lock: building a sim, writing out status, copying frame bytes and
 * dropping the old run. A sweep runs on its own worker, reporting progress through the shell's
 * `emit` and using a stop flag registered under a key that `cancel_sweep` can use from another
 * call. Replies are JSON, or raw bytes for `frame`.
 */
#include "shell/commands.hpp"

#include <array>
#include <cmath>
#include <future>
#include <limits>
#include <string>

#include "engine/tick.hpp"
#include "frame/frame.hpp"
#include "spec/spec.hpp"
#include "sweep/sweep.hpp"

namespace velka::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// These must be exactly the names that `call_command` dispatches on, because `is_command` checks
// against this list.
constexpr std::array<std::string_view, 10> kCommands = {
    "list_scenarios", "create_sim", "set_running", "set_speed", "advance",
    "status",         "frame",      "set_focus",   "sweep",     "cancel_sweep"};

/// Reads the arguments of one command; every fault names the argument and the command.
class Args {
 public:
  Args(std::string_view command, const json& args) : command_(command), args_(args) {}

  std::string invalid(std::string_view arg, std::string_view why) const {
    return "invalid args `" + std::string(arg) + "` for command `" + std::string(command_) + "`: " + std::string(why);
  }

  // The returned pointer points into `args_`, so it is valid only while the caller's JSON lives.
  Result<const json*> get(std::string_view key) const {
    const auto it = args_.find(key);
    if (it == args_.end()) return fail(invalid(key, "missing field `" + std::string(key) + "`"));
    return &*it;
  }

  Result<std::string> string(std::string_view key) const {
    auto v = get(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_string()) return fail(invalid(key, "invalid type: expected a string"));
    return (*v)->get<std::string>();
  }

  /// A string that may be left out (or null): empty then.
  Result<std::string> optional_string(std::string_view key) const {
    const auto it = args_.find(key);
    // An absent key and a null value both read as the empty string, so a sweep started without a
    // key and a `cancel_sweep` without one share the key "".
    if (it == args_.end() || it->is_null()) return std::string();
    if (!it->is_string()) return fail(invalid(key, "invalid type: expected a string"));
    return it->get<std::string>();
  }

  Result<bool> boolean(std::string_view key) const {
    auto v = get(key);
    if (!v) return fail(v.error());
    if (!(*v)->is_boolean()) return fail(invalid(key, "invalid type: expected a boolean"));
    return (*v)->get<bool>();
  }

  /// A number; null reads as `if_null` when given, else is a fault.
  Result<double> number(std::string_view key, std::optional<double> if_null = std::nullopt) const {
    auto v = get(key);
    if (!v) return fail(v.error());
    if ((*v)->is_null() && if_null) return *if_null;
    if (!(*v)->is_number()) return fail(invalid(key, "invalid type: expected a number"));
    const double d = (*v)->get<double>();
    if (!std::isfinite(d)) return fail(invalid(key, "not a finite number"));
    return d;
  }

  Result<std::uint64_t> count(std::string_view key) const {
    auto v = get(key);
    if (!v) return fail(v.error());
    // Negative integers and floats fail here, including whole-valued ones such as 3.0.
    if (!(*v)->is_number_unsigned()) return fail(invalid(key, "invalid type: expected a non-negative integer"));
    return (*v)->get<std::uint64_t>();
  }

  Result<SimParams> params(std::string_view key) const {
    auto v = get(key);
    if (!v) return fail(v.error());
    // Parameters pass three checks in order: no non-finite number anywhere, then conversion to
    // `SimParams`, then the bounds check.
    if (auto bad = non_finite(**v, key)) return fail(invalid(key, "`" + *bad + "` is not a finite number"));
    auto p = params_from_json(**v);
    if (!p) return fail(invalid(key, p.error()));
    if (auto bounded = check_param_bounds(*p); !bounded) return fail(invalid(key, bounded.error()));
    return p;
  }

 private:
  // A number that overflowed while parsing would otherwise travel on as infinity.
  static std::optional<std::string> non_finite(const json& v, std::string_view path) {
    // Recursion passes down the key of each object member, and for array items the path it was
    // given, so the message names the nearest key above the bad number.
    if (v.is_number_float() && !std::isfinite(v.get<double>())) return std::string(path);
    if (v.is_object())
      for (const auto& [k, item] : v.items())
        if (auto bad = non_finite(item, k)) return bad;
    if (v.is_array())
      for (const auto& item : v)
        if (auto bad = non_finite(item, path)) return bad;
    return std::nullopt;
  }

  // Both are borrowed from `call_command`'s caller, so an `Args` must not outlive the JSON it
  // reads.
  std::string_view command_;
  const json& args_;
};

// Converts through the type's own `to_json` into an `ordered_json`, so the reply keeps keys in the
// order they were added.
template <class T>
ordered_json to_ordered(const T& v) {
  ordered_json j;
  to_json(j, v);
  return j;
}

// Every argument and the new sim are checked or built before the lock is taken, so any failure
// leaves the current run as it was.
Result<Reply> create_sim(Shell& shell, const Args& args) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto params = args.params("params");
  if (!params) return fail(params.error());
  auto spec = scenario(*id);
  if (!spec) return fail(spec.error());
  // Built outside the lock, so the old run keeps being served meanwhile.
  auto built = Sim::create(*spec, *params);
  if (!built) return fail(built.error());
  ordered_json info = to_ordered(static_info(*built));
  std::optional<Sim> old;
  {
    auto lock = lock_for_command(*shell.runner);
    Runner& r = shell.runner->runner;
    // Replacing the run increments `run`, which ends any advance or runner wake still stepping the
    // old one. `running` is cleared, so the new run starts paused.
    old = replace_run(r, std::move(*built));
    r.running = false;
  }
  return Reply{std::move(info)};  // `old` is dropped here, after the lock is released
}

Result<Reply> advance(Shell& shell, const Args& args) {
  auto minutes = args.number("minutes");
  if (!minutes) return fail(minutes.error());
  // Polls are let in between the steps: an advance of many hours does not
  // freeze the page meanwhile.
  auto lock = lock_for_command(*shell.runner);
  // The target is the run's clock plus `minutes`, so zero or negative minutes make no step. The
  // cast matches the float sim clock.
  advance_run(*shell.runner, lock, static_cast<float>(*minutes));
  return Reply{ordered_json(nullptr)};
}

Result<Reply> status_cmd(Shell& shell, const Args& args) {
  auto events_from = args.count("eventsFrom");
  if (!events_from) return fail(events_from.error());
  auto series_from = args.count("seriesFrom");
  if (!series_from) return fail(series_from.error());
  std::optional<Status> st;
  {
    auto lock = lock_for_command(*shell.runner);
    // With no sim, the reply is null. The two counts are passed to `status` as given.
    if (const auto& sim = shell.runner->runner.sim) st = status(*sim, *events_from, *series_from);
  }
  // Written out after the lock is released: the view holds all it needs.
  if (!st) return Reply{ordered_json(nullptr)};
  return Reply{to_ordered(*st)};
}

Result<Reply> frame_cmd(Shell& shell) {
  std::shared_ptr<const Bytes> bytes;
  {
    auto lock = lock_for_command(*shell.runner);
    Runner& r = shell.runner->runner;
    // `current_frame` recomputes only when the run's version has changed since the cached bytes;
    // otherwise it hands back the shared cache.
    if (r.sim) bytes = current_frame(r);
  }
  // Copied after the lock is released: the cached frame is never changed, only replaced.
  return Reply{bytes ? *bytes : Bytes{}};
}

Result<Reply> set_focus_cmd(Shell& shell, const Args& args) {
  auto v = args.get("focus");
  if (!v) return fail(v.error());
  auto focus = focus_from_json(**v);
  if (!focus) return fail(args.invalid("focus", focus.error()));
  auto lock = lock_for_command(*shell.runner);
  // Without a sim, the focus is dropped after parsing, and the reply is null all the same.
  if (shell.runner->runner.sim) focus_run(shell.runner->runner, *focus);
  return Reply{ordered_json(nullptr)};
}

Result<SweepRequest> sweep_request(const Args& args, const SimParams& params) {
  auto v = args.get("request");
  if (!v) return fail(v.error());
  auto request = sweep_request_from_json(**v);
  if (!request) return fail(args.invalid("request", request.error()));
  // Computed in 64 bits as points (or levels) times seeds, against `kMaxSweepRuns` of 1000: 100
  // levels with 11 seeds make 1100 runs and are refused.
  const std::uint64_t runs = static_cast<std::uint64_t>(sweep_point_count(*request)) * request->seeds;
  if (runs > kMaxSweepRuns)
    return fail(args.invalid("request", "a sweep may hold at most " + std::to_string(kMaxSweepRuns) + " runs (" +
                                            (request->design ? "points" : "levels") + " × seeds), not " +
                                            std::to_string(runs)));
  if (auto ok = check_sweep_request(params, *request); !ok) return fail(args.invalid("request", ok.error()));
  return request;
}

// Never takes the runner's lock: a sweep builds its own worlds.
Result<Reply> sweep_cmd(Shell& shell, const Args& args) {
  auto id = args.string("id");
  if (!id) return fail(id.error());
  auto params = args.params("params");
  if (!params) return fail(params.error());
  auto request = sweep_request(args, *params);
  if (!request) return fail(request.error());
  auto key = args.optional_string("key");
  if (!key) return fail(key.error());
  auto spec = scenario(*id);
  if (!spec) return fail(spec.error());

  EmitFn emit = shell.emit;
  const int threads = shell.sweep_threads;
  // The stop flag is registered under the key before the sweep starts and released after it ends,
  // whether it succeeded or failed.
  const SweepCancels::Flag stop = shell.cancels->start(*key);
  // `get` is called right away, so this call blocks until the sweep ends. That wait is what keeps
  // the locals captured by reference alive. Exceptions thrown inside become a failed `Result`
  // instead of escaping the worker.
  auto worker = std::async(std::launch::async, [&, emit, threads]() -> Result<std::vector<SweepPoint>> {
    try {
      return run_sweep(*spec, *params, *request, [&emit](Progress p) {
        // Progress is sent only when the shell has an `emit`.
        if (emit) emit("sweep-progress", to_ordered(p));
      }, threads, stop.get());
    } catch (const std::exception& e) {
      return fail(std::string("the sweep failed: ") + e.what());
    }
  });
  auto points = worker.get();
  shell.cancels->finish(stop);
  if (!points) return fail(points.error());
  ordered_json out = ordered_json::array();
  for (const SweepPoint& p : *points) out.push_back(to_ordered(p));
  return Reply{std::move(out)};
}

}  // namespace

bool is_command(std::string_view name) {
  for (std::string_view c : kCommands)
    if (c == name) return true;
  return false;
}

Result<Reply> call_command(Shell& shell, std::string_view name, const json& raw) {
  // The empty object is static, so the reference held by `Args` stays valid. A null `raw` reads as
  // that empty object, so commands that need no arguments accept null.
  static const json kNoArgs = json::object();
  if (!raw.is_null() && !raw.is_object())
    return fail("invalid args for command `" + std::string(name) + "`: expected an object of named arguments");
  const Args args(name, raw.is_null() ? kNoArgs : raw);

  if (name == "list_scenarios") return Reply{list_scenarios()};
  if (name == "create_sim") return create_sim(shell, args);
  if (name == "set_running") {
    auto running = args.boolean("running");
    if (!running) return fail(running.error());
    auto lock = lock_for_command(*shell.runner);
    // Only the flag changes; the runner thread reads it on its next wake, and a wake already under
    // way ends when it sees the change.
    shell.runner->runner.running = *running;
    return Reply{ordered_json(nullptr)};
  }
  if (name == "set_speed") {
    // A null speed means infinity, which the runner reads as stepping as fast as it can.
    auto speed = args.number("speed", std::numeric_limits<double>::infinity());
    if (!speed) return fail(speed.error());
    auto lock = lock_for_command(*shell.runner);
    shell.runner->runner.speed = *speed;
    return Reply{ordered_json(nullptr)};
  }
  if (name == "advance") return advance(shell, args);
  if (name == "status") return status_cmd(shell, args);
  if (name == "frame") return frame_cmd(shell);
  if (name == "set_focus") return set_focus_cmd(shell, args);
  if (name == "sweep") return sweep_cmd(shell, args);
  if (name == "cancel_sweep") {
    auto key = args.optional_string("key");
    if (!key) return fail(key.error());
    // The reply's "cancelled" field carries what `SweepCancels::cancel` returns for this key.
    return Reply{ordered_json{{"cancelled", shell.cancels->cancel(*key)}}};
  }
  // An unknown name fails the same way a bad argument does.
  return fail("unknown command `" + std::string(name) + "`");
}

}  // namespace velka::shell
