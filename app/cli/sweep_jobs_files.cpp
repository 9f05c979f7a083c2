// The files of a sweep split into jobs: the manifest, one result per job, and
// the runs as CSV.
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "cli/scenario_file.hpp"
#include "cli/sweep_jobs.hpp"
#include "metrics/json.hpp"
#include "spec/decode.hpp"
#include "spec/json_value.hpp"
#include "spec/param_bounds.hpp"
#include "util/number_text.hpp"

#ifndef VELKA_COMMIT
// An empty commit means the build recorded none: program_commit then returns nullopt, and
// manifests and results store null.
#define VELKA_COMMIT ""
#endif

namespace velka::cli {
namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// Gives " (commit X)" for a known commit and an empty string otherwise, so messages about builds
// mention a commit only when there is one.
std::string describe(const std::optional<std::string>& commit) {
  return commit ? " (commit " + *commit + ")" : "";
}

// A summary's f32 fields were written as the shortest decimal that reads back to
// the f32; the nearest f32 to that decimal's double can, in rare cases, be a
// neighbour, so the f32 chosen is the one that writes the same text again.
float f32_of(double d) {
  // Tries f first, then the next f32 below it, then the next above it, and returns the first whose
  // json_f32 form parses back to exactly d. If none of the three does, it falls back to the plain
  // cast.
  const float f = static_cast<float>(d);
  for (float c : {f, std::nextafter(f, -std::numeric_limits<float>::infinity()),
                  std::nextafter(f, std::numeric_limits<float>::infinity())}) {
    const ordered_json back = json_f32(c);
    // A json_f32 result that is not a number never matches.
    if (back.is_number() && back.get<double>() == d) return c;
  }
  return f;
}

// d starts as NaN so that no stale value is converted when req cannot fill it. Such a failure is
// reported through the Fields' error, and summary_from_tree then refuses the whole summary.
void req_f32(Fields& fields, std::string_view key, float& out) {
  double d = std::numeric_limits<double>::quiet_NaN();
  fields.req(key, d);
  out = f32_of(d);
}

// A missing key is reported by asking req for it; the dummy double is never read. The nested
// Fields shares err, so an error inside the latency also fails the summary. median_h and p90_h are
// read as optional doubles and converted only when present.
void read_latency(Fields& fields, std::string_view key, Latency& out, DecodeError& err) {
  const JsonValue* v = fields.find(key);
  if (!v) {
    double missing = 0;
    fields.req(key, missing);  // reports the missing key
    return;
  }
  Fields l(*v, "struct Latency", err);
  l.req("count", out.count);
  l.req("reached", out.reached);
  std::optional<double> median, p90;
  l.req("median_h", median);
  l.req("p90_h", p90);
  if (median) out.median_h = f32_of(*median);
  if (p90) out.p90_h = f32_of(*p90);
}

// Expects an array of two-element [label, count] arrays and stops at the first item of any other
// shape. Entries pushed before it remain, but err has failed, so the summary is refused.
void read_events(Fields& fields, std::vector<std::pair<std::string, std::uint32_t>>& out, DecodeError& err) {
  const JsonValue* v = fields.find("events_by_kind");
  if (!v) {
    double missing = 0;
    fields.req("events_by_kind", missing);
    return;
  }
  // A value that is not an array is rejected as a whole; no entries are read from it.
  if (v->kind != JsonValue::Kind::array) return invalid_type(*v, "a sequence", err);
  for (const JsonValue& item : v->items) {
    if (item.kind != JsonValue::Kind::array || item.items.size() != 2)
      return invalid_type(item, "a [label, count] pair", err);
    std::pair<std::string, std::uint32_t> entry;
    decode(item.items[0], entry.first, err);
    decode(item.items[1], entry.second, err);
    out.push_back(std::move(entry));
  }
}

// Each field is requested in turn, with all errors gathered in one DecodeError, and a Summary is
// returned only if none failed. The f32 fields pass through f32_of, so they equal the values that
// were written.
Result<Summary> summary_from_tree(const JsonValue& tree) {
  DecodeError err;
  Fields f(tree, "struct Summary", err);
  Summary s;
  f.req("adoption", s.adoption);
  f.req("seed", s.seed);
  f.req("population", s.population);
  f.req("app_users", s.app_users);
  f.req("trapped", s.trapped);
  f.req("trapped_dead", s.trapped_dead);
  f.req("rescued_by_team", s.rescued_by_team);
  f.req("rescued_by_neighbors", s.rescued_by_neighbors);
  f.req("found_by_search", s.found_by_search);
  read_latency(f, "trapped_to_hq", s.trapped_to_hq, err);
  read_latency(f, "needs_to_ops", s.needs_to_ops, err);
  read_latency(f, "road_cut_to_ops", s.road_cut_to_ops, err);
  read_latency(f, "isolated_to_ops", s.isolated_to_ops, err);
  req_f32(f, "anpi_24h", s.anpi_24h);
  req_f32(f, "anpi_72h", s.anpi_72h);
  req_f32(f, "anpi_7d", s.anpi_7d);
  req_f32(f, "anpi_end", s.anpi_end);
  req_f32(f, "anpi_hq_24h", s.anpi_hq_24h);
  req_f32(f, "anpi_hq_72h", s.anpi_hq_72h);
  req_f32(f, "anpi_hq_end", s.anpi_hq_end);
  req_f32(f, "warned_at_arrival", s.warned_at_arrival);
  f.req("tsunami_exposed", s.tsunami_exposed);
  f.req("tsunami_exposed_unwarned", s.tsunami_exposed_unwarned);
  f.req("shortage_shelter_hours", s.shortage_shelter_hours);
  f.req("concentration_events", s.concentration_events);
  f.req("fake_dispatches", s.fake_dispatches);
  f.req("unknown_cut_hits", s.unknown_cut_hits);
  f.req("wasted_vehicle_hours", s.wasted_vehicle_hours);
  f.req("isolated_unknown_events", s.isolated_unknown_events);
  f.req("shelters_unknown_events", s.shelters_unknown_events);
  f.req("mesh_exchanges", s.mesh_exchanges);
  f.req("mesh_missed", s.mesh_missed);
  f.req("mesh_truncated", s.mesh_truncated);
  f.req("nav_exchanges", s.nav_exchanges);
  f.req("nav_uploads", s.nav_uploads);
  f.req("gateway_uploads", s.gateway_uploads);
  f.req("sd_dropped", s.sd_dropped);
  read_events(f, s.events_by_kind, err);
  if (err.failed()) return fail(err.message());
  return s;
}

// The manifest's fields other than the version; `where` names the file in errors.
Result<SweepManifest> manifest_from_json(const nlohmann::json& j, const std::string& where) {
  SweepManifest m;
  // version is known to be a string here, because read_manifest checked it before calling.
  m.version = j["version"].get<std::string>();
  // A commit that is absent or not a string, such as null, leaves m.commit empty.
  if (j.contains("commit") && j["commit"].is_string()) m.commit = j["commit"].get<std::string>();
  if (!j.contains("scenario") || !j["scenario"].is_string()) return fail(where + ": `scenario` must be a scenario id");
  m.scenario = j["scenario"].get<std::string>();
  if (!j.contains("params")) return fail(where + ": missing field `params`");
  auto params = params_from_json(j["params"]);
  if (!params) return fail(where + ": params: " + params.error());
  m.params = *params;
  if (!j.contains("request")) return fail(where + ": missing field `request`");
  auto request = sweep_request_from_json(j["request"]);
  if (!request) return fail(where + ": request: " + request.error());
  m.request = *request;
  // Checked before the jobs are made: an edited count could ask for billions of them.
  const std::uint64_t count = static_cast<std::uint64_t>(sweep_point_count(m.request)) * m.request.seeds;
  if (count > kMaxSweepJobs)
    return fail(where + ": request: a sweep may hold at most " + std::to_string(kMaxSweepJobs) +
                " jobs (" + (m.request.design ? "points" : "levels") + " × seeds), not " + std::to_string(count));
  // Bounds and request checks run before sweep_jobs, so jobs are only ever made from accepted
  // values.
  if (auto bounded = check_param_bounds(m.params); !bounded) return fail(where + ": params: " + bounded.error());
  if (auto ok = check_sweep_request(m.params, m.request); !ok) return fail(where + ": request: " + ok.error());
  // The jobs are always recomputed from params and request, never taken from the file; the file's
  // list is only compared with them.
  m.jobs = sweep_jobs(m.params, m.request);

  // The recorded jobs are what people and other tools read; they must say what
  // this program will run, or results would be filed under the wrong job.
  if (!j.contains("jobs") || !j["jobs"].is_array()) return fail(where + ": missing field `jobs`");
  const nlohmann::json& jobs = j["jobs"];
  if (jobs.size() != m.jobs.size())
    return fail(where + ": it lists " + std::to_string(jobs.size()) + " jobs, but its request makes " +
                std::to_string(m.jobs.size()) + " (was the file edited?)");
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const nlohmann::json& e = jobs[i];
    const SweepJob& job = m.jobs[i];
    // For a design, the entry's `point` must equal the job's level as JSON. Otherwise `level` must
    // be a number equal to job.adoption exactly, which holds because manifest_text wrote it with
    // json_f64.
    const bool placed = m.request.design
                            ? e.is_object() && e.value("point", nlohmann::json()) == nlohmann::json(job.level)
                            : e.is_object() && e.contains("level") && e["level"].is_number() &&
                                  e["level"].get<double>() == job.adoption;
    // The index must equal the entry's position, the seed must be an unsigned number equal to the
    // job's seed, and the params must be present; they are then decoded and compared in full.
    bool same = placed && e.value("index", nlohmann::json()) == nlohmann::json(i) &&
                e.contains("seed") && e["seed"].is_number_unsigned() &&
                e["seed"].get<std::uint64_t>() == job.params.seed && e.contains("params");
    if (same) {
      auto p = params_from_json(e["params"]);
      same = p && *p == job.params;
    }
    if (!same)
      return fail(where + ": job " + std::to_string(i) +
                  " does not match the sweep's parameters and request (was the file edited?)");
  }
  return m;
}

}  // namespace

std::string program_version() { return VELKA_VERSION; }

std::optional<std::string> program_commit() {
  const std::string commit = VELKA_COMMIT;
  if (commit.empty()) return std::nullopt;
  return commit;
}

// Records this build's version and commit, so that read_manifest later refuses to run or merge the
// sweep with a different build.
SweepManifest plan_manifest(std::string scenario, const SimParams& params, const SweepRequest& request) {
  return {program_version(), program_commit(), std::move(scenario), params, request, sweep_jobs(params, request)};
}

// ordered_json keeps keys in insertion order, so the same manifest always gives the same text;
// plan relies on this when it compares with an existing manifest.
std::string manifest_text(const SweepManifest& m) {
  ordered_json j = ordered_json::object();
  j["version"] = m.version;
  j["commit"] = m.commit ? ordered_json(*m.commit) : ordered_json(nullptr);
  j["scenario"] = m.scenario;
  j["params"] = params_to_json(m.params);
  j["request"] = m.request;
  ordered_json jobs = ordered_json::array();
  for (std::size_t i = 0; i < m.jobs.size(); ++i) {
    const SweepJob& job = m.jobs[i];
    ordered_json e = ordered_json::object();
    e["index"] = i;
    // Design sweeps record a point and level sweeps record a level, which mirrors the `placed`
    // check in manifest_from_json.
    if (m.request.design) e["point"] = job.level;
    else e["level"] = json_f64(job.adoption);
    e["seed"] = job.params.seed;
    e["params"] = params_to_json(job.params);
    jobs.push_back(std::move(e));
  }
  j["jobs"] = std::move(jobs);
  return j.dump(2) + '\n';
}

fs::path manifest_path(const fs::path& dir) { return dir / "manifest.json"; }

// For example, index 7 gives DIR/runs/7.json.
fs::path result_path(const fs::path& dir, std::size_t index) {
  return dir / "runs" / (std::to_string(index) + ".json");
}

Result<SweepManifest> read_manifest(const fs::path& dir) {
  const fs::path path = manifest_path(dir);
  const std::string where = path.string();
  const auto text = read_text_file(where);
  if (!text) return fail("no sweep in " + dir.string() + ": " + text.error() + " (plan one with `velka sweep plan`)");
  // parse_json runs first only for its error message. The document is then parsed again by
  // nlohmann without exceptions, and a failed parse there yields a discarded value, which the
  // is_object check rejects.
  if (auto tree = parse_json(*text); !tree) return fail(where + " is not valid JSON: " + tree.error());
  const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (!j.is_object() || !j.contains("version") || !j["version"].is_string())
    return fail(where + " is not a sweep manifest (it has no program version)");

  const std::string version = j["version"].get<std::string>();
  std::optional<std::string> commit;
  if (j.contains("commit") && j["commit"].is_string()) commit = j["commit"].get<std::string>();
  // Another build may simulate differently: its runs would not merge with ours.
  const auto ours = program_commit();
  // The version must match exactly. Commits are compared only when both sides know one, so a
  // manifest or build without a commit accepts any commit of the same version.
  if (version != program_version() || (commit && ours && *commit != *ours))
    return fail(where + " was planned by velka " + version + describe(commit) + ", but this is velka " +
                program_version() + describe(ours) +
                ": run the sweep with the program that planned it, or plan it again");
  return manifest_from_json(j, where);
}

// The identity of one run, written into its result and rebuilt from the manifest when the result
// is read back. at() throws on an index past the jobs.
ordered_json result_job(const SweepManifest& m, std::size_t index) {
  const SweepJob& job = m.jobs.at(index);
  ordered_json j = ordered_json::object();
  j["index"] = index;
  j["version"] = m.version;
  j["commit"] = m.commit ? ordered_json(*m.commit) : ordered_json(nullptr);
  j["scenario"] = m.scenario;
  j["hours"] = m.request.hours ? json_f64(*m.request.hours) : ordered_json(nullptr);
  // The target's name is looked up by its enum value.
  j["target"] = kSweepTargetNames[static_cast<std::size_t>(m.request.target)];
  j["level"] = json_f64(job.adoption);
  j["seed"] = job.params.seed;
  j["params"] = params_to_json(job.params);
  return j;
}

std::string result_text(const SweepManifest& m, std::size_t index, const Summary& s) {
  ordered_json j = ordered_json::object();
  j["job"] = result_job(m, index);
  ordered_json summary;
  to_json(summary, s);
  j["summary"] = std::move(summary);
  return j.dump(2) + '\n';
}

// Reads runs/INDEX.json, checks that its `job` matches what result_job builds for this manifest
// and index, then decodes its `summary`. Every failure names the file.
Result<Summary> read_result(const fs::path& dir, const SweepManifest& m, std::size_t index) {
  const fs::path path = result_path(dir, index);
  const std::string where = path.string();
  const auto text = read_text_file(where);
  if (!text) return fail(text.error());
  auto tree = parse_json(*text);
  if (!tree) return fail("corrupt result " + where + ": " + tree.error());
  // The text is parsed twice: once into the JsonValue tree used to decode the summary, and once as
  // an nlohmann document used to compare the job.
  const auto j = parse_json_document(*text);
  if (!j) return fail("corrupt result " + where + ": " + j.error());
  if (!j->is_object() || !j->contains("job") || !j->contains("summary"))
    return fail("corrupt result " + where + ": it is not a job's result (it lacks `job` or `summary`)");

  // The result says which run it answers; every part of that must be this job's,
  // or runs of another sweep, level, length or build would be averaged in.
  const nlohmann::json want = nlohmann::json::parse(result_job(m, index).dump());
  const nlohmann::json& got = (*j)["job"];
  // Only want's keys are checked, so extra keys in got are ignored. params is compared name by
  // name, so the message names the first differing parameter, as in `params.seed`. A params in got
  // that is not an object falls to the whole-value comparison and fails.
  for (const auto& [key, value] : want.items()) {
    std::string field = key;
    std::string have = got.is_object() && got.contains(key) ? got[key].dump() : "nothing";
    std::string wanted = value.dump();
    if (key == "params" && got.is_object() && got.contains(key) && got[key].is_object()) {
      for (const auto& [name, v] : value.items()) {
        const nlohmann::json& g = got[key];
        if (g.contains(name) && g[name] == v) continue;
        field = "params." + name;
        have = g.contains(name) ? g[name].dump() : "nothing";
        wanted = v.dump();
        break;
      }
      // field still equal to key means every parameter matched.
      if (field == key) continue;
    } else if (got.is_object() && got.contains(key) && got[key] == value) {
      continue;
    }
    return fail(where + " holds a run with `" + field + "` " + have + ", but job " + std::to_string(index) +
                " of the manifest has " + wanted + ": it belongs to another sweep; delete it and run the job again");
  }

  DecodeError err;
  Fields f(*tree, "struct SweepResult", err);
  // The `summary` key was seen in the same text above, so the find here has something to return.
  auto s = summary_from_tree(*f.find("summary"));
  if (!s) return fail("corrupt result " + where + ": " + s.error());
  return s;
}

}  // namespace velka::cli
