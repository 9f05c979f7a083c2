#include "metrics/json.hpp"
#include "spec/decode.hpp"
#include "sweep/sweep.hpp"

namespace velka {

void decode(const JsonValue& v, SweepTarget& out, DecodeError& err) { decode_enum(v, out, kSweepTargetNames, err); }

Result<SweepRequest> sweep_request_from_json(const nlohmann::json& j) {
  const JsonValue tree = from_json(j);
  DecodeError err;
  Fields fields(tree, "struct SweepRequest", err);
  SweepRequest r;
  fields.req("adoptions", r.adoptions);
  fields.req("seeds", r.seeds);
  fields.req("target", r.target);
  fields.opt("hours", r.hours);
  if (err.failed()) return fail(err.message());
  return r;
}

void to_json(nlohmann::ordered_json& j, const SweepPoint& p) {
  auto by_name = [](const std::map<std::string, double>& m) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    for (const auto& [name, value] : m) o[name] = json_f64(value);
    return o;
  };
  j = nlohmann::ordered_json::object();
  j["adoption"] = json_f64(p.adoption);
  j["mean"] = by_name(p.mean);
  j["min"] = by_name(p.min);
  j["max"] = by_name(p.max);
  j["runs"] = p.runs;
}

void to_json(nlohmann::ordered_json& j, const Progress& p) {
  j = nlohmann::ordered_json{{"done", p.done}, {"total", p.total}};
}

}  // namespace velka
