#include <gtest/gtest.h>

#include <variant>

#include "model/plan.hpp"

namespace velka {
namespace {

// The byte and the wait's end kept per person must follow every change of
// activity, whichever kind it is changed from and to: the passes over
// everyone trust them alone.
TEST(Activities, TheKindAndTheWaitsEndFollowEveryChange) {
  Plan walk;
  walk.points = {{0, 0}, {10, 0}};
  walk.legs = {0};
  walk.speed = 60;
  const Activity sequence[] = {walk, Wait{5, Wait::go_home}, Idle{}, walk, walk, Idle{}, Wait{9, Wait::nothing}, walk};

  Activities all;
  all.push_back(Idle{});
  all.push_back(Wait{1, Wait::come_back});  // a neighbour whose entry must not move
  for (const Activity& next : sequence) {
    all.set(0, next);
    EXPECT_EQ(all[0], next);
    EXPECT_EQ(all.moving(0), std::holds_alternative<Plan>(next));
    EXPECT_EQ(all.waiting(0), std::holds_alternative<Wait>(next));
    EXPECT_EQ(all.plan_of(0) != nullptr, std::holds_alternative<Plan>(next));
    if (const Wait* w = std::get_if<Wait>(&next)) {
      EXPECT_EQ(all.wait_until(0), w->until);
    }
    EXPECT_TRUE(all.waiting(1));
    EXPECT_EQ(all.wait_until(1), 1.0f);
    EXPECT_FALSE(all.moving(1));
  }
  // A plan walked on in place stays the person's plan.
  all.plan_of(0)->leg = 1;
  EXPECT_EQ(std::get<Plan>(all[0]).leg, 1u);
  EXPECT_TRUE(all.moving(0));
}

}  // namespace
}  // namespace velka
