// The first-launch guide pages: pictures per screen, the enter button's place, paging and the two
// ways of leaving.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/signin/QNNavController.h"
#include "app/signin/WelcomeViewController.h"
#include <nlohmann/json.hpp>

#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// The base class brings the sandbox that the tests restart and run until idle, and the fixture
// adds the driver that shows the window, swipes, taps and finds views.
class WelcomeViewControllerTest : public AppSandboxTest {
 protected:
  // Shows the guide as the root of a navigation controller and leaves its entrance type alone.
  // That is the start-up way in, as opposed to the type 1 that the test of the About entrance
  // sets.
  std::shared_ptr<WelcomeViewController> showAtStartUp() {
    auto guide = WelcomeViewController::create();
    driver.showInWindow(QNNavController::create(guide));
    return guide;
  }

  UIDriver driver;
};

// The format must hold exactly one int conversion: "page0%d_1136@2x" with 1 gives
// "page01_1136@2x". A name of 64 characters or more would be cut to fit the buffer.
std::string pageName(const char* format, int n) {
  char name[64];
  std::snprintf(name, sizeof name, format, n);
  return name;
}

TEST_F(WelcomeViewControllerTest, EachScreenShowsItsOwnPicturesAndTheEnterButtonAboveTheHomeIndicator) {
  struct Case {
    UIScreenModel model;
    const char* format;
    CGRect button;
    const char* png;
  };
  // The button keeps 24 points at each side and 25 below it, plus 34 where there is a home
  // indicator. So 320 - 48 = 272 wide and 568 - 40 - 25 = 503 from the top, but 812 - 40 - 25 - 34
  // = 713.
  const Case cases[] = {
      {UIScreenModel::Phone320x568, "page0%d_1136@2x", {{24, 503}, {272, 40}}, "signin/welcome-320.png"},
      {UIScreenModel::Phone375x667, "page0%d_1334@2x", {{24, 602}, {327, 40}}, nullptr},
      {UIScreenModel::Phone414x736, "page0%d_2208@3x", {{24, 671}, {366, 40}}, "signin/welcome-414.png"},
      // Every phone with the home indicator keeps its 34 points free, the 828 x 1792 one too.
      {UIScreenModel::Phone375x812, "page0%d_2436@3x", {{24, 713}, {327, 40}}, nullptr},
      {UIScreenModel::Phone414x896, "page0%d_2208@3x", {{24, 797}, {366, 40}}, "signin/welcome-414x896.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Set before the guide is made, because the guide picks its pictures and frames for the
    // current screen.
    UIScreen::mainScreen().setModel(c.model);
    auto guide = showAtStartUp();
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    EXPECT_TRUE(CGRectEqualToRect(guide->btnLogin()->frame(), c.button));
    EXPECT_TRUE(guide->scrollContent()->isPagingEnabled());
    EXPECT_EQ(guide->scrollContent()->contentSize().width, 4 * screen.width);

    auto pages = driver.findAllByClass<UIImageView>({guide->scrollContent().get(), true});
    // Stops the test here on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(pages.size(), 4u);
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(pages[n - 1]->image(), UIImage::imageNamed(pageName(c.format, n))) << n;
      EXPECT_TRUE(CGRectEqualToRect(pages[n - 1]->frame(), CGRectMake((n - 1) * screen.width, 0, screen.width,
                                                                       screen.height)));
      // A picture whose shape is not the screen's keeps its proportions, cut at the page's edges.
      EXPECT_EQ(pages[n - 1]->contentMode(), UIViewContentModeScaleAspectFill) << n;
      EXPECT_TRUE(pages[n - 1]->clipsToBounds()) << n;
    }
    EXPECT_TRUE(UIApplication::sharedApplication().isStatusBarHidden());
    if (c.png) driver.saveScreenPNG(c.png);
    // The next phone's guide alone on the screen.
    driver.keyWindow()->setHidden(true);
  }
}

TEST_F(WelcomeViewControllerTest, SwipingStopsAtTheFourthPage) {
  auto guide = showAtStartUp();
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // Three swipes reach the last page; the other three must leave it where it is.
  for (int i = 0; i < 6; ++i) driver.swipe(guide->scrollContent(), UISwipeGestureRecognizerDirectionLeft);
  // The furthest offset is the content's four widths less the one on the screen.
  EXPECT_EQ(guide->scrollContent()->contentOffset().x, 3 * width);
  driver.swipe(guide->scrollContent(), UISwipeGestureRecognizerDirectionRight);
  EXPECT_EQ(guide->scrollContent()->contentOffset().x, 2 * width);
}

TEST_F(WelcomeViewControllerTest, EnteringAtStartUpStoresTheFlagSoARelaunchSkipsTheGuide) {
  showAtStartUp();
  ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
  // The flag is read back only after the defaults restart, as a relaunch would read it.
  sandbox.restartUserDefaults();
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey(WelcomeViewController::kIntroduceShownKey));
}

TEST_F(WelcomeViewControllerTest, FromAboutTheGuideSlidesFadesAndRemovesItselfWithoutTheFlag) {
  auto window = driver.showInWindow(UIViewController::create());
  // Hidden beforehand, so that finding it shown at the end proves that leaving the guide brought
  // it back.
  UIApplication::sharedApplication().setStatusBarHidden(true);
  auto guide = WelcomeViewController::create();
  guide->setEntranceType(1);
  // The view goes straight into the window without a controller presenting it, so the test gives
  // it its frame.
  guide->view()->setFrame(UIScreen::mainScreen().bounds());
  window->addSubview(guide->view());
  driver.settle();

  // Taken before the tap, which moves the pages one screen width to the left: on a screen 375
  // wide, a centre at 187.5 ends at -187.5.
  const CGFloat centre = guide->scrollContent()->center().x;
  ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
  EXPECT_TRUE(guide->btnLogin()->isHidden());
  EXPECT_EQ(guide->scrollContent()->center().x, centre - UIScreen::mainScreen().bounds().size.width);
  EXPECT_EQ(guide->view()->alpha(), 0);
  EXPECT_EQ(guide->view()->superview(), nullptr);
  EXPECT_FALSE(UIApplication::sharedApplication().isStatusBarHidden());
  // Asks for the object, because boolForKey would answer false both for a missing flag and for one
  // stored as false.
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().objectForKey(WelcomeViewController::kIntroduceShownKey).is_null());
}

}  // namespace

// The pages are full-screen pictures at the phone's scale: loading the guide decodes the first one
// only; the others come off the main thread, and a page scrolled to before its picture came gets it
// at once.
TEST_F(WelcomeViewControllerTest,
       OnlyTheFirstPictureIsDecodedAsTheGuideLoadsAndAScrolledToPageGetsItsOwnAtOnce) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  // Pictures that earlier tests loaded by name must not be at hand already.
  UIImage::clearNamedCache();
  auto guide = WelcomeViewController::create();
  guide->view();  // loaded; the main loop has not turned yet
  auto pages = driver.findAllByClass<UIImageView>({guide->scrollContent().get(), true});
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0]->image(), UIImage::imageNamed(pageName("page0%d_2436@3x", 1)));
  // Only tests for the absence of a picture: calling imageNamed for these pages would load the
  // very pictures that should not be there yet.
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(pages[i]->image()) << i + 1;

  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // Two widths along is the third page, index 2. The main loop does not run before the next check,
  // so the picture has to be set within this call.
  guide->scrollContent()->setContentOffset(CGPointMake(2 * width, 0));
  EXPECT_EQ(pages[2]->image(), UIImage::imageNamed(pageName("page0%d_2436@3x", 3)));
  EXPECT_FALSE(pages[3]->image());

  // Lets the pictures loaded off the main thread arrive; after that each page has its own,
  // scrolled to or not.
  ASSERT_TRUE(sandbox.runUntilIdle());
  for (int n = 1; n <= 4; ++n)
    EXPECT_EQ(pages[n - 1]->image(), UIImage::imageNamed(pageName("page0%d_2436@3x", n))) << n;
}
