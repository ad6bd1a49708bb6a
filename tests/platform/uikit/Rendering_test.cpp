/*
 * Draws views into PNG files, reads the files back and probes single pixels for the expected
 * colours. One test covers labels, buttons and images, the other a form of controls. Both build a
 * root view without a window, check its layout and render it at scale 2, so a probe at a point
 * uses twice its coordinates. The probes sit on flat areas, away from text and edges, because
 * those blend colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/uikit/CGContext.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIBezierPath.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPageControl.h"
#include "platform/uikit/UIProgressView.h"
#include "platform/uikit/UISegmentedControl.h"
#include "platform/uikit/UISlider.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITextField.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {
// Compares colours by their 8-bit values, which is what a PNG keeps.
::testing::AssertionResult renderedNear(const UIColor& actual, const UIColor& expected, double tolerance = 2.5 / 255) {
  // Channels are compared one by one, alpha included. The default tolerance of 2.5 / 255 accepts a
  // value that is two 8-bit steps off and rejects one that is three off.
  if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance &&
      std::abs(actual.blue() - expected.blue()) <= tolerance && std::abs(actual.alpha() - expected.alpha()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << actual.description() << " is not " << expected.description();
}

// Makes a picture with a white disc on a diagonal gradient. Its coloured corners make clipping
// visible, and its white middle gives the test a known colour to probe.
std::shared_ptr<UIImage> gradientPicture(const CGSize& size) {
  // Scale 2 matches the scale the screen is rendered at. The context becomes the current one,
  // which the fill calls below draw into.
  UIGraphicsBeginImageContextWithOptions(size, false, 2);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  const CGFloat components[] = {1, 0.6, 0, 1, 0.8, 0, 0.4, 1};
  // Eight components make two colours of red, green, blue and alpha. Without explicit locations
  // they lie at the two ends of the gradient.
  auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components, nullptr, 2);
  CGContextDrawLinearGradient(ctx, gradient, {0, 0}, {size.width, size.height}, 0);
  UIColor::whiteColor().setFill();
  // For the 88-point picture the inset of 12 leaves a disc 64 points wide, centred at 44, 44. It
  // is drawn after the gradient so that it lies on top.
  UIBezierPath::bezierPathWithOvalInRect(CGRectInset(CGRectMake(0, 0, size.width, size.height), 12, 12)).fill();
  // The image has to be taken before the context is ended, since ending it removes the context it
  // is read from.
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}
}  // namespace

TEST(RenderingTest, AScreenOfLabelsButtonsAndImagesRendersToAPNG) {
  auto screen = UIView::create(CGRectMake(0, 0, 320, 260));
  screen->setBackgroundColor(UIColor::colorWithRed(0.96, 0.96, 0.96, 1));

  auto title = UILabel::create(CGRectMake(16, 12, 288, 24));
  title->setText("工作台 Workbench 😀");
  title->setFont(UIFont::boldSystemFontOfSize(18));
  screen->addSubview(title);

  auto body = UILabel::create(CGRectMake(16, 40, 180, 60));
  // Zero means no limit on the number of lines, so the long text can wrap within the 180 points.
  body->setNumberOfLines(0);
  body->setFont(UIFont::systemFontOfSize(13));
  body->setTextColor(UIColor::darkGrayColor());
  body->setText("这是一段比较长的说明文字，会在标签的宽度内换行显示。");
  screen->addSubview(body);

  auto picture = UIImageView::create(CGRectMake(216, 40, 88, 88));
  picture->setImage(gradientPicture({88, 88}));
  picture->layer().setCornerRadius(12);
  // The corner radius alone doesn't cut off the image; clipping makes the rounded corners apply to
  // it.
  picture->setClipsToBounds(true);
  screen->addSubview(picture);

  auto primary = UIButton::buttonWithType(UIButtonTypeCustom);
  primary->setFrame(CGRectMake(16, 150, 140, 44));
  primary->setTitle("登录", UIControlStateNormal);
  primary->setBackgroundColor(UIColor::colorWithRed(0x24 / 255.0, 0x9b / 255.0, 1, 1));
  primary->layer().setCornerRadius(8);
  primary->setClipsToBounds(true);
  screen->addSubview(primary);

  auto link = UIButton::buttonWithType(UIButtonTypeSystem);
  link->setFrame(CGRectMake(170, 150, 134, 44));
  link->setTitle("忘记密码?", UIControlStateNormal);
  link->layer().setBorderWidth(1);
  link->layer().setBorderColor(UIColor::systemBlueColor());
  // Half of the 44-point height, so the ends of the border are half circles.
  link->layer().setCornerRadius(22);
  screen->addSubview(link);

  // The strong red would stand out at once if hidden views were drawn. The probe at 100, 225 lies
  // inside this frame and expects the background.
  auto hidden = UILabel::create(CGRectMake(16, 210, 288, 30));
  hidden->setBackgroundColor(UIColor::redColor());
  hidden->setHidden(true);
  screen->addSubview(hidden);

  const std::string path = testOutputPath("uikit/rendering_screen.png");
  expectCleanLayout(*screen);
  ASSERT_TRUE(screen->renderToPNG(path, 2));
  auto image = UIImage::imageWithContentsOfFile(path);
  // Stops here if the file can't be read back, because the probes below use the image.
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 640);
  EXPECT_EQ(image->pixelHeight(), 520);
  // Background, the primary button's fill, its clipped corner, the picture, the skipped hidden view.
  EXPECT_TRUE(renderedNear(image->colorAtPixel(4, 4), UIColor::colorWithRed(0.96, 0.96, 0.96, 1)));
  // The button covers x 16 to 156 and y 150 to 194, so 20, 190 is inside its lower left corner but
  // still within the radius of 8, and far from the title.
  EXPECT_TRUE(renderedNear(image->colorAtPixel(2 * 20, 2 * 190), primary->backgroundColor()));
  // This pixel is about half a point in from the button's top left corner. It lies outside the
  // rounded corner, so the background must show through.
  EXPECT_TRUE(renderedNear(image->colorAtPixel(2 * 16 + 1, 2 * 150 + 1), screen->backgroundColor()));
  // The centre of the picture, 216 + 44 and 40 + 44, where the white disc is.
  EXPECT_TRUE(renderedNear(image->colorAtPixel(2 * 260, 2 * 84), UIColor::whiteColor()));
  EXPECT_TRUE(renderedNear(image->colorAtPixel(2 * 100, 2 * 225), screen->backgroundColor()));
  // Some pixel of the title label is dark text.
  bool sawInk = false;
  // Scans one pixel row through the middle of the title, which spans y 12 to 36, and stops at the
  // first dark pixel. A scan is used because the exact place of a stroke depends on the font.
  for (int x = 32; x < 300 && !sawInk; ++x) sawInk = image->colorAtPixel(x, 2 * 24).red() < 0.3;
  EXPECT_TRUE(sawInk);
}

TEST(RenderingTest, AFormOfControlsRendersToAPNG) {
  auto screen = UIView::create(CGRectMake(0, 0, 320, 300));
  screen->setBackgroundColor(UIColor::whiteColor());

  auto account = UITextField::create(CGRectMake(16, 16, 288, 36));
  account->setBorderStyle(UITextBorderStyleRoundedRect);
  account->setPlaceholder("请输入手机号");
  screen->addSubview(account);
  auto password = UITextField::create(CGRectMake(16, 60, 288, 36));
  password->setBorderStyle(UITextBorderStyleRoundedRect);
  password->setSecureTextEntry(true);
  password->setText("secret");
  password->setClearButtonMode(UITextFieldViewModeAlways);
  screen->addSubview(password);

  // The frame gives only a position. A switch has a fixed size of its own, so the zero width and
  // height don't make it vanish.
  auto toggle = UISwitch::create(CGRectMake(16, 110, 0, 0));
  toggle->setOn(true);
  screen->addSubview(toggle);
  auto off = UISwitch::create(CGRectMake(80, 110, 0, 0));
  screen->addSubview(off);

  auto tabs = UISegmentedControl::createWithItems({"全部", "未读", "已读"});
  tabs->setFrame(CGRectMake(150, 111, 154, 29));
  tabs->setSelectedSegmentIndex(1);
  screen->addSubview(tabs);

  auto slider = UISlider::create(CGRectMake(16, 156, 288, 31));
  slider->setValue(0.3f);
  screen->addSubview(slider);
  auto progress = UIProgressView::create(CGRectMake(16, 200, 288, 2));
  progress->setProgress(0.6f);
  screen->addSubview(progress);

  auto pages = UIPageControl::create(CGRectMake(16, 215, 288, 37));
  pages->setNumberOfPages(4);
  // Pages count from zero, so the third of the four dots is the current one.
  pages->setCurrentPage(2);
  pages->setPageIndicatorTintColor(UIColor::lightGrayColor());
  pages->setCurrentPageIndicatorTintColor(UIColor::darkGrayColor());
  screen->addSubview(pages);

  auto spinner = UIActivityIndicatorView::createWithStyle(UIActivityIndicatorViewStyleGray);
  spinner->setCenter({160, 275});
  // An indicator that isn't animating hides itself by default, so it has to be started to appear
  // in the picture.
  spinner->startAnimating();
  screen->addSubview(spinner);

  const std::string path = testOutputPath("uikit/rendering_form.png");
  expectCleanLayout(*screen);
  ASSERT_TRUE(screen->renderToPNG(path, 2));
  auto image = UIImage::imageWithContentsOfFile(path);
  ASSERT_TRUE(image);
  // Left of the knob, which sits on the right while the switch is on, so the tint is visible here.
  EXPECT_TRUE(renderedNear(image->colorAtPixel(2 * 20, 2 * 125), toggle->onTintColor()));      // the switch that is on
  // Each of the three segments is about 51 points wide, so the second covers roughly x 201 to 253.
  // Two points below the top edge, the probe stays above the title.
  EXPECT_TRUE(renderedNear(image->colorAtPixel(2 * 227, 2 * 113), UIColor::systemBlueColor()));  // the selected segment
  // The bar is filled for 0.6 of 288 points, from x 16 to about 189, so x 100 is well inside the
  // filled part.
  EXPECT_TRUE(renderedNear(image->colorAtPixel(2 * 100, 2 * 201), UIColor::systemBlueColor()));  // progress filled part
}
