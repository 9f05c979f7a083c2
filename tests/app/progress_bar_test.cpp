/*
 * Checks the text of a progress line, and when ProgressBar writes one. progress_text is compared
 * in full against lines built from fixed ProgressLine values. The ProgressBar tests pass a
 * terminal flag and a clock lambda over a local `now`, so time moves only when the test sets it; a
 * '\r' in the output counts as one redraw and a '\n' as the end of the line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/progress_bar.hpp"

namespace velka::cli {
namespace {

// Worked case: at 0.3, 9 of the 30 cells are '#'; sim 0.3 × 504 × 60 = 9072 min = 6d 07:12; 118 s
// elapsed gives 118 × 0.7 / 0.3 ≈ 275 s left, shown as ~4:35.
TEST(ProgressText, RunsAndSweepsSayHowFarAndHowLong) {
  struct Case {
    const char* name;
    ProgressLine line;
    std::string want;
  };
  // A sim time of -1 turns the middle field into a count of runs, and 25% of 30 cells draws 7, not
  // 8. With nothing done yet no time is left to extrapolate from, so "left" reads --:--; past an
  // hour the clock gains an hours field, as in 1:02:05.
  const std::vector<Case> cases = {
      {"a run at its start: nothing to extrapolate yet", {0, 0.4, 0, 504 * 60},
       "[..............................]   0%  sim 0d 00:00 / 21d  elapsed 0:00  left --:--"},
      {"a run three tenths on", {0.3, 118, 0.3 * 504 * 60, 504 * 60},
       "[#########.....................]  30%  sim 6d 07:12 / 21d  elapsed 1:58  left ~4:35"},
      {"a run cut to hours that are not whole days", {0.5, 3725, 90, 180},
       "[###############...............]  50%  sim 0d 01:30 / 0d 03:00  elapsed 1:02:05  left ~1:02:05"},
      {"a sweep with some runs done", {0.25, 60, -1, 0, 2, 8},
       "[#######.......................]  25%  2/8 runs  elapsed 1:00  left ~3:00"},
      {"a finished sweep", {1, 60, -1, 0, 8, 8},
       "[##############################] 100%  8/8 runs  elapsed 1:00  left ~0:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(progress_text(c.line), c.want) << c.name;
}

TEST(ProgressBar, SilentOffATerminal) {
  std::ostringstream err;
  ProgressBar bar(err, false);
  bar.run_at(10, 20);
  bar.runs_done(1, 2);
  bar.finish();
  EXPECT_EQ(err.str(), "");
}

// Three redraws: the first call, the call 1.5 s later, and the call at 50%. 500 and 1000 minutes
// read 0d 08:20 and 0d 16:40, and 1.5 s elapsed shows as 0:02. The second finish adds no newline.
TEST(ProgressBar, RedrawsOnANewPercentOrAfterASecondAndEndsTheLineOnce) {
  std::ostringstream err;
  double now = 100;
  ProgressBar bar(err, true, [&] { return now; });
  bar.run_at(0, 1000);
  bar.run_at(1, 1000);  // same percent, same second: not redrawn
  now = 101.5;
  bar.run_at(2, 1000);  // same percent, a second later: the clocks move
  bar.run_at(500, 1000);
  bar.finish();
  bar.finish();
  const std::string out = err.str();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\r'), 3);
  EXPECT_NE(out.find(" 50%  sim 0d 08:20 / 0d 16:40  elapsed 0:02  left ~0:02"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST(ProgressBar, RunsFinishingOutOfOrderNeverMoveTheBarBack) {
  std::ostringstream err;
  double now = 0;
  ProgressBar bar(err, true, [&] { return now; });
  // Each report is 2 s after the last, so time alone would allow a redraw; 2 of 4 comes after 3 of
  // 4 and must still never be drawn.
  for (std::uint64_t done : {1, 3, 2, 4}) {
    now += 2;
    bar.runs_done(done, 4);
  }
  const std::string out = err.str();
  EXPECT_EQ(out.find("2/4 runs"), std::string::npos) << out;
  EXPECT_NE(out.rfind("4/4 runs"), std::string::npos) << out;
}

}  // namespace
}  // namespace velka::cli
