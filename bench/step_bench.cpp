// One tick of the largest built-in world: the infrastructure update alone, and the whole step.
#include <benchmark/benchmark.h>

#include <optional>

#include "engine/engine.hpp"
#include "sim/sim.hpp"
#include "spec/builtin_data.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

/// The noto world as built at full population, or the reason there is none.
Result<Sim> noto_world() {
  const std::string_view text = builtin_text("noto.json");
  if (text.empty()) return fail("noto.json is not in place yet");
  Result<ScenarioSpec> spec = parse_scenario(text);
  if (!spec) return fail(spec.error());
  SimParams params = default_params(*spec);
  params.population_scale = 1.0;
  return Sim::create(*spec, params);
}

// Zone power, about 1 800 towers, thousands of road edges and the emergency lines, at a clock
// where roads are reopening: the part of every tick that does not grow with the population.
void BM_UpdateInfraNoto(benchmark::State& state) {
  Result<Sim> sim = noto_world();
  if (!sim) {
    state.SkipWithError(sim.error().c_str());
    return;
  }
  sim->t = 60.0f * 120;
  for (auto _ : state) {
    update_infra(*sim);
    benchmark::DoNotOptimize(sim->towers.data());
  }
  state.counters["towers"] = static_cast<double>(sim->towers.size());
  state.counters["edges"] = static_cast<double>(sim->edges.size());
}
BENCHMARK(BM_UpdateInfraNoto)->Unit(benchmark::kMicrosecond);

// The whole tick over the first simulated hours (half-minute ticks): a fixed number of
// iterations, so every run measures the same stretch of the disaster.
void BM_StepNoto(benchmark::State& state) {
  Result<Sim> sim = noto_world();
  if (!sim) {
    state.SkipWithError(sim.error().c_str());
    return;
  }
  for (auto _ : state) step(*sim);
  state.counters["people"] = static_cast<double>(sim->agents.size());
  state.counters["sim_hours"] = sim->t / 60.0;
}
BENCHMARK(BM_StepNoto)->Unit(benchmark::kMillisecond)->Iterations(240);

}  // namespace
}  // namespace velka
