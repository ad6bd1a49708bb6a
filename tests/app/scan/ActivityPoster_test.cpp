/*
 * Opens the activity poster as a popup over an owner screen, closes it in different ways and
 * checks what remains in the user defaults, in the shell's flag and on the screen. The fixture
 * stores the user id, activity id and picture address first, since the recorded entry and the
 * picture come from them. A test that needs the picture calls downloadPoster() before open(), so
 * that it is cached by the time the poster looks for it. The owner is both the presenter and the
 * delegate: it takes the popup down and notes the state it sees during the callbacks, which the
 * tests compare after the run loop is idle.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/VTViewController.h"
#include "app/scan/ActivityController.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/services/ImageCache.h"
#include "platform/services/ImageLoader.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/PictureHost.h"
#include "tests/support/ui/UIDriver.h"

namespace {

namespace Popup = UIViewController_MJPopupViewController;

// The poster picture host on 127.0.0.1: "/poster.png" is a 60 by 74 picture, anything else 404.
class PosterHost final : public PictureHost {
 public:
  // At scale 1 the 60 by 74 points are also 60 by 74 pixels, the numbers by which the first test
  // recognises this picture.
  PosterHost() {
    setPicture("/poster.png",
               UIImagePNGRepresentation(UIImage::imageWithColor(UIColor(0.9, 0.2, 0.1, 1), {60, 74}, 1)));
  }
};

// The screen on top, as the shell's delegate of the poster: it removes the popup from itself and
// writes down every call with what the poster had done by then.
class PosterOwner final : public VTViewController, public ActivityDelegate {
 public:
  // Callback names in the order they came, so a test can check the sequence as well as the number
  // of calls.
  std::vector<std::string> calls;
  // Keeps the poster alive while it is open. It is dropped in dismiss_activity(), which lets a
  // test check that nothing else still holds the poster.
  std::shared_ptr<ActivityController> poster;
  Value usersAtClick;
  // This and the next field start as true although the tests expect false, so a click that never
  // came cannot pass for a correct one.
  bool flagAtClick = true;
  bool popupAtClick = true;

  void poster_click() override {
    calls.push_back("poster_click");
    usersAtClick = NSUserDefaults::standardUserDefaults().objectForKey(ActivityController::kUsersKey);
    flagAtClick = AppDelegate::shared()->isShowActivity();
    // Looks for the overlay at the moment of the call, since by the end of the test it would be
    // gone in either order of closing and clicking.
    popupAtClick = view()->viewWithTag(Popup::kOverlayViewTag) != nullptr;
  }
  // The popup is dismissed first and the owner's reference released after it, so the poster is
  // still held while its view is being taken down.
  void dismiss_activity() override {
    calls.push_back("dismiss_activity");
    Popup::dismissPopupViewControllerWithanimation(*this);
    poster.reset();
  }
};

class ActivityPosterTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    appDelegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(appDelegate);
    // Pictures an earlier test left in the shared cache must not stand in for the ones this test
    // loads or leaves out.
    ImageCache::sharedImageCache().clearMemory();
    owner = std::make_shared<PosterOwner>();
    navigation = UINavigationController::create(owner);
    window = driver.showInWindow(navigation);
    // With these defaults a closed poster records "42+a1": the user id, a plus sign and the
    // activity id.
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setObject(Value("42"), "UserDefaultsBmrUserId");
    defaults.setObject(Value("a1"), ActivityController::kActivityIdKey);
    defaults.setObject(Value(host.url("/poster.png")), ActivityController::kPictureKey);
  }
  void TearDown() override {
    // Work still queued is run while the application and its delegate exist, before the shared
    // state is reset.
    sandbox.runUntilIdle();
    ImageCache::sharedImageCache().clearMemory();
    UIApplication::sharedApplication().reset();
  }

  // What the shell's activity-configuration answer does: the picture into the loader's disk cache.
  void downloadPoster() {
    bool done = false;
    std::shared_ptr<UIImage> loaded;
    ImageLoader::sharedLoader().loadImageWithURL(
        host.url("/poster.png"),
        [&](const std::shared_ptr<UIImage>& image, const std::optional<NSError>&, ImageCacheType, const std::string&) {
          loaded = image;
          done = true;
        });
    ASSERT_TRUE(sandbox.runUntil([&] { return done; }));
    ASSERT_TRUE(loaded);
    // The flush completes pending cache writes before the memory copy is dropped. Afterwards the
    // poster can find the picture only on disk, as after a fresh start of the application.
    ImageCache::sharedImageCache().flush();
    ImageCache::sharedImageCache().clearMemory();
  }

  // As the shell opens it: full screen, fading, from the top screen, flag set.
  std::shared_ptr<ActivityController> open() {
    auto poster = ActivityController::create();
    poster->view()->setFrame(UIScreen::mainScreen().bounds());
    poster->setDelegate_activity(owner);
    appDelegate->setPopType(1);
    owner->poster = poster;
    Popup::presentPopupViewController(*owner, poster);
    appDelegate->setIsShowActivity(true);
    sandbox.runUntilIdle();
    return poster;
  }

  // Searches from the navigation controller's view, which contains the owner's view, so an overlay
  // placed in either is found.
  bool popupShows() const { return navigation->view()->viewWithTag(Popup::kOverlayViewTag) != nullptr; }
  static Value users() { return NSUserDefaults::standardUserDefaults().objectForKey(ActivityController::kUsersKey); }

  PosterHost host;
  UIDriver driver;
  std::shared_ptr<AppDelegate> appDelegate;
  std::shared_ptr<PosterOwner> owner;
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<UIWindow> window;
};

TEST_F(ActivityPosterTest, ShowsTheDownloadedPictureCentredWithTheCloseButtonBelow) {
  downloadPoster();
  auto poster = open();
  ASSERT_TRUE(popupShows());

  auto picture = poster->imageView();
  ASSERT_TRUE(picture && picture->image());
  EXPECT_EQ(picture->image()->pixelWidth(), 60);
  EXPECT_EQ(picture->image()->pixelHeight(), 74);
  EXPECT_TRUE(UIDriver::isVisible(*picture));
  // 375 by 667 points: 315 wide, 387.45 high, centred.
  const CGRect frame = picture->frame();
  // The side margins are (375 - 315) / 2 = 30, and the height is 315 * 1.23 = 387.45. The top is
  // therefore (667 - 387.45) / 2 = 139.775.
  EXPECT_DOUBLE_EQ(frame.origin.x, 30);
  EXPECT_DOUBLE_EQ(frame.size.width, 315);
  EXPECT_DOUBLE_EQ(frame.size.height, 315 * 1.23);
  EXPECT_DOUBLE_EQ(frame.origin.y, (667 - 315 * 1.23) / 2);

  auto close = poster->btnClose();
  ASSERT_TRUE(close);
  // The 40-point button is centred at (375 - 40) / 2 = 167.5. Its top is 139.775 + 387.45 + 15 =
  // 542.225.
  EXPECT_EQ(close->frame(), CGRectMake(167.5, CGRectGetMaxY(frame) + 15, 40, 40));
  EXPECT_TRUE(close->imageForState(UIControlStateNormal)) << "activity_close_new is supplied";
  EXPECT_EQ(poster->viewTransparent()->frame(), UIScreen::mainScreen().bounds());
}

TEST_F(ActivityPosterTest, EveryWayOfClosingRecordsThePairOnceAndTakesThePosterDown) {
  downloadPoster();
  struct Case {
    const char* how;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"picture", {"dismiss_activity", "poster_click"}},
      {"close button", {"dismiss_activity"}},
      {"beside the picture", {"dismiss_activity"}},
  };
  // The list starts with two entries that must survive: another user's, and the same user's for
  // another activity. It is not cleared between the cases, so after three rounds it holds five
  // entries, the last three all "42+a1". Equal entries are thus appended again, one for each
  // closing.
  Value expected{"7+a0", "42+a0"};
  NSUserDefaults::standardUserDefaults().setObject(expected, ActivityController::kUsersKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    owner->calls.clear();
    // Only a weak reference is kept here, because a strong one would make the expired() check at
    // the end of the round fail.
    std::weak_ptr<ActivityController> poster = open();
    ASSERT_TRUE(appDelegate->isShowActivity());
    const std::string how = c.how;
    if (how == "picture") {
      ASSERT_TRUE(driver.tap(poster.lock()->imageView()));
    } else if (how == "close button") {
      ASSERT_TRUE(driver.tap(poster.lock()->btnClose()));
    } else {
      // The point lies left of the picture, which starts at x 30, and above its top at about 140,
      // so the tap lands on the surrounding area.
      ASSERT_TRUE(driver.tapAt({10, 20}));
    }
    sandbox.runUntilIdle();

    expected.push_back("42+a1");
    EXPECT_EQ(users(), expected) << "one entry after those already stored";
    EXPECT_EQ(owner->calls, c.calls);
    EXPECT_FALSE(appDelegate->isShowActivity());
    EXPECT_FALSE(popupShows());
    EXPECT_TRUE(poster.expired());
  }
}

TEST_F(ActivityPosterTest, TheActivityPageIsAskedForOnlyAfterThePosterClosed) {
  downloadPoster();
  auto poster = open();
  ASSERT_TRUE(driver.tap(poster->imageView()));
  sandbox.runUntilIdle();
  ASSERT_EQ(owner->calls.back(), "poster_click");
  // By the time of the click the entry is stored, the flag is cleared and the overlay is gone. The
  // page opened from this callback can therefore rely on a finished closing.
  EXPECT_EQ(owner->usersAtClick, (Value{"42+a1"}));
  EXPECT_FALSE(owner->flagAtClick);
  EXPECT_FALSE(owner->popupAtClick);
}

TEST_F(ActivityPosterTest, MissingIdsLeaveTheirPartOfTheEntryEmpty) {
  struct Case {
    Value userId;
    Value activityId;
    const char* entry;
  };
  // The plus sign stays even when both ids are missing, and numbers are written as text: 42 and 9
  // give "42+9".
  const Case cases[] = {
      {Value(), Value("a1"), "+a1"},
      {Value("42"), Value(), "42+"},
      {Value(), Value(), "+"},
      {Value(42), Value(9), "42+9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // The stored list is emptied for each case, so the expected value is a single entry and not
    // the sum of the earlier rounds.
    defaults.setObject(Value(), ActivityController::kUsersKey);
    defaults.setObject(c.userId, "UserDefaultsBmrUserId");
    defaults.setObject(c.activityId, ActivityController::kActivityIdKey);
    auto poster = open();
    ASSERT_TRUE(driver.tap(poster->btnClose()));
    sandbox.runUntilIdle();
    EXPECT_EQ(users(), (Value{c.entry}));
  }
}

TEST_F(ActivityPosterTest, APictureGoneFromTheCacheLeavesAnEmptyFrameThatStillCloses) {
  // Nothing has loaded this address, so the cache has no picture for it. The image view must still
  // exist and take taps, or the poster could not be closed through it.
  NSUserDefaults::standardUserDefaults().setObject(Value(host.url("/gone.png")), ActivityController::kPictureKey);
  auto poster = open();
  ASSERT_TRUE(popupShows());
  EXPECT_FALSE(poster->imageView()->image());
  ASSERT_TRUE(driver.tap(poster->imageView()));
  sandbox.runUntilIdle();
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"dismiss_activity", "poster_click"}));
  EXPECT_FALSE(popupShows());
}

TEST_F(ActivityPosterTest, WithoutItsDelegateThePosterStillRecordsAndClearsTheFlag) {
  downloadPoster();
  auto poster = open();
  // The owner's reference goes too, which leaves the local variable to keep the poster alive. The
  // empty weak pointer then stands for a delegate that no longer exists.
  owner->poster.reset();
  poster->setDelegate_activity(std::weak_ptr<ActivityDelegate>());
  ASSERT_TRUE(driver.tap(poster->btnClose()));
  sandbox.runUntilIdle();
  // Recording and clearing the flag are the poster's own work and need no delegate, whereas
  // removing the popup is left to the delegate.
  EXPECT_EQ(users(), (Value{"42+a1"}));
  EXPECT_FALSE(appDelegate->isShowActivity());
  EXPECT_TRUE(owner->calls.empty());
  EXPECT_TRUE(popupShows()) << "only the delegate can take it down";
}

}  // namespace
