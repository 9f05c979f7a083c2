/*
 * Drives the commands over HTTP through the bridge fixture and compares replies with the runner's
 * state, which is read under its lock. It covers replies before any run, the info object's key
 * order, incremental status, the binary frame layout, a failed create that keeps the old run,
 * speed zero, a run that ends by itself, and the error texts for bad arguments.
 */
#include <bit>
#include <cstring>

#include "bridge_fixture.hpp"

namespace velka::test {
namespace {

using CommandsTest = BridgeTest;

// Reads a little-endian u32 at byte offset at, whatever the host order. The loop starts from the
// highest byte, so bytes 01 00 00 00 give 1.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
  return v;
}

TEST_F(CommandsTest, BeforeAnyRun) {
  // With no world yet, status answers null rather than failing.
  EXPECT_TRUE(call("status", {{"eventsFrom", 0}, {"seriesFrom", 0}}).is_null());
  const Reply frame = post("frame");
  EXPECT_EQ(frame.status, 200);
  EXPECT_EQ(frame.type, "application/octet-stream");
  // The frame is likewise empty without a world, yet still binary with status 200.
  EXPECT_TRUE(frame.body.empty());
  EXPECT_TRUE(call("advance", {{"minutes", 60}}).is_null());
  EXPECT_TRUE(call("set_focus", {{"focus", nullptr}}).is_null());
  // Both fields are set even without a run; creating one leaves it paused.
  EXPECT_TRUE(call("set_running", {{"running", true}}).is_null());
  EXPECT_TRUE(call("set_speed", {{"speed", 600}}).is_null());
  EXPECT_TRUE(with_runner([](shell::Runner& r) { return r.running && r.speed == 600; }));
  const json info = create();
  EXPECT_EQ(info["id"], "kawauchi");
  // Creation clears running but keeps the speed set beforehand.
  EXPECT_FALSE(with_runner([](shell::Runner& r) { return r.running; }));
  EXPECT_EQ(with_runner([](shell::Runner& r) { return r.speed; }), 600);
}

TEST_F(CommandsTest, ListScenariosGivesDefaults) {
  const json list = call("list_scenarios");
  ASSERT_TRUE(list.is_array());
  ASSERT_FALSE(list.empty());
  // create_sim needs a seed in its params, as the missing-field case below shows, so each default
  // set must carry one.
  for (const json& s : list) EXPECT_TRUE(s["defaults"].contains("seed")) << s["id"];
}

TEST_F(CommandsTest, StaticInfoAndFreshStatus) {
  const json info = create();
  const std::vector<std::string> keys = {"id",       "name",        "description", "start",    "duration_h",
                                         "view",     "projection",  "params",      "sites",    "settlements",
                                         "roads",    "towers",      "carriers",    "zones",    "msg_kinds",
                                         "sources",  "notes",       "victims"};
  // nlohmann::json stores keys sorted, so the raw body is parsed again as ordered_json to see the
  // order the server wrote.
  const auto ordered = nlohmann::ordered_json::parse(post("create_sim", {{"id", "kawauchi"}, {"params", defaults("kawauchi")}}).body);
  std::vector<std::string> got;
  for (const auto& [k, _] : ordered.items()) got.push_back(k);
  EXPECT_EQ(got, keys);
  EXPECT_EQ(info["msg_kinds"].size(), 12u);
  EXPECT_EQ(info["msg_kinds"][0]["id"], "tsunami_warning");
  EXPECT_EQ(info["msg_kinds"][0]["priority"], 5);

  const json st = call("status", {{"eventsFrom", 0}, {"seriesFrom", 0}});
  EXPECT_EQ(st["t"], 0.0);
  // A fresh world's clock label reads day 0, 00:00.
  EXPECT_EQ(st["label"], "0日 00:00");
  EXPECT_EQ(st["done"], false);
  EXPECT_TRUE(st["events"].empty());
  // Each per-tower, per-road and per-site array in status lines up one to one with the lists in
  // info.
  EXPECT_EQ(st["towers_up"].size(), info["towers"].size());
  EXPECT_EQ(st["roads"].size(), info["roads"].size());
  EXPECT_EQ(st["sites"].size(), info["sites"].size());
  for (const json& road : st["roads"]) EXPECT_EQ(road.size(), 2u);
  for (const json& site : st["sites"]) EXPECT_EQ(site.size(), 11u);
}

TEST_F(CommandsTest, AdvanceThenStatusCarriesOnlyWhatIsNew) {
  create();
  EXPECT_TRUE(call("advance", {{"minutes", 60}}).is_null());
  const float t = clock();
  EXPECT_GE(t, 60.0f);
  // Advance takes whole steps until the clock reaches the target, so it may overshoot, but by less
  // than one step.
  EXPECT_LT(t, 60.0f + 30.0f);  // no step is that long
  const json st = call("status", {{"eventsFrom", 0}, {"seriesFrom", 0}});
  EXPECT_EQ(st["t"].get<float>(), t);
  EXPECT_EQ(st["label"], "0日 01:00");
  const std::uint64_t events = st["events_total"], series = st["series_total"];
  EXPECT_EQ(st["events"].size(), events);
  EXPECT_EQ(st["series"].size(), series);
  ASSERT_GT(series, 0u);
  // What the caller already holds (and more) is not sent again; the totals still are.
  const json beyond = call("status", {{"eventsFrom", events + 1}, {"seriesFrom", series}});
  EXPECT_TRUE(beyond["events"].empty());
  EXPECT_TRUE(beyond["series"].empty());
  EXPECT_EQ(beyond["events_total"], events);
  EXPECT_EQ(beyond["series_total"], series);
  EXPECT_LE(beyond["messages"].size(), 60u);
}

TEST_F(CommandsTest, FrameMatchesTheWorld) {
  create();
  call("advance", {{"minutes", 30}});
  const Reply frame = post("frame");
  ASSERT_EQ(frame.status, 200);
  ASSERT_GE(frame.body.size(), 8u);
  // Frame layout: f32 clock at byte 0, u32 agent count at byte 4, then 12 bytes per agent with the
  // flags word at offset 8 of each record.
  const std::uint32_t n = u32_at(frame.body, 4);
  EXPECT_EQ(n, with_runner([](shell::Runner& r) { return r.sim->agents.size(); }));
  EXPECT_EQ(frame.body.size(), 8u + 12u * n);
  // bit_cast reads the clock's raw bits back as a float, so it must equal the runner's clock
  // exactly.
  EXPECT_EQ(std::bit_cast<float>(u32_at(frame.body, 0)), clock());
  auto count_with = [&](std::uint32_t bit) {
    const Reply f = post("frame");
    std::uint32_t c = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t flags = u32_at(f.body, 8 + 12 * i + 8);
      // No flag above bit 16 may be set.
      EXPECT_EQ(flags >> 17, 0u);
      c += (flags & bit) != 0;
    }
    return c;
  };
  EXPECT_GT(count_with(1u << 0), 0u);  // phones
  call("set_focus", {{"focus", nullptr}});
  // Bit 4 is checked with no focus and with a message id no agent holds; in both cases no agent
  // has it.
  EXPECT_EQ(count_with(1u << 4), 0u);
  call("set_focus", {{"focus", {{"type", "message"}, {"value", 4000000000u}}}});
  EXPECT_EQ(count_with(1u << 4), 0u);
  call("set_focus", {{"focus", {{"type", "kind"}, {"value", "tsunami_warning"}}}});
  EXPECT_TRUE(with_runner([](shell::Runner& r) { return r.sim->focus == Focus::of_kind(MsgKind::tsunami_warning); }));
}

TEST_F(CommandsTest, UnknownScenarioLeavesTheRunRunning) {
  create();
  call("set_running", {{"running", true}});
  // A failed create gets a plain-text 400 and leaves the previous world, and its running flag, in
  // place; the clock keeps moving.
  const Reply r = post("create_sim", {{"id", "nope"}, {"params", defaults("kawauchi")}});
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "unknown scenario nope");
  EXPECT_EQ(r.type, "text/plain; charset=utf-8");
  EXPECT_TRUE(with_runner([](shell::Runner& r) { return r.running && r.sim && r.sim->spec.id == "kawauchi"; }));
  EXPECT_TRUE(eventually([&] { return clock() > 0; }));
}

TEST_F(CommandsTest, SpeedZeroAdvancesNothing) {
  create();
  call("set_speed", {{"speed", 0}});
  call("set_running", {{"running", true}});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // ten wakes of the runner
  // At speed zero the runner wakes but the clock stays at 0; raising the speed lets it move.
  EXPECT_EQ(clock(), 0.0f);
  call("set_speed", {{"speed", 6000}});
  EXPECT_TRUE(eventually([&] { return clock() > 0; }));
}

TEST_F(CommandsTest, RunStopsByItselfAtTheEnd) {
  create();
  // Brought forward so that the run ends within a few steps.
  with_runner([](shell::Runner& r) { r.sim->end_t = 20; });
  call("set_speed", {{"speed", nullptr}});
  call("set_running", {{"running", true}});
  // The runner clears running by itself once the clock reaches end_t.
  EXPECT_TRUE(eventually([&] { return !with_runner([](shell::Runner& r) { return r.running; }); }));
  const json st = call("status", {{"eventsFrom", 0}, {"seriesFrom", 0}});
  EXPECT_EQ(st["done"], true);
  // The last step may carry the clock past end_t.
  EXPECT_GE(st["t"].get<float>(), 20.0f);
  // A finished run: advancing does nothing, and running is cleared again.
  const float t = clock();
  call("advance", {{"minutes", 60}});
  EXPECT_EQ(clock(), t);
  call("set_running", {{"running", true}});
  EXPECT_TRUE(eventually([&] { return !with_runner([](shell::Runner& r) { return r.running; }); }));
}

TEST_F(CommandsTest, BadArgumentsNameArgumentAndCommand) {
  create();
  json params = defaults("kawauchi");
  // A copy of the defaults with no seed, for the missing-field case.
  params.erase("seed");
  auto with = [&](const std::string& id, const std::string& key, double value) {
    json p = defaults(id);
    p[key] = value;
    return p;
  };
  struct Case {
    std::string command;
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"set_running", {{"running", "yes"}}, "invalid args `running` for command `set_running`: invalid type"},
      {"set_running", json::object(), "invalid args `running` for command `set_running`: missing field `running`"},
      {"create_sim", {{"id", "kawauchi"}, {"params", params}},
       "invalid args `params` for command `create_sim`: missing field `seed`"},
      {"create_sim", {{"params", defaults("kawauchi")}}, "invalid args `id` for command `create_sim`"},
      {"create_sim", {{"id", "kawauchi"}, {"params", with("kawauchi", "mesh_contacts_per_min", 1e9)}},
       "invalid args `params` for command `create_sim`: mesh_contacts_per_min must be between 0 and 60, not "
       "1000000000"},
      {"create_sim", {{"id", "kawauchi"}, {"params", with("kawauchi", "rescue_capacity_factor", 1e9)}},
       "invalid args `params` for command `create_sim`: rescue_capacity_factor must be between 0 and 10"},
      {"create_sim", {{"id", "kawauchi"}, {"params", with("kawauchi", "population_scale", 1e9)}},
       "invalid args `params` for command `create_sim`: population_scale must be between 0 and 4"},
      {"status", {{"eventsFrom", -1}, {"seriesFrom", 0}}, "invalid args `eventsFrom` for command `status`"},
      {"advance", {{"minutes", "60"}}, "invalid args `minutes` for command `advance`"},
      {"set_focus", {{"focus", {{"type", "kind"}, {"value", "nope"}}}}, "invalid args `focus` for command `set_focus`"},
      {"set_speed", json::array(), "invalid args for command `set_speed`"},
  };
  for (const Case& c : cases) {
    const Reply r = post(c.command, c.args);
    EXPECT_EQ(r.status, 400) << c.command;
    // rfind(text, 0) == 0 checks that the body starts with the expected text, so messages with a
    // longer tail, such as the bound's "not ..." value, still match.
    EXPECT_EQ(r.body.rfind(c.error, 0), 0u) << r.body;
  }
  // None of the rejected calls stepped the world.
  EXPECT_EQ(clock(), 0.0f);
  // The new world's focus is already the tsunami_warning kind, and the rejected set_focus with an
  // unknown kind leaves it unchanged.
  EXPECT_TRUE(with_runner([](shell::Runner& r) { return r.sim->focus == Focus::of_kind(MsgKind::tsunami_warning); }));
}

}  // namespace
}  // namespace velka::test
