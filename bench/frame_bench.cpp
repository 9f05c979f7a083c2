// The two views the page polls on the largest built-in world: the packed frame of
// the dots and the status as JSON, in time and bytes. A few hours in, so that
// people have moved, learnt messages and gathered at shelters.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "engine/tick.hpp"
#include "frame/frame.hpp"
#include "sim/sim.hpp"
#include "spec/builtin_data.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

constexpr float kHoursIn = 3.0f;

/// The noto world at full population some hours into the disaster, built once
/// for every benchmark of this file; null with the reason when it cannot be.
Sim* noto_live(std::string& why) {
  static std::optional<Sim> sim;
  static std::string failure;
  static const bool built = [] {
    const std::string_view text = builtin_text("noto.json");
    Result<ScenarioSpec> spec = text.empty() ? fail("noto.json is not in place yet") : parse_scenario(text);
    if (!spec) return failure = spec.error(), false;
    SimParams params = default_params(*spec);
    params.population_scale = 1.0;
    Result<Sim> made = Sim::create(*spec, params);
    if (!made) return failure = made.error(), false;
    sim.emplace(std::move(*made));
    while (sim->t < 60.0f * kHoursIn) step(*sim);
    return true;
  }();
  why = failure;
  return built ? &*sim : nullptr;
}

#define NOTO_OR_SKIP(name)                   \
  std::string why;                           \
  Sim* name = noto_live(why);                \
  if (!name) {                               \
    state.SkipWithError(why.c_str());        \
    return;                                  \
  }

// The frame as built from the world alone, every person looked at.
void BM_FrameNoto(benchmark::State& state) {
  NOTO_OR_SKIP(sim);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> out = frame(*sim);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["people"] = static_cast<double>(sim->agents.size());
}
BENCHMARK(BM_FrameNoto)->Unit(benchmark::kMillisecond);

// The frame of a new tick as the live run serves it: the memo of the previous
// frame spares a look into the known sets of people who learnt nothing new.
void BM_FrameNextTickNoto(benchmark::State& state) {
  NOTO_OR_SKIP(sim);
  FrameMemo memo;
  frame(*sim, memo);
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    step(*sim);
    state.ResumeTiming();
    std::vector<std::uint8_t> out = frame(*sim, memo);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FrameNextTickNoto)->Unit(benchmark::kMillisecond)->Iterations(20);

// A second poll within the same tick: the frame kept from the first, copied.
void BM_FrameSameTickNoto(benchmark::State& state) {
  NOTO_OR_SKIP(sim);
  FrameMemo memo;
  const auto kept = std::make_shared<const std::vector<std::uint8_t>>(frame(*sim, memo));
  for (auto _ : state) {
    std::vector<std::uint8_t> out = *kept;
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(kept->size());
}
BENCHMARK(BM_FrameSameTickNoto)->Unit(benchmark::kMillisecond);

// The status view as the page polls it (only what it has not seen yet): the part
// that reads the world.
void BM_StatusViewNoto(benchmark::State& state) {
  NOTO_OR_SKIP(sim);
  for (auto _ : state) {
    Status st = status(*sim, sim->events.size(), sim->series.size());
    benchmark::DoNotOptimize(st.sites.data());
  }
}
BENCHMARK(BM_StatusViewNoto)->Unit(benchmark::kMillisecond);

// The same status written as the JSON text the page receives: no world needed.
void BM_StatusJsonNoto(benchmark::State& state) {
  NOTO_OR_SKIP(sim);
  const Status st = status(*sim, sim->events.size(), sim->series.size());
  std::size_t bytes = 0;
  for (auto _ : state) {
    nlohmann::ordered_json j;
    to_json(j, st);
    const std::string text = j.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StatusJsonNoto)->Unit(benchmark::kMillisecond);

// A first poll of the page, with every event and sample since the start.
void BM_StatusFirstPollNoto(benchmark::State& state) {
  NOTO_OR_SKIP(sim);
  std::size_t bytes = 0;
  for (auto _ : state) {
    nlohmann::ordered_json j;
    to_json(j, status(*sim, 0, 0));
    const std::string text = j.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StatusFirstPollNoto)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velka
