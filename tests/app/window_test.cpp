#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "bridge/server.hpp"
#include "bridge_fixture.hpp"
#include "process.hpp"
#include "window/window.hpp"

#ifdef VELKA_HAVE_WINDOW
#include <gtk/gtk.h>
#endif

namespace velka::test {
namespace {

std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return {};
}

TEST(Window, OpensTitledAndLoadsThePageUnderXvfb) {
#ifndef VELKA_HAVE_WINDOW
  GTEST_SKIP() << "built without the desktop window";
#else
  const std::string xvfb = find_in_path("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";

  // A display number of our own, so parallel runs do not meet.
  Child server;
  std::string display;
  for (int n = 100 + getpid() % 400, tries = 0; tries < 20 && display.empty(); ++n, ++tries) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    Child attempt;
    ASSERT_TRUE(attempt.start({xvfb, ":" + std::to_string(n), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}));
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
      display = ":" + std::to_string(n);
      std::swap(server, attempt);
    }
  }
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_TRUE(window::window_available());

  shell::Shell shell;
  std::jthread runner = shell::start_runner(shell.runner);
  bridge::BridgeOptions options;
  options.page.root = page_fixture();
  bridge::Bridge bridge(shell, options);
  ASSERT_TRUE(bridge.start(0));

  std::optional<window::WindowProbe> seen;
  std::string fetched;
  window::WindowOptions hooks;
  hooks.on_loaded = [&](window::WindowProbe probe) {
    seen = probe;
    // The page's own script reaches the commands with the cookie it was given, no header.
    probe.call_js(
        "const r = await fetch('/api/status', {method: 'POST', body: JSON.stringify({eventsFrom: 0, seriesFrom: 0})});"
        "return r.status + ' ' + await r.text();",
        [&, probe](std::string result) {
          fetched = std::move(result);
          probe.close();
        });
  };
  const guint timeout = g_timeout_add_seconds(
      90, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  EXPECT_EQ(window::run_window(bridge.page_url(), hooks), 0);
  if (!fetched.empty()) g_source_remove(timeout);  // else it fired and is gone

  ASSERT_TRUE(seen) << "the page never finished loading";
  EXPECT_EQ(seen->title, "Velkaシミュレーター");
  EXPECT_EQ(seen->width, 1480);
  EXPECT_EQ(seen->height, 920);
  EXPECT_EQ(seen->min_width, 1100);
  EXPECT_EQ(seen->min_height, 700);
  EXPECT_EQ(seen->uri, bridge.page_url());
  EXPECT_EQ(fetched, "\"200 null\"");
  bridge.stop();
#endif
}

}  // namespace
}  // namespace velka::test
