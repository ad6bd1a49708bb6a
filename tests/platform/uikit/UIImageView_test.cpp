/*
 * Checks where an image view places its picture, how it tints templates and which animation frame
 * it shows. Placement is tested as a pure calculation without a view, and animation is tested by
 * moving a manual clock by hand.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "tests/support/foundation/ManualTime.h"

TEST(UIImageViewTest, ContentModesPlaceThePicture) {
  // Twice as wide as the box and equally high. Fitting scales by 0.5 to 100 × 50, with (100 - 50)
  // / 2 = 25 above. Filling and centring keep 200 × 100 and start at (100 - 200) / 2 = -50, while
  // right alignment starts at 100 - 200 = -100.
  const CGSize picture{200, 100};
  const CGRect box = CGRectMake(0, 0, 100, 100);
  struct Case {
    UIViewContentMode mode;
    CGRect expected;
  } cases[] = {
      {UIViewContentModeScaleToFill, CGRectMake(0, 0, 100, 100)},
      {UIViewContentModeScaleAspectFit, CGRectMake(0, 25, 100, 50)},
      {UIViewContentModeScaleAspectFill, CGRectMake(-50, 0, 200, 100)},
      {UIViewContentModeCenter, CGRectMake(-50, 0, 200, 100)},
      {UIViewContentModeTopLeft, CGRectMake(0, 0, 200, 100)},
      {UIViewContentModeBottomRight, CGRectMake(-100, 0, 200, 100)},
      {UIViewContentModeRight, CGRectMake(-100, 0, 200, 100)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UIImageView::imageRectForContentMode(picture, box, c.mode), c.expected) << c.mode;
  }
}

TEST(UIImageViewTest, DrawsTemplatesInTheTintAndDoesNotTakeTouches) {
  auto view = UIImageView::createWithImage(UIImage::imageWithColor(UIColor::blackColor(), {4, 4})
                                               ->imageWithRenderingMode(UIImageRenderingModeAlwaysTemplate));
  // With no frame given, the view takes the size of its picture.
  EXPECT_EQ(view->frame(), CGRectMake(0, 0, 4, 4));
  EXPECT_FALSE(view->isUserInteractionEnabled());
  view->setTintColor(UIColor::redColor());
  // The picture is black, so a red pixel can only come from the tint.
  EXPECT_EQ(view->snapshotImage(1)->colorAtPixel(1, 1), UIColor::redColor());
}

TEST(UIImageViewTest, FrameAnimationFollowsTheClock) {
  ManualTime time;
  auto view = UIImageView::create(CGRectMake(0, 0, 4, 4));
  auto red = UIImage::imageWithColor(UIColor::redColor(), {4, 4});
  auto blue = UIImage::imageWithColor(UIColor::blueColor(), {4, 4});
  view->setAnimationImages({red, blue});
  // Two pictures share one second, half a second each: at 0.6 the second is showing, and at 1.2
  // the only round is over.
  view->setAnimationDuration(1);
  view->setAnimationRepeatCount(1);
  view->startAnimating();
  EXPECT_EQ(view->displayedImage(), red);
  time.clock().advance(Clock::seconds(0.6));
  EXPECT_EQ(view->displayedImage(), blue);
  time.clock().advance(Clock::seconds(0.6));  // one round only: back to the still image
  // No still image was set, so there is nothing to go back to and the result is null.
  EXPECT_EQ(view->displayedImage(), nullptr);
  view->stopAnimating();
  EXPECT_FALSE(view->isAnimating());
}
