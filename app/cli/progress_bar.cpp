/*
 * Formats progress lines and draws them as one self-overwriting line on a stream. A ProgressBar
 * builds a ProgressLine either from one run's simulated time (`run_at`) or from a sweep's count of
 * finished runs (`runs_done`), and calls `draw` under the mutex. `draw` redraws only when the
 * whole percent changes, a second has passed, or the work is complete. Each redraw begins with a
 * carriage return. `finish` ends the line once, and after it `draw` does nothing.
 */
#include "cli/progress_bar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velka::cli {
namespace {

// Bar width in characters: the filled part is the fraction times 30, truncated.
constexpr int kWidth = 30;
// The clocks on the line tick by the second: redrawing more often would only flicker.
constexpr double kRedrawEveryS = 1.0;

// Negative minutes show as zero. For example, 9072 minutes gives 9072/1440 = 6 days, with 432
// minutes left over, which is 7 hours 12 minutes, so "6d 07:12".
std::string sim_text(double minutes) {
  const long m = std::lround(std::max(0.0, minutes));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ldd %02ld:%02ld", m / 1440, (m % 1440) / 60, m % 60);
  return buf;
}

}  // namespace

// Rounds to whole seconds and clamps negatives to 0. For example, 118 s gives "1:58", and 3725 s
// gives "1:02:05".
std::string clock_text(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s % 3600) / 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string progress_text(const ProgressLine& p) {
  const double f = std::clamp(p.fraction, 0.0, 1.0);
  const int filled = static_cast<int>(f * kWidth);
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(f * 100));
  std::string line = "[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " + percent;
  if (p.total > 0) line += "  " + std::to_string(p.done) + "/" + std::to_string(p.total) + " runs";
  if (p.sim_minutes >= 0) {
    // A run ending on a whole day shows only its day count: 30240 minutes is "21d". Any other end
    // gets the full "Nd hh:mm" form.
    const long end_days = std::lround(p.sim_end_minutes / 1440);
    line += "  sim " + sim_text(p.sim_minutes) + " / " +
            (end_days * 1440 == std::lround(p.sim_end_minutes) ? std::to_string(end_days) + "d"
                                                               : sim_text(p.sim_end_minutes));
  }
  line += "  elapsed " + clock_text(p.elapsed_s);
  // Until some work is done there is nothing to extrapolate from.
  line += "  left " + (f > 0 ? "~" + clock_text(p.elapsed_s * (1 - f) / f) : std::string("--:--"));
  return line;
}

double ProgressBar::steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

ProgressBar::ProgressBar(std::ostream& err, bool on, Clock clock)
    : err_(err), on_(on), clock_(std::move(clock)), start_(clock_()) {}

// An end of 0 or less counts as complete, so the line is drawn at once as 100%. The line is built
// before the lock is taken, and only the drawing is serialized.
void ProgressBar::run_at(double t, double end) {
  if (!on_) return;
  ProgressLine line;
  line.fraction = end > 0 ? t / end : 1;
  line.sim_minutes = t;
  line.sim_end_minutes = end;
  std::lock_guard lock(mutex_);
  draw(line);
}

void ProgressBar::runs_done(std::uint64_t done, std::uint64_t total) {
  if (!on_) return;
  std::lock_guard lock(mutex_);
  // Keeps the highest count seen, so a report arriving late from another thread never moves the
  // bar backwards. A total of 0 counts as complete.
  done_ = std::max(done_, done);
  ProgressLine line;
  line.done = done_;
  line.total = total;
  line.fraction = total ? static_cast<double>(done_) / static_cast<double>(total) : 1;
  draw(line);
}

void ProgressBar::finish() {
  std::lock_guard lock(mutex_);
  // A newline is written only if a line was actually drawn. `ended_` is set even when the bar is
  // off or nothing was drawn, so every later report is ignored.
  if (on_ && drawn_percent_ >= 0 && !ended_) err_ << '\n' << std::flush;
  ended_ = true;
}

void ProgressBar::draw(ProgressLine line) {
  if (ended_) return;
  const double now = clock_();
  const int percent = static_cast<int>(std::clamp(line.fraction, 0.0, 1.0) * 100);
  // Reports within the same whole percent are dropped for a second, but a complete line is always
  // drawn, so the last state shown is 100%.
  if (percent == drawn_percent_ && now - drawn_at_ < kRedrawEveryS && line.fraction < 1) return;
  drawn_percent_ = percent;
  drawn_at_ = now;
  // Elapsed time is measured from the clock reading taken when the bar was constructed.
  line.elapsed_s = now - start_;
  err_ << '\r' << progress_text(line) << std::flush;
}

}  // namespace velka::cli
