/*
 * Drives the sweep command of a running bridge server over HTTP. It checks progress events,
 * cancellation by key, refusal of bad requests, design sweeps, repeatability, and that a sweep
 * leaves the interactive run alone. EventListener holds one streaming request to /api/events on
 * its own thread and stores the raw text under a mutex. progress() parses the sweep-progress
 * events out of everything received so far. Tests that count events start the listener and wait
 * until it has received something before posting.
 */
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "bridge_fixture.hpp"

namespace velka::test {
namespace {

/// Listens to the event stream on a thread of its own and keeps the
/// "sweep-progress" payloads it receives.
class EventListener {
 public:
  // thread_ is declared last, so the mutex, buffer and flags are constructed before the thread
  // starts using them.
  EventListener(int port, const std::string& token)
      : thread_([this, port, token] {
          httplib::Client c("127.0.0.1", port);
          c.set_read_timeout(120, 0);
          // Each chunk is appended whole. Returning false once stop_ is set makes the client end
          // the stream. listening_ becomes true only after the server has sent something.
          c.Get("/api/events", {{"Authorization", "Bearer " + token}}, [this](const char* data, std::size_t n) {
            std::lock_guard lock(mutex_);
            text_.append(data, n);
            listening_ = true;
            return !stop_;
          });
        }) {}

  ~EventListener() {
    stop_ = true;
    thread_.join();  // returns at the next chunk (a keep-alive comment at the latest)
  }

  bool listening() {
    std::lock_guard lock(mutex_);
    return listening_;
  }

  // Reparses all text received so far on each call, so the result is cumulative. 28 is the length
  // of the event header searched for. An event still missing its closing blank line is left for a
  // later call.
  std::vector<json> progress() {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    std::size_t at = 0;
    while ((at = text_.find("event: sweep-progress\ndata: ", at)) != std::string::npos) {
      at += 28;
      const std::size_t end = text_.find("\n\n", at);
      if (end == std::string::npos) break;
      out.push_back(json::parse(text_.substr(at, end - at)));
    }
    return out;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  bool listening_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class SweepTest : public BridgeTest {
 protected:
  // The params are kawauchi's defaults whatever id names, so a bad id is tested with otherwise
  // valid params.
  json sweep_args(const json& request, const std::string& id = "kawauchi") {
    json params = defaults("kawauchi");
    return {{"id", id}, {"params", params}, {"request", request}};
  }
};

TEST_F(SweepTest, OneProgressEventPerRunOverTheStream) {
  EventListener events(port_, server_->token());
  ASSERT_TRUE(eventually([&] { return events.listening(); }));
  // Two levels × 2 seeds = 4 runs, so total should be 4 and done should take each value from 1 to
  // 4.
  const Reply r = post("sweep", sweep_args({{"adoptions", {0.0, 0.9}}, {"seeds", 2}, {"target", "all"}, {"hours", 0.25}}));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto points = nlohmann::ordered_json::parse(r.body);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1]["adoption"], 0.9);
  EXPECT_EQ(points[0]["runs"].size(), 2u);
  std::vector<std::string> keys;
  for (const auto& [k, _] : points[0].items()) keys.push_back(k);
  // An adoption sweep's points carry adoption and have no sd or interval fields, unlike a design
  // sweep's points.
  EXPECT_EQ(keys, (std::vector<std::string>{"adoption", "mean", "min", "max", "runs"}));
  ASSERT_TRUE(eventually([&] { return events.progress().size() >= 4; }));
  std::set<std::uint64_t> done;
  for (const json& p : events.progress()) {
    EXPECT_EQ(p["total"], 4);
    done.insert(p["done"].get<std::uint64_t>());
  }
  EXPECT_EQ(done, (std::set<std::uint64_t>{1, 2, 3, 4}));
  // Requiring exactly 4 after collecting the set rules out a repeated event.
  EXPECT_EQ(events.progress().size(), 4u);
}

// The page's cancel may reach the application before or after its sweep has
// started: either way the sweep ends as cancelled, and only that sweep.
TEST_F(SweepTest, CancelStopsItsSweepWhicheverComesFirst) {
  auto keyed = [&](const std::string& key, const json& hours) {
    json a = sweep_args({{"adoptions", {0.0, 0.5, 1.0}}, {"seeds", 2}, {"target", "all"}, {"hours", hours}});
    a["key"] = key;
    return a;
  };
  // This cancel comes before any sweep. It stops nothing yet, but it is kept for the key.
  EXPECT_EQ(call("cancel_sweep", {{"key", "early"}}), json({{"cancelled", 0}}));
  Reply r = post("sweep", keyed("early", 0.25));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "the sweep was cancelled");
  // The kept cancel is used up by its sweep: the same key runs again.
  EXPECT_EQ(post("sweep", keyed("early", 0.25)).status, 200);

  // A whole week of the campus, cancelled while it runs (or just before).
  Reply whole;
  std::thread sweeping([&] { whole = post("sweep", keyed("late", nullptr)); });
  // There is no wait between starting the thread and cancelling, so the cancel may land before the
  // sweep starts or while it runs.
  call("cancel_sweep", {{"key", "late"}});
  sweeping.join();
  EXPECT_EQ(whole.status, 400);
  EXPECT_EQ(whole.body, "the sweep was cancelled");
  // A sweep under another key still runs normally afterwards.
  EXPECT_EQ(post("sweep", keyed("other", 0.25)).status, 200);
}

TEST_F(SweepTest, FailuresComeAtOnceWithoutProgress) {
  // The listener is connected before the failures, so any progress they sent would be counted at
  // the end.
  EventListener events(port_, server_->token());
  ASSERT_TRUE(eventually([&] { return events.listening(); }));
  struct Case {
    json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {sweep_args({{"adoptions", {0.5}}, {"seeds", 1}, {"target", "all"}}, "nope"), "unknown scenario nope"},
      {sweep_args({{"adoptions", {0.5}}, {"seeds", 1}}),
       "invalid args `request` for command `sweep`: missing field `target`"},
      {sweep_args({{"adoptions", {0.5, 1.5}}, {"seeds", 1}, {"target", "carnav"}}),
       "invalid args `request` for command `sweep`: adoption level 1.5: carnav_adoption must be between 0 and 1, "
       "not 1.5"},
      {[&] {
         json args = sweep_args({{"adoptions", {0.5}}, {"seeds", 1}, {"target", "all"}});
         args["params"]["mesh_contacts_per_min"] = 1e9;
         return args;
       }(),
       "invalid args `params` for command `sweep`: mesh_contacts_per_min must be between 0 and 60"},
      {sweep_args({{"design", {{"kind", "factorial"}, {"keys", {"adoption"}}, {"points", {{0.5}, {1.5}}}}},
                   {"seeds", 1}}),
       "invalid args `request` for command `sweep`: point 1: adoption must be between 0 and 1, not 1.5"},
      {sweep_args({{"design", {{"kind", "factorial"}, {"keys", {"priority"}}, {"points", {{2}}}}}, {"seeds", 1}}),
       "invalid args `request` for command `sweep`: parameter `priority` is a flag"},
  };
  for (const Case& c : cases) {
    const Reply r = post("sweep", c.args);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.rfind(c.error, 0), 0u) << r.body;
  }
  // An empty list of adoption levels is accepted and returns no points.
  EXPECT_TRUE(call("sweep", sweep_args({{"adoptions", json::array()}, {"seeds", 3}, {"target", "all"}})).empty());
  // A later run's events would show anything the failures had sent.
  call("sweep", sweep_args({{"adoptions", {0.5}}, {"seeds", 1}, {"target", "all"}, {"hours", 0}}));
  ASSERT_TRUE(eventually([&] { return !events.progress().empty(); }));
  // Exactly one event, from the single run of the last sweep.
  EXPECT_EQ(events.progress().size(), 1u);
}

TEST_F(SweepTest, ADesignVariesItsOwnParameters) {
  // The points are listed one by one, not crossed, so two points give two results.
  const json design = {{"kind", "factorial"}, {"keys", {"mesh_range_m", "ships"}}, {"points", {{20, false}, {80, true}}}};
  // The request has no target, which the adoption-level cases above require.
  const json points = call("sweep", sweep_args({{"design", design}, {"seeds", 2}, {"hours", 0.25}}));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1]["point"], json({{"mesh_range_m", 80}, {"ships", true}}));
  EXPECT_EQ(points[0]["runs"].size(), 2u);
  EXPECT_TRUE(points[0].contains("ci95_lo"));
  // A design point has no adoption field; its coordinates sit under point.
  EXPECT_FALSE(points[0].contains("adoption"));
}

TEST_F(SweepTest, RepeatedSweepsAgree) {
  const json args = sweep_args({{"adoptions", {0.2, 0.7}}, {"seeds", 2}, {"target", "residents"}, {"hours", 0.25}});
  EXPECT_EQ(call("sweep", args), call("sweep", args));
}

TEST_F(SweepTest, SweepBesideTheInteractiveRunLeavesItAlone) {
  create();
  call("advance", {{"minutes", 15}});
  // The frame and full status are captured after the interactive run has advanced, to be compared
  // after the sweep.
  const std::string frame_before = post("frame").body;
  const json status_before = call("status", {{"eventsFrom", 0}, {"seriesFrom", 0}});
  // Concurrent polls are served while the sweep works.
  std::atomic<bool> sweeping{true};
  // Polling every 20 ms while the sweep runs checks both that requests are answered meanwhile and
  // that the frame stays the same.
  std::thread poller([&] {
    while (sweeping) {
      EXPECT_EQ(post("frame").body, frame_before);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  call("sweep", sweep_args({{"adoptions", {0.1, 0.6}}, {"seeds", 2}, {"target", "all"}, {"hours", 0.25}}));
  sweeping = false;
  poller.join();
  EXPECT_EQ(post("frame").body, frame_before);
  EXPECT_EQ(call("status", {{"eventsFrom", 0}, {"seriesFrom", 0}}), status_before);
}

TEST_F(SweepTest, SweepBesideARunningRun) {
  create();
  // The speed is sent as null before running starts. The run then advances on its own while the
  // sweep works.
  call("set_speed", {{"speed", nullptr}});
  call("set_running", {{"running", true}});
  const json points = call("sweep", sweep_args({{"adoptions", {0.3}}, {"seeds", 2}, {"target", "all"}, {"hours", 0.25}}));
  EXPECT_EQ(points.size(), 1u);
  // The clock moving past zero shows the interactive run kept going beside the sweep.
  EXPECT_TRUE(eventually([&] { return clock() > 0; }));
  // The runner still holds the kawauchi simulation, so the sweep did not replace it.
  EXPECT_EQ(with_runner([](shell::Runner& r) { return r.sim->spec.id; }), "kawauchi");
}

}  // namespace
}  // namespace velka::test
