#include <gtest/gtest.h>

#include <string>

#include "shell/sweep_cancels.hpp"

namespace velka::shell {
namespace {

TEST(SweepCancels, ACancelStopsOnlyTheSweepsItNames) {
  struct Case {
    const char* name;
    std::string cancel;     // the key cancelled while "a" and "b" run
    bool a_stopped, b_stopped;
    std::size_t stopped;
  };
  for (const Case& c : {Case{"its own key", "a", true, false, 1}, Case{"another key", "c", false, false, 0},
                        Case{"no key: every sweep", "", true, true, 2}}) {
    SCOPED_TRACE(c.name);
    SweepCancels cancels;
    auto a = cancels.start("a");
    auto b = cancels.start("b");
    EXPECT_EQ(cancels.cancel(c.cancel), c.stopped);
    EXPECT_EQ(a->load(), c.a_stopped);
    EXPECT_EQ(b->load(), c.b_stopped);
  }
}

TEST(SweepCancels, ACancelThatComesFirstStopsItsSweepOnce) {
  SweepCancels cancels;
  EXPECT_EQ(cancels.cancel("k"), 0u);
  auto first = cancels.start("k");
  EXPECT_TRUE(first->load());
  cancels.finish(first);
  EXPECT_FALSE(cancels.start("k")->load());
  // A finished sweep is not stopped again, and an empty key keeps nothing for later.
  EXPECT_EQ(cancels.cancel(""), 1u);  // the second "k" still runs
  EXPECT_FALSE(cancels.start("")->load());
}

TEST(SweepCancels, EarlyCancelsAreBounded) {
  SweepCancels cancels;
  for (std::size_t i = 0; i <= SweepCancels::kKeptCancels; ++i) cancels.cancel("k" + std::to_string(i));
  EXPECT_FALSE(cancels.start("k0")->load());  // the oldest was forgotten
  EXPECT_TRUE(cancels.start("k1")->load());
}

}  // namespace
}  // namespace velka::shell
