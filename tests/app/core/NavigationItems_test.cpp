/*
 * Checks the factory functions for navigation bar buttons, titles and small drawn pictures, as
 * well as the styling applied to bars. Items are built, unwrapped to the button inside, and
 * compared by size, image, colour and the action they fire; drawn pictures are sampled pixel by
 * pixel. Styling comes in two kinds, and the order of calls differs: direct styling changes an
 * existing bar, whereas appearance presets are process-wide and must be set before a bar is
 * created and shown. The last test puts everything together in a window and saves a picture.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/VTCustomUI.h"
#include "app/core/VTViewController.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIBarButtonView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/ToastView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// The cast gives null when the item's custom view is something other than a button. The table test
// checks for that; the others use the result directly.
std::shared_ptr<UIButton> buttonOf(const std::shared_ptr<UIBarButtonItem>& item) {
  return std::dynamic_pointer_cast<UIButton>(item->customView());
}

// The hex parts are 36 and 155 out of 255, about 0.14 and 0.61. Dividing by 255.0 keeps the
// fractions, where integer division would give 0.
UIColor blueText() { return UIColor::colorWithRed(0x24 / 255.0, 0x9b / 255.0, 1, 1); }

// Target for button actions. Its count shows that a tap really reached the bound method.
class Counter : public std::enable_shared_from_this<Counter> {
 public:
  int taps = 0;
  void tap() { ++taps; }
};

class NavigationItemsTest : public ::testing::Test {
 protected:
  AppSandbox sandbox;
  // Appearance presets and the screen model belong to the process, so without this reset a later
  // test would inherit the white titles or another scale.
  void TearDown() override {
    UIAppearance::reset();
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  }
};

TEST_F(NavigationItemsTest, ButtonsHaveTheirSizesPicturesAndActions) {
  auto counter = std::make_shared<Counter>();
  const VTCustomUI::Action action(counter, &Counter::tap);
  // One row for each kind of item. Image and background are separate expectations because some
  // buttons have both, some one of them, and the text button neither.
  struct Case {
    const char* name;
    std::shared_ptr<UIBarButtonItem> item;
    CGSize size;
    bool hasImage;
    bool hasBackground;
  };
  const Case cases[] = {
      {"back", VTCustomUI::whiteArrowItem(action), {60, 44}, true, false},
      {"text", VTCustomUI::itemWithTitle("完成", action), {70, 44}, false, false},
      {"image", VTCustomUI::rightItem(action, UIImage::imageNamed("btn_navAdd.png")), {44, 44}, true, false},
      {"titled image", VTCustomUI::rightItem("新建", action, UIImage::imageNamed("btn_navAdd.png")), {44, 30}, true, true},
      {"home", VTCustomUI::homeItem(action), {22, 22}, true, false},
      {"edit", VTCustomUI::editItem(action), {22, 22}, true, false},
      {"refresh", VTCustomUI::refreshItem(action), {44, 30}, true, false},
      {"add", VTCustomUI::addItem(action), {44, 30}, true, true},
      {"add (workflow)", VTCustomUI::addItem_WF(action), {44, 30}, true, false},
      {"blue", VTCustomUI::blueItem("发送", action), {48, 26}, false, true},
  };
  int expectedTaps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto button = buttonOf(c.item);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->bounds().size, c.size);
    EXPECT_EQ(button->buttonType(), UIButtonTypeCustom);
    EXPECT_EQ(static_cast<bool>(button->imageForState(UIControlStateNormal)), c.hasImage);
    EXPECT_EQ(static_cast<bool>(button->backgroundImageForState(UIControlStateNormal)), c.hasBackground);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    // All rows share one counter, so the total must rise by exactly one per row, up to 10 after
    // the last. A button that fires twice or not at all fails in its own row, which the trace
    // names.
    EXPECT_EQ(counter->taps, ++expectedTaps);
  }
}

TEST_F(NavigationItemsTest, TextButtonsKeepTheirColoursAndFonts) {
  // An empty action is enough here, since nothing is tapped.
  auto text = buttonOf(VTCustomUI::itemWithTitle("完成", {}));
  EXPECT_EQ(text->titleColorForState(UIControlStateNormal), blueText());
  EXPECT_EQ(text->titleLabel()->font(), UIFont::fontWithName("Helvetica", 17));
  EXPECT_EQ(text->contentHorizontalAlignment(), UIControlContentHorizontalAlignmentRight);

  auto back = buttonOf(VTCustomUI::whiteArrowItem({}));
  EXPECT_EQ(back->titleForState(UIControlStateNormal), "返回");
  EXPECT_EQ(back->titleColorForState(UIControlStateNormal), blueText());
  // The negative left inset pulls the arrow towards the screen edge.
  EXPECT_EQ(back->imageEdgeInsets(), UIEdgeInsetsMake(0, -30, 0, 0));

  auto blue = buttonOf(VTCustomUI::blueItem("发送", {}));
  EXPECT_EQ(blue->titleColorForState(UIControlStateNormal), UIColor::whiteColor());
  // The pressed state needs a background of its own, or a touch would give no visible answer.
  EXPECT_NE(blue->backgroundImageForState(UIControlStateHighlighted),
            blue->backgroundImageForState(UIControlStateNormal));

  // A positive left inset and a negative right inset both shift the picture to the right, towards
  // the edge of the bar. With no picture at all the inset is still set.
  EXPECT_EQ(buttonOf(VTCustomUI::rightItem({}, nullptr))->imageEdgeInsets(), UIEdgeInsetsMake(0, 15, 0, 0));
  EXPECT_EQ(buttonOf(VTCustomUI::addItem_WF({}))->imageEdgeInsets(), UIEdgeInsetsMake(0, 0, 0, -17));
}

TEST_F(NavigationItemsTest, ImageItemIsExactlyAsLargeAsItsPicture) {
  // Sizes are in points while the picture is made at scale 2. The width 61.5 is 123 pixels, so
  // this row fails if the button's frame is rounded to whole points or taken from the pixel size.
  for (const CGSize size : {CGSize{13, 7}, CGSize{30, 30}, CGSize{61.5, 20}}) {
    auto picture = UIImage::imageWithColor(UIColor::redColor(), size, 2);
    EXPECT_EQ(buttonOf(VTCustomUI::imageItem({}, picture))->frame(), CGRectMake(0, 0, size.width, size.height));
  }
}

TEST_F(NavigationItemsTest, TitleLabelIsAsWideAsItsText) {
  auto empty = VTCustomUI::titleLabel("");
  // An empty text has no width but keeps the full bar height of 44.
  EXPECT_EQ(empty->frame(), CGRectMake(0, 0, 0, 44));
  auto shortTitle = VTCustomUI::titleLabel("设置");
  auto longTitle = VTCustomUI::titleLabel("账号与安全中心的登录设备管理");
  EXPECT_GT(shortTitle->frame().size.width, 0);
  // The texts have 14 and 2 characters, roughly a factor of seven. Asking for more than four
  // proves that the width follows the text and leaves room for differences between fonts.
  EXPECT_GT(longTitle->frame().size.width, 4 * shortTitle->frame().size.width);
  EXPECT_EQ(longTitle->frame().size.height, 44);
  EXPECT_EQ(longTitle->font(), UIFont::boldSystemFontOfSize(17));
  EXPECT_EQ(longTitle->textAlignment(), NSTextAlignmentCenter);
  EXPECT_EQ(longTitle->textColor(), UIColor::blackColor());

  auto white = VTCustomUI::titleLabelWidth(120, "消息");
  // This variant takes its width from the caller instead of measuring the text, and is 20 high
  // rather than 44.
  EXPECT_EQ(white->frame(), CGRectMake(0, 0, 120, 20));
  EXPECT_EQ(white->textColor(), UIColor::whiteColor());
  EXPECT_EQ(white->font(), VTCustomUI::navigationBarTitleFont());
}

TEST_F(NavigationItemsTest, DotImageOnAScaleTwoScreen) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  auto dot = VTCustomUI::dotImageWithColor(UIColor::redColor());
  ASSERT_TRUE(dot);
  EXPECT_EQ(dot->size(), CGSizeMake(16, 16));
  // The picture is 16 by 16 at scale 1 even on a scale-two screen, so the pixel coordinates below
  // equal points and (8, 8) is the middle.
  EXPECT_EQ(dot->scale(), 1);
  const UIColor inner = dot->colorAtPixel(8, 8);  // inside the ring: the half-transparent disc
  EXPECT_NEAR(inner.alpha(), 0.5, 0.02);
  EXPECT_NEAR(inner.red(), 1, 0.02);
  // The ring (radius 6 around the middle, one pixel wide, half on each of two rows) in the full colour.
  const UIColor ring = dot->colorAtPixel(8, 2);
  // The ring covers half of this row on top of the half-transparent disc, about 0.5 + 0.5 × 0.5 =
  // 0.75. The disc alone would stay near 0.5, so 0.7 tells the two apart.
  EXPECT_GT(ring.alpha(), 0.7);
  EXPECT_NEAR(ring.red(), 1, 0.02);
  EXPECT_LT(dot->colorAtPixel(0, 0).alpha(), 0.1);  // the corner lies outside the disc

  auto square = VTCustomUI::rectImageWithColor(UIColor::greenColor());
  EXPECT_EQ(square->size(), CGSizeMake(15, 15));
  EXPECT_EQ(square->colorAtPixel(7, 7), UIColor::greenColor());
}

TEST_F(NavigationItemsTest, CustomStyleIsWhiteOpaqueAndTheSameTwice) {
  // One bar is styled once and the other twice. They have to end up alike, so a screen may apply
  // the style again whenever it appears.
  auto once = UINavigationBar::create(CGRectMake(0, 0, 375, 44));
  auto twice = UINavigationBar::create(CGRectMake(0, 0, 375, 44));
  VTCustomUI::customStyleForNavigationBar(*once);
  VTCustomUI::customStyleForNavigationBar(*twice);
  VTCustomUI::customStyleForNavigationBar(*twice);
  for (const auto& bar : {once, twice}) {
    EXPECT_FALSE(bar->isTranslucent());
    ASSERT_TRUE(bar->backgroundImageForBarMetrics(UIBarMetricsDefault));
    EXPECT_EQ(bar->backgroundImageForBarMetrics(UIBarMetricsDefault)->colorAtPixel(0, 0), UIColor::whiteColor());
    EXPECT_FALSE(bar->shadowImage());  // the line under the bar is left alone
  }
  EXPECT_EQ(once->snapshotImage(1)->colorAtPixel(100, 20), twice->snapshotImage(1)->colorAtPixel(100, 20));

  VTCustomUI::navigationBarShadow(*once);
  // The shadow is drawn outside the bar's bounds, so clipping would hide it.
  EXPECT_FALSE(once->clipsToBounds());
  EXPECT_EQ(once->layer().shadowColor(), UIColor::colorWithRed(0.85, 0.85, 0.85, 1));
  EXPECT_EQ(once->layer().shadowOffset(), CGSizeMake(0, 1));
  EXPECT_EQ(once->layer().shadowOpacity(), 1);
  EXPECT_EQ(once->layer().shadowRadius(), 1);
}

TEST_F(NavigationItemsTest, AppearancePresetsReachBarsMadeAfterwards) {
  UIDriver driver;
  // The preset has to come before the controller below is created, because it reaches the bar
  // through the appearance store and not by a direct call.
  VTCustomUI::modifyPopControllerForFeedBack();
  auto titles = UIAppearance::forClass<UINavigationBar>().get<NSAttributeDictionary>("titleTextAttributes");
  ASSERT_TRUE(titles);
  EXPECT_EQ(titles->foregroundColor, UIColor::whiteColor());
  EXPECT_EQ(titles->font, UIFont::fontWithName("HelveticaNeue-Bold", 17));
  EXPECT_EQ(UIAppearance::forClass<UIBarButtonView>().get<UIColor>("tintColor"), UIColor::whiteColor());

  auto navigation = UINavigationController::create(VTViewController::create());
  driver.showInWindow(navigation);
  EXPECT_EQ(navigation->navigationBar().titleTextAttributes().foregroundColor, UIColor::whiteColor());
  EXPECT_EQ(navigation->navigationBar().tintColor(), UIColor::whiteColor());
  ASSERT_TRUE(navigation->navigationBar().backgroundImageForBarMetrics(UIBarMetricsDefault));

  // The second preset must undo the first in the same store: black titles, blue tint and no
  // background picture. A new controller is used because the check concerns bars made from now on.
  VTCustomUI::modifyPopController();
  EXPECT_EQ(UIAppearance::forClass<UINavigationBar>().get<NSAttributeDictionary>("titleTextAttributes")->foregroundColor,
            UIColor::blackColor());
  EXPECT_EQ(UIAppearance::forClass<UIBarButtonView>().get<UIColor>("tintColor"), UIColor::blueColor());
  auto later = UINavigationController::create(VTViewController::create());
  driver.showInWindow(later);
  EXPECT_FALSE(later->navigationBar().backgroundImageForBarMetrics(UIBarMetricsDefault));
  EXPECT_EQ(later->navigationBar().titleTextAttributes().foregroundColor, UIColor::blackColor());
}

// A person looks at this one: a base screen in its navigation stack with the kit's items.
TEST_F(NavigationItemsTest, RendersABaseScreenWithItsNavigationItems) {
  UIDriver driver;
  auto root = VTViewController::create();
  auto screen = VTViewController::create();
  auto navigation = UINavigationController::create(root);
  driver.showInWindow(navigation);
  // The root is shown first and the screen is pushed on top of it, as a back button makes sense
  // only with something to return to. The check on the left item further down depends on this
  // order.
  navigation->pushViewController(screen, false);
  driver.settle();
  VTCustomUI::customStyleForNavigationBar(navigation->navigationBar());
  screen->setNavBarBottomLine(navigation->navigationBar(), "e5e5e5");
  screen->navigationItem().setTitleView(VTCustomUI::titleLabel("账号与安全"));
  screen->navigationItem().setRightBarButtonItem(VTCustomUI::itemWithTitle("完成", {}));
  auto tip = VTCustomUI::titleLabel("登录设备");
  // The label arrives at the origin with a measured width. Only its position changes, so the text
  // still fits.
  tip->setFrame(CGRectMake(20, 40, tip->frame().size.width, 44));
  screen->view()->addSubview(tip);
  driver.settle();
  screen->toast(Value("已保存"));
  // Loading starts while the toast is up. The toast must stay active and visible next to the
  // loading display.
  screen->startLoading();
  driver.settle();

  auto toast = ToastView::activeToast(*screen->view());
  ASSERT_TRUE(toast);
  EXPECT_TRUE(UIDriver::isVisible(*toast));
  EXPECT_EQ(navigation->navigationBar().displayedTitle(), "账号与安全");
  ASSERT_EQ(navigation->navigationBar().leftItemViews().size(), 1u);
  // The sole item on the left has to be the screen's own back button, not one added by the bar.
  EXPECT_EQ(navigation->navigationBar().leftItemViews()[0], screen->backBtn());
  // Saving must succeed, but the content of the picture is not compared with anything.
  ASSERT_TRUE(driver.saveScreenPNG(sandbox.path("base-screen.png")));
}

}  // namespace
