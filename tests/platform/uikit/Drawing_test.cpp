/*
 * Renders into small bitmaps at scale 1 and reads back single pixels, so a point coordinate is
 * also a pixel index. The path, clip, gradient and shadow tests paint through draw(), which opens
 * and closes an image context around their code; the mask and alpha tests render views with
 * snapshotImage. Alpha is the usual probe: 0 where nothing was painted, 1 where the paint is
 * solid. Sample points for exact checks lie clear of curved edges, where smoothing could give
 * values in between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/uikit/CAShapeLayer.h"
#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

namespace {
// Begin makes the new context current, which is how setFill and fill find it without being passed
// one. The image must be taken before End closes the context. Passing false for opaque keeps
// unpainted pixels at alpha 0, which the tests depend on.
std::shared_ptr<UIImage> draw(const CGSize& size, const std::function<void(CGContextRef)>& body) {
  UIGraphicsBeginImageContextWithOptions(size, false, 1);
  body(UIGraphicsGetCurrentContext());
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}
double alphaAt(const std::shared_ptr<UIImage>& image, int x, int y) { return image->colorAtPixel(x, y).alpha(); }
}  // namespace

TEST(DrawingTest, RoundedRectanglesRoundOnlyTheChosenCorners) {
  auto image = draw({40, 40}, [](CGContextRef) {
    UIColor::redColor().setFill();
    UIBezierPath::bezierPathWithRoundedRect(CGRectMake(0, 0, 40, 40), UIRectCornerTopLeft | UIRectCornerTopRight,
                                            {10, 10})
        .fill();
  });
  // The pixel's centre (0.5, 0.5) is about 13.4 from the arc's centre (10, 10), beyond the radius
  // of 10, so it stays empty.
  EXPECT_EQ(alphaAt(image, 0, 0), 0);
  EXPECT_EQ(alphaAt(image, 39, 0), 0);
  EXPECT_EQ(alphaAt(image, 0, 39), 1);
  EXPECT_EQ(alphaAt(image, 39, 39), 1);
  EXPECT_EQ(alphaAt(image, 20, 1), 1);
}

TEST(DrawingTest, ArcToPointBuildsTheSameRoundedOutline) {
  // The rounded-rectangle recipe of arcs through each corner, as the badge draws it.
  auto image = draw({40, 20}, [](CGContextRef ctx) {
    const CGRect r = CGRectMake(0, 0, 40, 20);
    CGContextBeginPath(ctx);
    // Starting halfway up the left side lets the first arc run into its corner along a straight
    // edge. Each call rounds the corner given by its first point and heads for its second. Radius
    // 8 fits the height of 20: two arcs take 16 and leave 4 straight.
    CGContextMoveToPoint(ctx, CGRectGetMinX(r), CGRectGetMidY(r));
    CGContextAddArcToPoint(ctx, CGRectGetMinX(r), CGRectGetMinY(r), CGRectGetMidX(r), CGRectGetMinY(r), 8);
    CGContextAddArcToPoint(ctx, CGRectGetMaxX(r), CGRectGetMinY(r), CGRectGetMaxX(r), CGRectGetMidY(r), 8);
    CGContextAddArcToPoint(ctx, CGRectGetMaxX(r), CGRectGetMaxY(r), CGRectGetMidX(r), CGRectGetMaxY(r), 8);
    CGContextAddArcToPoint(ctx, CGRectGetMinX(r), CGRectGetMaxY(r), CGRectGetMinX(r), CGRectGetMidY(r), 8);
    // Joins the end of the last arc to the starting point on the left side.
    CGContextClosePath(ctx);
    CGContextSetFillColorWithColor(ctx, UIColor::blueColor());
    CGContextFillPath(ctx);
  });
  for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {0, 19}, {39, 19}}) EXPECT_EQ(alphaAt(image, x, y), 0);
  EXPECT_EQ(alphaAt(image, 20, 0), 1);
  EXPECT_EQ(alphaAt(image, 0, 10), 1);
  EXPECT_EQ(alphaAt(image, 20, 10), 1);
}

TEST(DrawingTest, EvenOddPathsAndClips) {
  UIBezierPath ring = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(0, 0, 40, 40));
  ring.appendPath(UIBezierPath::bezierPathWithOvalInRect(CGRectMake(10, 10, 20, 20)));
  // The centre lies inside both ovals. The default rule counts it as inside; even-odd takes two
  // enclosing outlines as outside, which opens the hole.
  EXPECT_TRUE(ring.containsPoint({20, 20}));
  ring.setUsesEvenOddFillRule(true);
  EXPECT_FALSE(ring.containsPoint({20, 20}));
  EXPECT_TRUE(ring.containsPoint({5, 20}));
  EXPECT_EQ(ring.bounds(), CGRectMake(0, 0, 40, 40));

  auto clipped = draw({40, 40}, [&](CGContextRef ctx) {
    // The clip follows the path's even-odd rule, so filling the whole square paints the ring and
    // leaves the hole empty.
    ring.addClip();
    CGContextSetFillColorWithColor(ctx, UIColor::greenColor());
    CGContextFillRect(ctx, CGRectMake(0, 0, 40, 40));
  });
  EXPECT_EQ(alphaAt(clipped, 20, 20), 0);
  EXPECT_EQ(alphaAt(clipped, 4, 20), 1);
}

TEST(DrawingTest, GradientsPaintOnlyBetweenTheirEndsUnlessExtended) {
  // Two RGBA colours: solid white, then white with alpha 0. Alpha therefore falls evenly from 1 at
  // y 10 to 0 at y 30, and is about 0.5 at y 20.
  const CGFloat components[] = {1, 1, 1, 1, 1, 1, 1, 0};
  const CGFloat locations[] = {0, 1};
  auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, locations, 2);
  auto plain = draw({10, 40}, [&](CGContextRef ctx) {
    CGContextDrawLinearGradient(ctx, gradient, {0, 10}, {0, 30}, 0);
  });
  EXPECT_EQ(alphaAt(plain, 5, 5), 0);
  // Pixels are sampled at their centres, so row 10 stands for y 10.5 and gives about 0.975; the
  // tolerance allows for that.
  EXPECT_NEAR(alphaAt(plain, 5, 10), 1, 0.05);
  EXPECT_NEAR(alphaAt(plain, 5, 20), 0.5, 0.05);
  EXPECT_EQ(alphaAt(plain, 5, 35), 0);
  auto extended = draw({10, 40}, [&](CGContextRef ctx) {
    CGContextDrawLinearGradient(ctx, gradient, {0, 10}, {0, 30},
                                kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
  });
  // Row 5 lies before the start and now takes the start colour, where the plain drawing left it
  // empty.
  EXPECT_NEAR(alphaAt(extended, 5, 5), 1, 0.01);
}

TEST(DrawingTest, ShadowsFallBesideTheShape) {
  auto image = draw({40, 40}, [](CGContextRef ctx) {
    // With no blur the shadow is a sharp copy 6 points lower, covering y 16 to 36. Row 33 is below
    // the square but inside the shadow, and the square hides the shadow at row 20.
    CGContextSetShadowWithColor(ctx, {0, 6}, 0, UIColor::blueColor());
    CGContextSetFillColorWithColor(ctx, UIColor::whiteColor());
    CGContextFillRect(ctx, CGRectMake(10, 10, 20, 20));
  });
  EXPECT_EQ(image->colorAtPixel(20, 20), UIColor::whiteColor());
  EXPECT_EQ(image->colorAtPixel(20, 33), UIColor::blueColor());
  EXPECT_EQ(alphaAt(image, 20, 5), 0);
}

TEST(DrawingTest, AShapeMaskLimitsTheViewAndItsSubviews) {
  auto card = UIView::create(CGRectMake(0, 0, 60, 40));
  card->setBackgroundColor(UIColor::whiteColor());
  // The band covers the card's top corners, so the corner pixel shows whether the mask cuts
  // subviews too.
  auto band = UIView::create(CGRectMake(0, 0, 60, 20));
  band->setBackgroundColor(UIColor::redColor());
  card->addSubview(band);
  auto mask = CAShapeLayer::create();
  // The mask is placed in the card's own coordinates, hence bounds and not frame.
  mask->setFrame(card->bounds());
  mask->setPath(UIBezierPath::bezierPathWithRoundedRect(card->bounds(), UIRectCornerTopLeft | UIRectCornerTopRight,
                                                        {8, 8}));
  card->layer().setMask(mask);
  auto image = card->snapshotImage(1);
  ASSERT_TRUE(image);
  EXPECT_EQ(alphaAt(image, 0, 0), 0);   // the subview is cut at the rounded corner
  EXPECT_EQ(image->colorAtPixel(30, 5), UIColor::redColor());
  EXPECT_EQ(image->colorAtPixel(0, 39), UIColor::whiteColor());

  // The layer's own corner radius with chosen corners and clipping does the same.
  card->layer().setMask(nullptr);
  // The mask has to be off by now, or its cut at the top left would hide the red pixel checked
  // below.
  card->layer().setCornerRadius(8);
  // Only the lower left corner is rounded now: (0, 0) shows the band again and (0, 39) is cut.
  card->layer().setMaskedCorners(kCALayerMinXMaxYCorner);
  card->setClipsToBounds(true);
  image = card->snapshotImage(1);
  EXPECT_EQ(image->colorAtPixel(0, 0), UIColor::redColor());
  EXPECT_EQ(alphaAt(image, 0, 39), 0);
}

namespace {
// Outlines itself while drawing, as a message card does: a mask of its bounds less a 10-point band
// at the bottom.
class SelfOutlining final : public UIView {
 public:
  static std::shared_ptr<SelfOutlining> create(const CGRect& frame) { return construct<SelfOutlining>(frame); }
  void drawRect(const CGRect& rect) override {
    auto mask = CAShapeLayer::create();
    mask->setFrame(rect);
    // For a 40 by 40 rect the mask is 30 high, so rows 30 to 39 are cut away.
    mask->setPath(UIBezierPath::bezierPathWithRect(CGRectMake(0, 0, rect.size.width, rect.size.height - 10)));
    // The mask is set in the middle of drawing, so a picture shows it at once only if the mask is
    // read after drawRect has run.
    layer().setMask(mask);
  }
};
}  // namespace

TEST(DrawingTest, AMaskSetWhileDrawingOutlinesThatVeryPicture) {
  auto card = SelfOutlining::create(CGRectMake(0, 0, 40, 40));
  card->setBackgroundColor(UIColor::whiteColor());
  auto first = card->snapshotImage(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(alphaAt(first, 20, 35), 0);  // not the mask of a frame that never was
  EXPECT_EQ(first->colorAtPixel(20, 25), UIColor::whiteColor());

  // Taller: drawn with its new outline, not clipped to the old one.
  card->setFrame(CGRectMake(0, 0, 40, 80));
  auto taller = card->snapshotImage(1);
  // At height 80 the mask reaches y 70. Row 60 would be missing if the old 30-point mask were
  // still applied, and row 75 falls in the new band.
  EXPECT_EQ(taller->colorAtPixel(20, 60), UIColor::whiteColor());
  EXPECT_EQ(alphaAt(taller, 20, 75), 0);
}

TEST(DrawingTest, HiddenAndTransparentViewsAreSkippedAndAlphaComposes) {
  auto root = UIView::create(CGRectMake(0, 0, 30, 10));
  // The three views stand side by side, 10 points each, so x 5, 15 and 25 sample a, b and c in
  // turn.
  auto a = UIView::create(CGRectMake(0, 0, 10, 10));
  auto b = UIView::create(CGRectMake(10, 0, 10, 10));
  auto c = UIView::create(CGRectMake(20, 0, 10, 10));
  for (auto& v : {a, b, c}) {
    v->setBackgroundColor(UIColor::blackColor());
    root->addSubview(v);
  }
  b->setHidden(true);
  // Solid black under a view alpha of 0.5 comes out at 0.5. The root has no background set, so
  // nothing shows through from behind.
  c->setAlpha(0.5);
  auto image = root->snapshotImage(1);
  EXPECT_EQ(alphaAt(image, 5, 5), 1);
  EXPECT_EQ(alphaAt(image, 15, 5), 0);
  EXPECT_NEAR(alphaAt(image, 25, 5), 0.5, 0.01);
  // A view without a size gives a null image, not an empty one.
  EXPECT_EQ(UIView::create()->snapshotImage(1), nullptr);  // nothing to draw
}
