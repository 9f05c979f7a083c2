#pragma once
// A live bridge on a free loopback port with its own shell and runner thread,
// and a client that speaks to it as scripts do (Bearer token).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "bridge/server.hpp"
#include "shell/commands.hpp"
#include "shell/runner.hpp"

namespace velka::test {

using nlohmann::json;

/// A page directory of two small files, made once per process and removed
/// when the process ends, so that runs of the tests leave nothing in /tmp.
inline const std::filesystem::path& page_fixture() {
  struct Dir {
    std::filesystem::path path;
    Dir() : path(std::filesystem::temp_directory_path() / ("velka_page_" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path / "vendor" / "leaflet");
      std::ofstream(path / "index.html")
          << "<!doctype html><title>Velkaシミュレーター</title><script src=\"app.js\"></script>";
      std::ofstream(path / "app.js") << "document.title = document.title;";
      std::ofstream(path / "vendor" / "leaflet" / "leaflet.css") << ".leaflet{}";
    }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  static const Dir dir;
  return dir.path;
}

/// Waits (at most a generous while) until `done` holds.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

struct Reply {
  int status = 0;
  std::string body;
  std::string type;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge::BridgeOptions options;
    options.page.root = page_fixture();
    options.page.vendor_prefix = "/vendor-extra/";
    options.page.vendor_root = page_fixture() / "vendor";
    server_ = std::make_unique<bridge::Bridge>(shell_, options);
    auto port = server_->start(0);
    ASSERT_TRUE(port) << port.error();
    port_ = *port;
  }

  void TearDown() override { server_->stop(); }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(120, 0);
    return c;
  }

  httplib::Headers auth() const { return {{"Authorization", "Bearer " + server_->token()}}; }

  Reply post(const std::string& command, const std::string& body, httplib::Headers headers) const {
    auto res = client().Post(("/api/" + command).c_str(), headers, body, "application/json");
    if (!res) return {-1, httplib::to_string(res.error()), ""};
    return {res->status, res->body, res->get_header_value("Content-Type")};
  }
  Reply post(const std::string& command, const json& args = json::object()) const {
    return post(command, args.dump(), auth());
  }

  /// A command that must succeed, its JSON result.
  json call(const std::string& command, const json& args = json::object()) const {
    const Reply r = post(command, args);
    EXPECT_EQ(r.status, 200) << command << ": " << r.body;
    EXPECT_EQ(r.type, "application/json") << command;
    return r.status == 200 ? json::parse(r.body) : json();
  }

  json defaults(const std::string& id) const {
    for (const json& s : call("list_scenarios"))
      if (s["id"] == id) return s["defaults"];
    ADD_FAILURE() << "no scenario " << id;
    return json();
  }

  json create(const std::string& id = "kawauchi") const {
    return call("create_sim", {{"id", id}, {"params", defaults(id)}});
  }

  /// Reads the runner under its lock.
  template <class F>
  auto with_runner(F&& f) {
    std::lock_guard lock(shell_.runner->mutex);
    return f(shell_.runner->runner);
  }

  float clock() {
    return with_runner([](shell::Runner& r) { return r.sim ? r.sim->t : -1.0f; });
  }

  shell::Shell shell_;
  std::jthread runner_ = shell::start_runner(shell_.runner);
  std::unique_ptr<bridge::Bridge> server_;
  int port_ = 0;
};

}  // namespace velka::test
