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

#ifdef VELKA_HAVE_WINDOW
/// Starts an Xvfb on a display number of our own (so parallel runs do not meet)
/// into `server` and points DISPLAY at it; empty when it could not start.
std::string start_xvfb(const std::string& xvfb, Child& server);

/// The one display of this process: GTK opens its display once and ends the
/// process when that display goes away, so every window test shares it.
std::string shared_display(const std::string& xvfb) {
  static Child server;
  static const std::string display = start_xvfb(xvfb, server);
  return display;
}

std::string start_xvfb(const std::string& xvfb, Child& server) {
  for (int n = 100 + getpid() % 400, tries = 0; tries < 20; ++n, ++tries) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    Child attempt;
    if (!attempt.start({xvfb, ":" + std::to_string(n), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"})) return {};
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10))) {
      std::swap(server, attempt);
      const std::string display = ":" + std::to_string(n);
      setenv("DISPLAY", display.c_str(), 1);
      return display;
    }
  }
  return {};
}
#endif

TEST(Window, OpensTitledAndLoadsThePageUnderXvfb) {
#ifndef VELKA_HAVE_WINDOW
  GTEST_SKIP() << "built without the desktop window";
#else
  const std::string xvfb = find_in_path("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_FALSE(shared_display(xvfb).empty()) << "Xvfb did not start";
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

// A file the page exports (a chart's CSV) is a blob it made itself: the window
// saves it as a download instead of handing it to the user's browser.
TEST(Window, SavesThePagesExportsAsDownloads) {
#ifndef VELKA_HAVE_WINDOW
  GTEST_SKIP() << "built without the desktop window";
#else
  const std::string xvfb = find_in_path("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_FALSE(shared_display(xvfb).empty()) << "Xvfb did not start";
  ASSERT_TRUE(window::window_available());

  shell::Shell shell;
  bridge::BridgeOptions options;
  options.page.root = page_fixture();
  bridge::Bridge bridge(shell, options);
  ASSERT_TRUE(bridge.start(0));

  // Where WebKit saves a download when nobody chooses: the user's download folder, else home.
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path saved =
      std::filesystem::path(dir ? dir : g_get_home_dir()) / ("velka_export_" + std::to_string(getpid()) + ".csv");
  std::filesystem::remove(saved);
  struct Wait {
    std::filesystem::path file;
    window::WindowProbe probe;
    int ticks = 0;
  } wait{saved, {}, 0};
  window::WindowOptions hooks;
  hooks.on_loaded = [&](window::WindowProbe probe) {
    wait.probe = probe;
    probe.call_js("const a = document.createElement('a');"
                  "a.href = URL.createObjectURL(new Blob(['t,v\\n1,2\\n'], {type: 'text/csv'}));"
                  "a.download = '" + saved.filename().string() + "'; document.body.append(a); a.click(); return 1;",
                  [](std::string) {});
    // The file is written by WebKit's own processes: look for it every 200 ms, for at most 30 s.
    g_timeout_add(200, [](gpointer data) -> gboolean {
      auto* w = static_cast<Wait*>(data);
      if (!std::filesystem::exists(w->file) && ++w->ticks < 150) return G_SOURCE_CONTINUE;
      w->probe.close();
      return G_SOURCE_REMOVE;
    }, &wait);
  };
  EXPECT_EQ(window::run_window(bridge.page_url(), hooks), 0);
  ASSERT_TRUE(std::filesystem::exists(saved)) << "nothing saved at " << saved;
  std::filesystem::remove(saved);
  bridge.stop();
#endif
}

}  // namespace
}  // namespace velka::test
