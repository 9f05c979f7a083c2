// Reading the scenario texts: the catalogue parses them afresh on every lookup.
#include <benchmark/benchmark.h>

#include "spec/builtin_data.hpp"
#include "spec/catalogue.hpp"
#include "spec/households.hpp"

namespace velka {
namespace {

// Parses the whole built-in text once per iteration.
void BM_ParseScenario(benchmark::State& state, const char* file) {
  const std::string_view text = builtin_text(file);
  for (auto _ : state) {
    auto spec = parse_scenario(text);
    if (!spec) state.SkipWithError(spec.error().c_str());
    benchmark::DoNotOptimize(spec);
  }
  // For example, 20 iterations over a 1 MB text report 20 MB processed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_ParseScenario, noto, "noto.json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseScenario, shelter, "shelter.json")->Unit(benchmark::kMillisecond);

void BM_ReadNotoHouseholds(benchmark::State& state) {
  // The settlements come from the catalogue's noto scenario, which is parsed once, outside the
  // timed loop.
  const auto spec = scenario("noto");
  if (!spec) {
    state.SkipWithError(spec.error().c_str());
    return;
  }
  const std::string_view text = builtin_text("noto_households.csv");
  // DoNotOptimize keeps each parsed result from being optimised away.
  for (auto _ : state) benchmark::DoNotOptimize(read_households(text, spec->settlements));
}
BENCHMARK(BM_ReadNotoHouseholds)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velka
