/*
 * Runs a sweep from start to end. The request is checked first, then expanded into one job per
 * point and replicate seed, and the jobs run one per task in a TBB arena, each storing its result
 * in its own slot. The results are then collected in job order and grouped into points with their
 * statistics. Jobs are laid out point by point, each point's seeds side by side, and
 * `sweep_points` relies on that layout. An optional atomic flag cancels a sweep, and each run
 * checks it before starting and before every step.
 */
#include "sweep/sweep.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "engine/tick.hpp"
#include "metrics/metrics.hpp"
#include "sim/sim.hpp"
#include "spec/param_bounds.hpp"
#include "util/number_text.hpp"

namespace velka {
namespace {

// `SweepPoint` is also an `IndicatorStats`: the assignment fills that base part, and the runs are
// moved in afterwards.
SweepPoint summarise(std::vector<Summary> runs) {
  SweepPoint point;
  static_cast<IndicatorStats&>(point) = indicator_stats(runs);
  point.runs = std::move(runs);
  return point;
}

}  // namespace

Result<Summary> run_sweep_job(const ScenarioSpec& spec, const SimParams& params, const std::optional<double>& hours,
                              const std::atomic<bool>* stop, const StepFn& on_step) {
  // A null `stop` means the sweep cannot be cancelled.
  const auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  if (stopped()) return fail(kSweepCancelled);
  auto built = Sim::create(spec, params);
  if (!built) return fail(std::move(built.error()));
  Sim& sim = *built;
  float end = sim.end_t;
  // `hours` is turned into the simulation's time unit by × 60 and capped at the scenario's end.
  // For example, 2 hours gives 120; 0 hours takes no step and summarises the starting state.
  if (hours) end = static_cast<float>(std::min(*hours * 60.0, static_cast<double>(sim.end_t)));
  while (sim.t < end) {
    // A whole run can take minutes: a cancel must not wait for its end.
    if (stopped()) return fail(kSweepCancelled);
    step(sim);
    if (on_step) on_step(sim.t, end);
  }
  return summary(sim);
}

std::size_t sweep_point_count(const SweepRequest& request) {
  return request.design ? request.design->points.size() : request.adoptions.size();
}

std::vector<SweepJob> sweep_jobs(const SimParams& params, const SweepRequest& request) {
  std::vector<SweepJob> jobs;
  // One job per point and seed, so the total is known in advance.
  jobs.reserve(sweep_point_count(request) * request.seeds);
  if (request.design) {
    for (std::size_t point = 0; point < request.design->points.size(); ++point) {
      const SimParams at = design_params(params, *request.design, point);
      for (std::uint32_t k = 0; k < request.seeds; ++k) {
        SimParams p = at;
        // As with levels: run k of every point shares its seed.
        p.seed = params.seed * 1000 + k;
        // A design job takes its adoption from the parameters once the point has been applied.
        jobs.push_back({point, k, p.adoption, p});
      }
    }
    return jobs;
  }
  for (std::size_t level = 0; level < request.adoptions.size(); ++level) {
    const double v = request.adoptions[level];
    for (std::uint32_t k = 0; k < request.seeds; ++k)
      jobs.push_back({level, k, v, sweep_params(params, request.target, v, k)});
  }
  return jobs;
}

// `runs` must be in job order, holding exactly `seeds` runs for each point.
std::vector<SweepPoint> sweep_points(const SweepRequest& request, std::vector<Summary> runs) {
  const std::size_t seeds = request.seeds;
  std::vector<SweepPoint> points;
  const std::size_t count = sweep_point_count(request);
  points.reserve(count);
  for (std::size_t level = 0; level < count; ++level) {
    // With 3 seeds, point 2 takes runs 6, 7 and 8.
    const auto first = runs.begin() + static_cast<std::ptrdiff_t>(level * seeds);
    std::vector<Summary> level_runs(std::make_move_iterator(first),
                                    std::make_move_iterator(first + static_cast<std::ptrdiff_t>(seeds)));
    SweepPoint point = summarise(std::move(level_runs));
    if (request.design) {
      const SweepDesign& d = *request.design;
      point.point.emplace();
      for (std::size_t f = 0; f < d.keys.size(); ++f) point.point->emplace_back(d.keys[f], d.points[level][f]);
      // A design point reports the adoption found in its first run's summary.
      if (!point.runs.empty()) point.adoption = point.runs.front().adoption;
    } else {
      point.adoption = request.adoptions[level];
    }
    points.push_back(std::move(point));
  }
  return points;
}

SimParams sweep_params(const SimParams& params, SweepTarget target, double v, std::uint32_t k) {
  SimParams p = params;
  // Run k of every level shares its seed, so the levels differ by adoption only.
  p.seed = params.seed * 1000 + k;
  switch (target) {
    case SweepTarget::all:
      // For `all`, every adoption field takes the level `v`, as the chained assignments show.
      p.adoption = p.adoption_students = p.staff_adoption = v;
      break;
    case SweepTarget::residents:
      p.adoption = p.staff_adoption = v;
      break;
    case SweepTarget::students:
      p.adoption_students = v;
      break;
    case SweepTarget::carnav:
      p.carnav_adoption = v;
      break;
  }
  return p;
}

// Each level is bounded with the parameters of its first run, k = 0.
Result<void> check_sweep_levels(const SimParams& params, const SweepRequest& request) {
  for (const double v : request.adoptions)
    if (auto ok = check_param_bounds(sweep_params(params, request.target, v, 0)); !ok)
      return fail("adoption level " + number_text(v) + ": " + ok.error());
  return {};
}

Result<void> check_sweep_request(const SimParams& params, const SweepRequest& request) {
  for (double a : request.adoptions)
    if (!std::isfinite(a)) return fail("adoption levels must be finite numbers");
  if (request.hours && !(std::isfinite(*request.hours) && *request.hours >= 0))
    return fail("`hours` must be a finite number of at least 0, or null");
  if (request.design) return check_design(params, *request.design);
  return check_sweep_levels(params, request);
  return {};
}

Result<std::vector<SweepPoint>> run_sweep(const ScenarioSpec& spec, const SimParams& params,
                                          const SweepRequest& request, const ProgressFn& progress, int threads,
                                          const std::atomic<bool>* stop) {
  // Every point is checked before the first run: a bad one would otherwise
  // fail hours into the sweep.
  if (auto ok = check_sweep_request(params, request); !ok) return fail(ok.error());
  const std::vector<SweepJob> jobs = sweep_jobs(params, request);
  const std::size_t total = jobs.size();
  // Each slot starts as a failure and is overwritten by its own job only, so tasks never share a
  // slot.
  std::vector<Result<Summary>> results(total, fail(""));
  std::atomic<std::uint64_t> done{0};
  // Counted once a job's result is stored and its progress call has returned:
  // reading the final count orders both before the results are collected.
  std::atomic<std::uint64_t> settled{0};

  auto run_job = [&](std::size_t job) {
    results[job] = run_sweep_job(spec, jobs[job].params, request.hours, stop);
    // `done` numbers finished runs for progress, and it also counts cancelled ones.
    const std::uint64_t now = done.fetch_add(1, std::memory_order_acq_rel) + 1;
    // A cancelled run is no progress: the page would count it as a finished one.
    const bool cancelled = !results[job] && results[job].error() == kSweepCancelled;
    if (progress && !cancelled) progress({now, total});
    settled.fetch_add(1, std::memory_order_release);
  };

  // A thread count of zero or below lets TBB choose.
  tbb::task_arena arena(threads > 0 ? threads : tbb::task_arena::automatic);
  arena.execute([&] {
    // One job per task: runs differ a lot in length, so stealing single jobs balances best.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, total, 1),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t job = r.begin(); job != r.end(); ++job) run_job(job);
                      },
                      tbb::simple_partitioner());
  });
  // This acquire pairs with the release after each job, so every stored result is visible before
  // it is read.
  if (settled.load(std::memory_order_acquire) != total) return fail("the sweep lost runs");
  // A cancel seen after the runs end fails the whole sweep, even if every run finished.
  if (stop && stop->load(std::memory_order_acquire)) return fail(kSweepCancelled);

  std::vector<Summary> runs;
  runs.reserve(total);
  for (Result<Summary>& r : results) {
    // The first failed run, in job order, fails the whole sweep with its own error.
    if (!r) return fail(std::move(r.error()));
    runs.push_back(std::move(*r));
  }
  return sweep_points(request, std::move(runs));
}

}  // namespace velka
