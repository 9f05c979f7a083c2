#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

namespace velka::cli {

/// What one line of progress tells.
struct ProgressLine {
  double fraction = 0;        ///< 0..1 of the work
  double elapsed_s = 0;       ///< wall time since the start
  double sim_minutes = -1;    ///< simulated time reached; < 0 when not one run
  double sim_end_minutes = 0; ///< where that run ends
  std::uint64_t done = 0;     ///< runs finished, for a sweep
  std::uint64_t total = 0;    ///< runs in all, for a sweep; 0 for one run
};

/// The text of a progress line, e.g.
/// "[#########.....................]  30%  sim 6d 07:12 / 21d  elapsed 1:58  left ~4:35".
std::string progress_text(const ProgressLine& p);

/// A duration as "m:ss" or "h:mm:ss".
std::string clock_text(double seconds);

/// One line on a terminal's stderr, redrawn as the work goes on; silent when
/// `on` is false (output piped or redirected). Safe to call from any thread:
/// a sweep's runs report from the threads that ran them, in any order.
class ProgressBar {
 public:
  using Clock = std::function<double()>;  ///< seconds, monotonic

  ProgressBar(std::ostream& err, bool on, Clock clock = steady_seconds);

  /// One run reached `t` of its `end` simulated minutes.
  void run_at(double t, double end);
  /// `done` of a sweep's `total` runs have finished (out of order is fine).
  void runs_done(std::uint64_t done, std::uint64_t total);
  /// Ends the line, if one was drawn.
  void finish();

  static double steady_seconds();

 private:
  void draw(ProgressLine line);

  std::mutex mutex_;
  std::ostream& err_;
  bool on_;
  Clock clock_;
  double start_;
  double drawn_at_ = -1;   ///< clock of the last redraw
  int drawn_percent_ = -1;
  std::uint64_t done_ = 0;
  bool ended_ = false;
};

}  // namespace velka::cli
