// Construction of the largest built-in world, at full population.
#include <benchmark/benchmark.h>

#include "sim/sim.hpp"
#include "spec/builtin_data.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

// The world is rebuilt from scratch in each iteration.
void BM_BuildNoto(benchmark::State& state) {
  const std::string_view text = builtin_text("noto.json");
  // An empty built-in text becomes an error, so the benchmark is skipped instead of parsing
  // nothing.
  Result<ScenarioSpec> spec = text.empty() ? fail("empty") : parse_scenario(text);
  if (!spec) {
    state.SkipWithError("noto.json is not in place yet");
    return;
  }
  SimParams params = default_params(*spec);
  // Always full population, whatever the scenario's default scale.
  params.population_scale = 1.0;
  std::size_t people = 0;
  for (auto _ : state) {
    Result<Sim> sim = Sim::create(*spec, params);
    if (!sim) {
      state.SkipWithError(sim.error().c_str());
      return;
    }
    people = sim->agents.size();
    benchmark::DoNotOptimize(sim->agents.data());
  }
  state.counters["people"] = static_cast<double>(people);
}
// Measures the CPU time of the whole process, but reports wall time.
BENCHMARK(BM_BuildNoto)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace velka
