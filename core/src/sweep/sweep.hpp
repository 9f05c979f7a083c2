#pragma once
// Parameter sweeps: the whole scenario run to its end many times, in parallel,
// for several adoption levels, or the points of a design, and several seeds,
// summarised per level or point.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "metrics/summary.hpp"
#include "spec/params.hpp"
#include "spec/scenario.hpp"
#include "sweep/design.hpp"
#include "sweep/stats.hpp"
#include "util/result.hpp"

namespace velka {

/// Which parameters take the level value.
enum class SweepTarget : std::uint8_t { all, residents, students, carnav };
inline constexpr std::array<const char*, 4> kSweepTargetNames = {"all", "residents", "students", "carnav"};

/// Either adoption levels (with their target) or a design says what varies.
struct SweepRequest {
  std::vector<double> adoptions;  ///< the levels, in order; unused with a design
  std::uint32_t seeds = 1;        ///< runs per level or point
  SweepTarget target = SweepTarget::all;
  std::optional<double> hours;    ///< how far to run each world; none = the scenario's duration
  std::optional<SweepDesign> design;
};

/// How many levels or points a request runs, each `seeds` times.
std::size_t sweep_point_count(const SweepRequest& request);

/// One level's or point's outcome, with its statistics over the runs.
struct SweepPoint : IndicatorStats {
  double adoption = 0;  ///< the level; for a design point, the runs' `adoption` parameter
  /// A design point's varied parameters and their values, in the design's key order.
  std::optional<std::vector<std::pair<std::string, double>>> point;
  std::vector<Summary> runs;  ///< one per seed, in seed order
};

/// Runs finished so far out of all runs of a sweep.
struct Progress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

/// Called after every finished run, from the thread that ran it, so `done`
/// values may arrive out of order.
using ProgressFn = std::function<void(Progress)>;

/// The failure of a sweep stopped through its stop flag.
inline constexpr const char* kSweepCancelled = "the sweep was cancelled";

/// Runs every (level, seed) job on a work-stealing pool of at most `threads`
/// workers (0: one per core) and returns the points in level order. Fails with
/// the text of the first job (in job order) whose world cannot be built. Once
/// `stop` (may be null) is set, no run starts and running ones end at their next
/// step; the sweep then fails with `kSweepCancelled`.
Result<std::vector<SweepPoint>> run_sweep(const ScenarioSpec& spec, const SimParams& params,
                                          const SweepRequest& request, const ProgressFn& progress,
                                          int threads = 0, const std::atomic<bool>* stop = nullptr);

/// Fails when a level would put a parameter of its runs outside its bound,
/// with "adoption level {v}: " and the bound's text.
Result<void> check_sweep_levels(const SimParams& params, const SweepRequest& request);

/// The parameters of run `k` at level `v`.
SimParams sweep_params(const SimParams& params, SweepTarget target, double v, std::uint32_t k);

/// One run of a sweep: run `k` of level (or design point) `level`.
struct SweepJob {
  std::size_t level = 0;  ///< index into the request's adoptions or design points
  std::uint32_t k = 0;    ///< seed index within the level
  double adoption = 0;    ///< the level value; for a design point, the run's `adoption` parameter
  SimParams params;       ///< the run's own parameters, seed and level or point already set
};

/// The jobs of a sweep in job order: level by level (or point by point), seed
/// index ascending within a level. Whoever runs them, wherever, the points come
/// out the same.
std::vector<SweepJob> sweep_jobs(const SimParams& params, const SweepRequest& request);

/// Told after every step of one run: its clock and where it ends, in minutes.
using StepFn = std::function<void(float t, float end)>;

/// Builds a world from `spec` and `params`, steps it while its clock is before
/// `hours` (capped at the scenario's end; none: the end) and summarises it.
/// Fails with `kSweepCancelled` when `stop` (may be null) is set meanwhile.
Result<Summary> run_sweep_job(const ScenarioSpec& spec, const SimParams& params, const std::optional<double>& hours,
                              const std::atomic<bool>* stop = nullptr, const StepFn& on_step = {});

/// The points of a sweep from the summaries of all its runs in job order.
/// Each indicator is averaged over the runs where it is defined.
std::vector<SweepPoint> sweep_points(const SweepRequest& request, std::vector<Summary> runs);

/// Checks a request before any run: finite levels and hours, and a design whose
/// every point keeps the parameters' bounds.
Result<void> check_sweep_request(const SimParams& params, const SweepRequest& request);

/// Reads a request; `seeds` is required, and either `design` or both
/// `adoptions` and `target`; `hours` may be absent or null. A design is
/// {"kind": "factorial" or "lhs", "keys": [...], "points": [[...], ...]}, flags'
/// values written true or false.
Result<SweepRequest> sweep_request_from_json(const nlohmann::json& j);

/// The request as JSON, the design only when there is one.
void to_json(nlohmann::ordered_json& j, const SweepRequest& r);

void to_json(nlohmann::ordered_json& j, const SweepPoint& p);
void to_json(nlohmann::ordered_json& j, const Progress& p);

}  // namespace velka
