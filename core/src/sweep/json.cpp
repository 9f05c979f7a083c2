/*
 * Reads sweep requests and designs from JSON and writes requests, result points and progress back
 * out. Reading goes through the `Fields` helper of decode.hpp: each failed field is noted in one
 * `DecodeError`, and the request fails once at the end with its message. Flags travel as JSON
 * booleans both ways: `DesignValue` reads true and false as 1 and 0, and `design_value` writes a
 * flag key's value back as a boolean.
 */
#include "metrics/json.hpp"
#include "spec/decode.hpp"
#include "sweep/sweep.hpp"

namespace velka {

// Found by the generic readers of decode.hpp through the record's namespace.
void decode(const JsonValue& v, SweepTarget& out, DecodeError& err) { decode_enum(v, out, kSweepTargetNames, err); }
// The position of a name in `kDesignKindNames` is the enum's value.
void decode(const JsonValue& v, DesignKind& out, DecodeError& err) { decode_enum(v, out, kDesignKindNames, err); }
void decode(const JsonValue& v, SweepDesign& out, DecodeError& err);

namespace {

// A design value: a number, or a flag's true or false.
struct DesignValue {
  double v = 0;
};
// A boolean becomes 1 or 0; anything else must decode as a number.
void decode(const JsonValue& v, DesignValue& out, DecodeError& err) {
  if (v.kind == JsonValue::Kind::boolean) out.v = v.boolean ? 1 : 0;
  else decode(v, out.v, err);
}

}  // namespace

// Points are read as `DesignValue` so that flags may be written as booleans, then flattened to
// doubles. Their length against `keys` is not checked here; `check_design` does that.
void decode(const JsonValue& v, SweepDesign& out, DecodeError& err) {
  Fields fields(v, "struct SweepDesign", err);
  fields.req("kind", out.kind);
  fields.req("keys", out.keys);
  std::vector<std::vector<DesignValue>> points;
  fields.req("points", points);
  for (const auto& point : points) {
    std::vector<double>& values = out.points.emplace_back();
    for (const DesignValue& d : point) values.push_back(d.v);
  }
}

namespace {

nlohmann::ordered_json design_value(const std::string& key, double v) {
  return is_flag_key(key) ? nlohmann::ordered_json(v != 0) : json_f64(v);
}

nlohmann::ordered_json by_name(const std::map<std::string, double>& m) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  for (const auto& [name, value] : m) o[name] = json_f64(value);
  return o;
}

}  // namespace

// With a design, the adoption levels and their target are not read; without one, both are
// required.
Result<SweepRequest> sweep_request_from_json(const nlohmann::json& j) {
  const JsonValue tree = from_json(j);
  DecodeError err;
  Fields fields(tree, "struct SweepRequest", err);
  SweepRequest r;
  fields.opt("design", r.design);
  // A design says what varies; levels and their target are for adoption sweeps only.
  if (!r.design) fields.req("adoptions", r.adoptions);
  fields.req("seeds", r.seeds);
  if (!r.design) fields.req("target", r.target);
  fields.opt("hours", r.hours);
  // The error, if any, names every field that failed, not only the first.
  if (err.failed()) return fail(err.message());
  return r;
}

void to_json(nlohmann::ordered_json& j, const SweepRequest& r) {
  j = nlohmann::ordered_json::object();
  if (r.design) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (const std::vector<double>& point : r.design->points) {
      nlohmann::ordered_json values = nlohmann::ordered_json::array();
      for (std::size_t f = 0; f < point.size(); ++f) values.push_back(design_value(r.design->keys[f], point[f]));
      points.push_back(std::move(values));
    }
    // The kind is written by name, the enum value indexing `kDesignKindNames`.
    j["design"] = {{"kind", kDesignKindNames[static_cast<std::size_t>(r.design->kind)]},
                   {"keys", r.design->keys},
                   {"points", std::move(points)}};
  } else {
    nlohmann::ordered_json levels = nlohmann::ordered_json::array();
    for (double a : r.adoptions) levels.push_back(json_f64(a));
    j["adoptions"] = std::move(levels);
  }
  j["seeds"] = r.seeds;
  if (!r.design) j["target"] = kSweepTargetNames[static_cast<std::size_t>(r.target)];
  // Hours are written as null when the request has none, so the key is always present.
  j["hours"] = r.hours ? json_f64(*r.hours) : nlohmann::ordered_json(nullptr);
}

// An adoption-level point writes its adoption, mean, min, max and runs. A design point writes its
// varied values by key, together with the standard deviation and the 95% interval.
void to_json(nlohmann::ordered_json& j, const SweepPoint& p) {
  j = nlohmann::ordered_json::object();
  if (!p.point) {
    j["adoption"] = json_f64(p.adoption);
    j["mean"] = by_name(p.mean);
    j["min"] = by_name(p.min);
    j["max"] = by_name(p.max);
    j["runs"] = p.runs;
    return;
  }
  nlohmann::ordered_json point = nlohmann::ordered_json::object();
  // A flag is written as true or false, the same way `design_value` writes it in the request.
  for (const auto& [key, value] : *p.point) point[key] = design_value(key, value);
  j["point"] = std::move(point);
  j["mean"] = by_name(p.mean);
  j["sd"] = by_name(p.sd);
  j["ci95_lo"] = by_name(p.ci95_lo);
  j["ci95_hi"] = by_name(p.ci95_hi);
  j["min"] = by_name(p.min);
  j["max"] = by_name(p.max);
  j["runs"] = p.runs;
}

void to_json(nlohmann::ordered_json& j, const Progress& p) {
  j = nlohmann::ordered_json{{"done", p.done}, {"total", p.total}};
}

}  // namespace velka
