/*
 * Checks the rectangle, containment and affine transform helpers on plain values, with edges, null
 * rectangles and negative sizes among them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/uikit/CGGeometry.h"

TEST(CGGeometryTest, RectHelpersKeepFractions) {
  // These fractions are exact in binary, so sums such as 10.25 + 87.75 = 98 carry no rounding
  // error into the comparisons.
  const CGRect r = CGRectMake(10.25, 20.5, 87.75, 40.125);
  EXPECT_DOUBLE_EQ(CGRectGetMaxX(r), 98.0);
  EXPECT_DOUBLE_EQ(CGRectGetMidX(r), 10.25 + 87.75 / 2);
  EXPECT_DOUBLE_EQ(CGRectGetMaxY(r), 60.625);
  EXPECT_EQ(CGRectInset(r, 0.25, 0.5), CGRectMake(10.5, 21, 87.25, 39.125));
  // Insets run top, left, bottom, right: the width loses 0.25 + 0.5 and the height 0.5 + 0.125.
  EXPECT_EQ(UIEdgeInsetsInsetRect(r, UIEdgeInsetsMake(0.5, 0.25, 0.125, 0.5)), CGRectMake(10.5, 21, 87, 39.5));
  // Edges move outwards to whole numbers: the bottom 60.625 becomes 61 and the top 20.5 becomes
  // 20, hence a height of 41.
  EXPECT_EQ(CGRectIntegral(r), CGRectMake(10, 20, 88, 41));
}

TEST(CGGeometryTest, ContainmentIsHalfOpen) {
  const CGRect r = CGRectMake(0, 0, 87.75, 10);
  EXPECT_TRUE(CGRectContainsPoint(r, {0, 0}));
  EXPECT_TRUE(CGRectContainsPoint(r, {87.7, 9.99}));
  // The right edge is outside, so two rectangles that share an edge never both contain a point on
  // it.
  EXPECT_FALSE(CGRectContainsPoint(r, {87.75, 5}));
  EXPECT_FALSE(CGRectContainsPoint(r, {-0.01, 5}));
  EXPECT_FALSE(CGRectContainsPoint(CGRectNull, {0, 0}));
}

TEST(CGGeometryTest, IntersectionUnionAndNull) {
  struct Case {
    CGRect a, b, intersection;
  } cases[] = {
      {CGRectMake(0, 0, 10, 10), CGRectMake(5, 5, 10, 10), CGRectMake(5, 5, 5, 5)},
      {CGRectMake(0, 0, 10, 10), CGRectMake(2.5, -1, 1.25, 20), CGRectMake(2.5, 0, 1.25, 10)},
      {CGRectMake(0, 0, 10, 10), CGRectMake(10, 0, 5, 5), CGRectMake(10, 0, 0, 5)},  // touching edges
      {CGRectMake(10, 10, -10, -10), CGRectMake(0, 0, 5, 5), CGRectMake(0, 0, 5, 5)},  // negative size
  };
  for (const auto& c : cases) EXPECT_EQ(CGRectIntersection(c.a, c.b), c.intersection);
  EXPECT_TRUE(CGRectIsNull(CGRectIntersection(CGRectMake(0, 0, 1, 1), CGRectMake(2, 2, 1, 1))));
  // Touching edges give an intersection of zero width in the table above, but do not count as
  // intersecting.
  EXPECT_FALSE(CGRectIntersectsRect(CGRectMake(0, 0, 10, 10), CGRectMake(10, 0, 5, 5)));
  EXPECT_EQ(CGRectUnion(CGRectNull, CGRectMake(1, 2, 3, 4)), CGRectMake(1, 2, 3, 4));
  EXPECT_EQ(CGRectUnion(CGRectMake(0, 0, 1, 1), CGRectMake(2, 3, 1, 1)), CGRectMake(0, 0, 3, 4));
  // Taking 6 from both sides of 10 would leave -2, which gives the null rectangle.
  EXPECT_TRUE(CGRectIsNull(CGRectInset(CGRectMake(0, 0, 10, 10), 6, 0)));
}

TEST(CGGeometryTest, TransformsComposeLikeThePlatform) {
  // Scale then translate: the translation is scaled too, as with CGAffineTransformScale(t, ...).
  const CGAffineTransform t = CGAffineTransformScale(CGAffineTransformMakeTranslation(10, 20), 2, 3);
  // (1, 1) is scaled to (2, 3) and then moved by (10, 20).
  EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, t), CGPointMake(12, 23));
  const CGAffineTransform inv = CGAffineTransformInvert(t);
  const CGPoint back = CGPointApplyAffineTransform(CGPointApplyAffineTransform({7.5, -2.25}, t), inv);
  EXPECT_NEAR(back.x, 7.5, 1e-12);
  EXPECT_NEAR(back.y, -2.25, 1e-12);
  // The flip maps 0..10 to -10..0; the result has its origin at -10 and a positive height.
  EXPECT_EQ(CGRectApplyAffineTransform(CGRectMake(0, 0, 10, 10), CGAffineTransformMakeScale(0.5, -1)),
            CGRectMake(0, -10, 5, 10));
  // A scale of 0 has no inverse; the identity comes back instead.
  EXPECT_TRUE(CGAffineTransformIsIdentity(CGAffineTransformInvert(CGAffineTransformMakeScale(0, 1))));
  const CGPoint rotated = CGPointApplyAffineTransform({1, 0}, CGAffineTransformMakeRotation(M_PI / 2));
  EXPECT_NEAR(rotated.x, 0, 1e-12);
  EXPECT_NEAR(rotated.y, 1, 1e-12);
}
