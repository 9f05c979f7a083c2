#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/runner.hpp"
#include "shell/sweep_cancels.hpp"
#include "util/result.hpp"

namespace velka::shell {

using Bytes = std::vector<std::uint8_t>;

/// A command's result: JSON, or raw bytes for `frame`.
using Reply = std::variant<nlohmann::ordered_json, Bytes>;

/// Sends an event with a JSON payload to every page that listens.
using EmitFn = std::function<void(std::string_view event, const nlohmann::ordered_json& payload)>;

/// What the commands work on: the one runner and the way out for events.
struct Shell {
  std::shared_ptr<SharedRunner> runner = std::make_shared<SharedRunner>();
  EmitFn emit;
  int sweep_threads = 0;  ///< worker threads of a sweep's pool; 0: one per core
  std::shared_ptr<SweepCancels> cancels = std::make_shared<SweepCancels>();
};

/// The largest sweep accepted: levels × seeds runs.
inline constexpr std::uint64_t kMaxSweepRuns = 1000;
/// The largest population scale accepted: a larger world does not fit in memory.
inline constexpr double kMaxPopulationScale = 4.0;

/// True for the names of the ten commands.
bool is_command(std::string_view name);

/// Runs a command with its argument object. Serves both transports; an unknown
/// name fails like a bad argument would (check `is_command` first to tell).
Result<Reply> call_command(Shell& shell, std::string_view name, const nlohmann::json& args);

}  // namespace velka::shell
