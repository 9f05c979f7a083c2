#pragma once
#include <functional>
#include <string>

namespace velka::window {

/// What can be seen of the window once its page has loaded, and what can be
/// done to it; valid until the window closes.
struct WindowProbe {
  std::string title;
  int width = 0;  ///< requested size, pixels
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string uri;  ///< the page shown
  /// Runs the body of an async JavaScript function in the page; hands its
  /// result as JSON (or "error: …") to `done` on the window's thread.
  std::function<void(const std::string& body, std::function<void(std::string)> done)> call_js;
  std::function<void()> close;  ///< as if the user closed the window
};

struct WindowOptions {
  std::function<void(WindowProbe)> on_loaded;  ///< called after each page load
};

/// True when the program was built with the window and a display can be opened.
bool window_available();

/// Shows `url` in the application window and returns when the window is closed.
int run_window(const std::string& url, const WindowOptions& options = {});

}  // namespace velka::window
