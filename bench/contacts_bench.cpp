// The per-tick passes over the whole population that carry information: the
// phones, the proximity grids and the contacts (talks and mesh), and the whole
// tick they sit in. Worlds are built once and warmed up for a few hours so that
// people have moved, phones have synchronised and knowledge differs.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "comms/comms.hpp"
#include "engine/engine.hpp"
#include "engine/tick.hpp"
#include "sim/sim.hpp"
#include "spec/catalogue.hpp"
#include "spec/params.hpp"

namespace velka {
namespace {

// One warmed-up world per scenario and warm-up length, kept for the process.
Sim* warmed(const std::string& id, float hours) {
  static std::map<std::string, std::unique_ptr<Sim>> worlds;
  const std::string key = id + "@" + std::to_string(hours);
  if (auto it = worlds.find(key); it != worlds.end()) return it->second.get();
  auto spec = scenario(id);
  if (!spec) return nullptr;
  auto sim = Sim::create(*spec, default_params(*spec));
  if (!sim) return nullptr;
  auto owned = std::make_unique<Sim>(std::move(*sim));
  while (owned->t < hours * 60.0f) step(*owned);
  return (worlds[key] = std::move(owned)).get();
}

template <class F>
void run(benchmark::State& state, const char* id, float hours, F&& body) {
  Sim* sim = warmed(id, hours);
  if (!sim) {
    state.SkipWithError("scenario could not be built");
    return;
  }
  for (auto _ : state) body(*sim);
  state.counters["people"] = static_cast<double>(sim->agents.size());
  state.counters["devices"] = static_cast<double>(sim->comms_scratch.grids.nodes().size());
}

void BM_GridRebuild(benchmark::State& state, const char* id) {
  run(state, id, 3, [](Sim& sim) {
    sim.comms_scratch.grids.rebuild(sim);
    benchmark::ClobberMemory();
  });
}
// The tick's one pass over everyone: head count, batteries and the grids.
void BM_Census(benchmark::State& state, const char* id) {
  run(state, id, 3, [](Sim& sim) {
    census_step(sim);
    benchmark::ClobberMemory();
  });
}
void BM_ContactsStep(benchmark::State& state, const char* id) {
  run(state, id, 3, [](Sim& sim) { contacts_step(sim); });
}
void BM_PhonesStep(benchmark::State& state, const char* id) {
  // The due phones are listed by the pass over everyone, so it runs first.
  run(state, id, 3, [](Sim& sim) {
    census_step(sim);
    phones_step(sim);
  });
}
void BM_Step(benchmark::State& state, const char* id) {
  run(state, id, 3, [](Sim& sim) { step(sim); });
}

BENCHMARK_CAPTURE(BM_GridRebuild, noto, "noto")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Census, noto, "noto")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ContactsStep, noto, "noto")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PhonesStep, noto, "noto")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Step, noto, "noto")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ContactsStep, shelter, "shelter")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Step, shelter, "shelter")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velka
