#include "util/projection.hpp"

#include <gtest/gtest.h>

namespace velka {
namespace {

TEST(Projection, ScalesByLatitudeAndRoundTrips) {
  const Projection p = Projection::at_origin({37.4, 137.2});
  EXPECT_DOUBLE_EQ(p.ky, 110574.0);
  EXPECT_NEAR(p.kx, 88434.24, 0.01);  // cos(37.4°) × 111320
  EXPECT_EQ(p.project(37.4, 137.2), (Vec2{0, 0}));
  const Vec2 v = p.project(37.5, 137.0);
  EXPECT_NEAR(v.y, 11057.4, 0.01);
  EXPECT_NEAR(v.x, -0.2 * p.kx, 0.01);
  const LatLon back = p.unproject(v);
  // f32 metres keep about a millimetre here; that is well below a degree's 1e-7.
  EXPECT_NEAR(back.lat, 37.5, 1e-7);
  EXPECT_NEAR(back.lon, 137.0, 1e-7);
}

TEST(Projection, NarrowsOnlyTheFinalProduct) {
  // Subtracting in f32 would lose the small offset next to a large longitude.
  const Projection p = Projection::at_origin({0, 137.123456});
  EXPECT_NEAR(p.project(0, 137.123457).x, 0.111320f, 1e-5);
}

}  // namespace
}  // namespace velka
