// What a sweep varies, read from the command line: adoption levels, a
// factorial design (--vary) or a Latin hypercube (--lhs with --range).
#include <cmath>

#include <nlohmann/json.hpp>

#include "cli/sweep_jobs.hpp"

namespace velka::cli {
namespace {

// Splits at every `at` and keeps empty parts, so the result is never empty: "a,,b" gives {"a", "",
// "b"}, "a," gives {"a", ""}, and "" gives {""}.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1)
    parts.push_back(text.substr(from, to - from));
  parts.push_back(text.substr(from));
  return parts;
}

// `KEY=REST`, the key one a design may vary.
Result<std::pair<std::string, std::string>> key_and_rest(const std::string& option, const std::string& text,
                                                         const char* form) {
  // Only the first '=' separates the key, so the rest may contain '=' of its own.
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return fail(option + " expects " + form + ", not `" + text + "`");
  std::string key = text.substr(0, eq);
  // The seed is refused before the general key check so that its message can point to --seeds.
  if (key == "seed") return fail(option + ": the seed cannot be varied: replicates (--seeds) vary it");
  if (!is_design_key(key)) return fail(option + ": unknown parameter `" + key + "`");
  return std::pair{std::move(key), text.substr(eq + 1)};
}

// One value of a parameter, written as JSON: a number, or true/false for a flag.
Result<double> design_value(const std::string& option, const std::string& key, const std::string& text) {
  // Parsing with exceptions off turns bad JSON, or an empty item, into a discarded value. That
  // value is neither boolean nor number, so it ends in the error below instead of throwing. Flags
  // are stored as 1.0 or 0.0, so a design holds only doubles.
  const nlohmann::json v = nlohmann::json::parse(text, nullptr, false);
  if (is_flag_key(key)) {
    if (!v.is_boolean()) return fail(option + " " + key + ": a flag is true or false, not `" + text + "`");
    return v.get<bool>() ? 1.0 : 0.0;
  }
  if (!v.is_number()) return fail(option + " " + key + ": `" + text + "` is not a number");
  return v.get<double>();
}

// Each --vary gives one factor whose levels keep the order they were written in. Because `split`
// never returns an empty list, every factor has at least one level. An empty item, as in "1,,2",
// fails as not a number.
Result<SweepDesign> factorial_from(const std::vector<std::string>& vary) {
  std::vector<FactorLevels> factors;
  for (const std::string& text : vary) {
    auto kr = key_and_rest("--vary", text, "KEY=V1,V2,…");
    if (!kr) return fail(kr.error());
    FactorLevels f{kr->first, {}};
    for (const std::string& item : split(kr->second, ',')) {
      auto v = design_value("--vary", f.key, item);
      if (!v) return fail(v.error());
      f.values.push_back(*v);
    }
    factors.push_back(std::move(f));
  }
  // Counted before the grid is made: a few long lists multiply past any memory.
  std::uint64_t points = 1;
  for (const FactorLevels& f : factors) {
    // The product is compared with the limit after each factor, so the check fails as soon as the
    // grid grows too large. With 10, 10 and 20 levels, the running count is 10, then 100, then
    // 2000.
    points *= f.values.size();
    if (points > kMaxSweepJobs) return fail("--vary makes more than " + std::to_string(kMaxSweepJobs) + " points");
  }
  return factorial_design(factors);
}

// A Latin hypercube needs from 1 to the job limit of points and at least one range. Each range is
// a non-flag design key with numeric ends, and LO equal to HI is accepted.
Result<SweepDesign> lhs_from(const std::vector<std::string>& texts, std::size_t n, std::uint64_t design_seed) {
  if (n == 0) return fail("--lhs needs at least 1 point");
  if (n > kMaxSweepJobs) return fail("--lhs may ask for at most " + std::to_string(kMaxSweepJobs) + " points");
  if (texts.empty()) return fail("--lhs needs at least one --range KEY=LO:HI");
  std::vector<FactorRange> ranges;
  for (const std::string& text : texts) {
    auto kr = key_and_rest("--range", text, "KEY=LO:HI");
    if (!kr) return fail(kr.error());
    if (is_flag_key(kr->first))
      return fail("--range " + kr->first + ": a flag has no range; vary it with --vary " + kr->first + "=true,false");
    const std::vector<std::string> ends = split(kr->second, ':');
    // "KEY=1:2:3" gives three ends and "KEY=1" gives one, and both are refused.
    if (ends.size() != 2) return fail("--range expects KEY=LO:HI, not `" + text + "`");
    auto lo = design_value("--range", kr->first, ends[0]);
    if (!lo) return fail(lo.error());
    auto hi = design_value("--range", kr->first, ends[1]);
    if (!hi) return fail(hi.error());
    if (!(*lo <= *hi)) return fail("--range " + kr->first + ": LO must not be above HI in `" + text + "`");
    ranges.push_back({kr->first, *lo, *hi});
  }
  return lhs_design(ranges, n, design_seed);
}

}  // namespace

// True when any one of the three ways was given; `sweep_request` then requires that exactly one
// was.
bool says_what_varies(const SweepOptions& o) { return !o.adoptions.empty() || !o.vary.empty() || o.lhs; }

Result<SweepRequest> sweep_request(const SweepOptions& o, const SimParams& params) {
  // Each bool adds as 0 or 1, so `ways` counts the ways given.
  const int ways = !o.adoptions.empty() + !o.vary.empty() + o.lhs.has_value();
  if (ways > 1) return fail("give one of --adoptions, --vary and --lhs, not several");
  if (!o.lhs && !o.ranges.empty()) return fail("--range belongs to --lhs");
  SweepRequest r;
  r.seeds = o.seeds;
  r.hours = o.hours;
  // An absent --hours passes this check. A negative, NaN or infinite value fails.
  if (r.hours && !(std::isfinite(*r.hours) && *r.hours >= 0))
    return fail("--hours must be a finite number of at least 0");
  if (!o.vary.empty() || o.lhs) {
    if (o.target_given)
      return fail("--target says which adoption parameters take the --adoptions levels; a design names its "
                  "parameters itself");
    auto design = o.lhs ? lhs_from(o.ranges, *o.lhs, o.design_seed) : factorial_from(o.vary);
    if (!design) return fail(design.error());
    r.design = std::move(*design);
  } else {
    r.adoptions = o.adoptions;
    // The target is found by its name, and its index is used as the `SweepTarget` value, so the
    // enum must follow the order of `kSweepTargetNames`. A name that matches none leaves
    // `r.target` at its default.
    for (std::size_t i = 0; i < kSweepTargetNames.size(); ++i)
      if (o.target == kSweepTargetNames[i]) r.target = static_cast<SweepTarget>(i);
  }
  // Computed in 64 bits as points (or levels) times seeds: 50 levels with 20 seeds make 1000 jobs.
  const std::uint64_t jobs = static_cast<std::uint64_t>(sweep_point_count(r)) * r.seeds;
  if (jobs > kMaxSweepJobs)
    return fail("a sweep may hold at most " + std::to_string(kMaxSweepJobs) + " jobs (" +
                (r.design ? "points" : "levels") + " × seeds), not " + std::to_string(jobs));
  // The checks against the model's parameters run last, only once the sweep's size is known to be
  // within bounds.
  if (auto ok = check_sweep_request(params, r); !ok) return fail(ok.error());
  return r;
}

}  // namespace velka::cli
