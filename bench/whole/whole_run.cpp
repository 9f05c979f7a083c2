// Whole runs of the built-in scenarios, one child process each so that every
// run's peak resident memory and CPU time are its own. Prints a table and
// writes the figures as JSON (default bench/results.json, key "whole_runs").
//
//   velka_whole [--out FILE] [--only NAME] [--hours H]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tick.hpp"
#include "sim/sim.hpp"
#include "spec/spec.hpp"

namespace velka {
namespace {

// name is the row label and the JSON key; population_scale replaces the default scale only when it
// is set.
struct WholeRun {
  const char* name;
  const char* scenario;
  std::optional<double> population_scale;
};

// noto appears twice, once at a quarter of its default population and once as is.
const std::vector<WholeRun> kRuns = {
    {"shelter", "shelter", std::nullopt},
    {"kawauchi", "kawauchi", std::nullopt},
    {"noto_quarter", "noto", 0.25},
    {"noto", "noto", std::nullopt},
};

// Hours at whose start the mean cost of one tick is taken, over the ticks of that hour.
constexpr double kProbeHours[] = {1.0, 30.0, 200.0};

// CPU time of the calling process, so in the child it counts only that run's work.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs in the child: builds and runs the scenario, returns its figures.
nlohmann::ordered_json run_one(const WholeRun& run, std::optional<double> hours) {
  auto spec = scenario(run.scenario);
  if (!spec) return {{"error", spec.error()}};
  SimParams params = default_params(*spec);
  if (run.population_scale) params.population_scale = *run.population_scale;
  const double c0 = cpu_seconds();
  auto sim = Sim::create(*spec, params);
  if (!sim) return {{"error", sim.error()}};
  const double c1 = cpu_seconds();
  // With --hours 2 the run stops at 120 minutes, or sooner at the scenario's end_t.
  const float end = hours ? std::min(static_cast<float>(*hours * 60.0), sim->end_t) : sim->end_t;
  std::uint64_t ticks = 0;
  // People times ticks, summed after each step, so it follows agents.size() as it changes.
  double agent_ticks = 0;
  nlohmann::ordered_json probes = nlohmann::ordered_json::object();
  for (const double h : kProbeHours) {
    const float from = static_cast<float>(h * 60.0);
    // The probe hours ascend, so the first one past the end stops all the rest.
    if (from >= end) break;
    // Reach the probe hour, then time the ticks of that hour.
    while (sim->t < from) {
      step(*sim);
      ++ticks;
      agent_ticks += static_cast<double>(sim->agents.size());
    }
    const double p0 = cpu_seconds();
    std::uint64_t n = 0;
    // The probe covers one simulated hour from its start, cut at end; for example, 120 ticks
    // costing 0.6 s of CPU give 5 ms per tick.
    while (sim->t < std::min(from + 60.0f, end)) {
      step(*sim);
      ++n;
      agent_ticks += static_cast<double>(sim->agents.size());
    }
    ticks += n;
    probes[std::to_string(static_cast<int>(h))] = n ? (cpu_seconds() - p0) * 1e3 / static_cast<double>(n) : 0.0;
  }
  while (sim->t < end) {
    step(*sim);
    ++ticks;
    agent_ticks += static_cast<double>(sim->agents.size());
  }
  const double c2 = cpu_seconds();
  return {{"people", sim->agents.size()},
          {"sim_hours", sim->t / 60.0},
          {"ticks", ticks},
          {"build_cpu_s", c1 - c0},
          {"run_cpu_s", c2 - c1},
          {"agent_ticks_per_s", c2 > c1 ? agent_ticks / (c2 - c1) : 0.0},
          {"tick_ms_at_hour", probes}};
}

// Forks, runs one scenario in the child and adds the child's CPU and peak memory.
nlohmann::ordered_json run_in_child(const WholeRun& run, std::optional<double> hours) {
  // The pipe carries the child's JSON text back to the parent.
  int fds[2];
  if (pipe(fds) != 0) return {{"error", "pipe failed"}};
  const pid_t pid = fork();
  if (pid < 0) return {{"error", "fork failed"}};
  if (pid == 0) {
    close(fds[0]);
    const std::string text = run_one(run, hours).dump();
    std::size_t off = 0;
    while (off < text.size()) {
      const ssize_t n = write(fds[1], text.data() + off, text.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    close(fds[1]);
    // _exit skips the exit handlers and stdio flushing copied from the parent.
    _exit(0);
  }
  // The parent must close its write end, or read would never see end of file.
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  rusage ru{};
  // wait4 fills ru with the child's usage only.
  wait4(pid, &status, 0, &ru);
  nlohmann::ordered_json out = nlohmann::ordered_json::parse(text, nullptr, false);
  // Text that does not parse, or a child killed by a signal, counts as an unfinished run.
  if (out.is_discarded() || !WIFEXITED(status)) return {{"error", "the run did not finish"}};
  // User plus system time of the whole child, including the build.
  out["total_cpu_s"] = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MB.
  out["peak_rss_mb"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  return out;
}

void print_row(const std::string& name, const nlohmann::ordered_json& r) {
  if (r.contains("error")) {
    std::printf("%-14s error: %s\n", name.c_str(), r["error"].get<std::string>().c_str());
    return;
  }
  std::string probes;
  for (auto& [h, ms] : r["tick_ms_at_hour"].items()) {
    char piece[48];
    std::snprintf(piece, sizeof piece, " h%s=%.2f", h.c_str(), ms.get<double>());
    probes += piece;
  }
  std::printf("%-14s %8zu %7.0f %8.3f %9.3f %10.3g %8.1f %s\n", name.c_str(), r["people"].get<std::size_t>(),
              r["sim_hours"].get<double>(), r["build_cpu_s"].get<double>(), r["run_cpu_s"].get<double>(),
              r["agent_ticks_per_s"].get<double>(), r["peak_rss_mb"].get<double>(), probes.c_str());
  std::fflush(stdout);
}

int main_impl(int argc, char** argv) {
  std::string out_path = "bench/results.json";
  std::string only;
  std::optional<double> hours;
  // Options are read in pairs, and a final option with no value is ignored; std::stod throws on a
  // non-numeric --hours.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--out") out_path = argv[i + 1];
    else if (key == "--only") only = argv[i + 1];
    else if (key == "--hours") hours = std::stod(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  std::printf("%-14s %8s %7s %8s %9s %10s %8s %s\n", "run", "people", "sim_h", "build_s", "run_cpu_s",
              "agent_t/s", "peak_MB", "tick ms at hour");
  nlohmann::ordered_json runs = nlohmann::ordered_json::object();
  for (const WholeRun& run : kRuns) {
    // --only matches a run name, such as noto_quarter, not a scenario.
    if (!only.empty() && only != run.name) continue;
    const nlohmann::ordered_json r = run_in_child(run, hours);
    print_row(run.name, r);
    runs[run.name] = r;
  }
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  // Other top-level keys in an existing file are kept; an unreadable file is replaced by an empty
  // object.
  if (std::ifstream in(out_path); in) {
    all = nlohmann::ordered_json::parse(in, nullptr, false);
    if (!all.is_object()) all = nlohmann::ordered_json::object();
  }
  // Only the runs just made replace their entries under whole_runs.
  for (auto& [k, v] : runs.items()) all["whole_runs"][k] = v;
  std::ofstream(out_path) << all.dump(2) << '\n';
  return 0;
}

}  // namespace
}  // namespace velka

int main(int argc, char** argv) { return velka::main_impl(argc, argv); }
