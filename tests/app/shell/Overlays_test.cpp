// The overlays the shell lays over the top screen: the feedback form on a shake, the screenshot
// share popup, the activity poster; the WeChat share answer and the chosen pictures' folder.
#include <filesystem>
#include <fstream>

#include "app/contacts/ProfilePhotoBrowser.h"
#include "app/core/LocalImageMng.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/scan/ActivityController.h"
#include "app/scan/FeedbackController.h"
#include "app/scan/ScreenShareController.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "platform/device/CMMotionManager.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/services/ImageCache.h"
#include "platform/services/WeChatClient.h"
#include "platform/services/WeChatSendMessageResponse.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/shell/ShellFixture.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {

// No single axis passes 3.5, only the length of the vector does: 6.76 + 5.76 + 1.44 = 13.96, and
// its root is about 3.74. A check made axis by axis would miss this shake.
constexpr CMAcceleration kHardShake{2.6, -2.4, 1.2};  // 3.74 g

// Puts one plain screen in a navigation stack on the driver's window. The tests then call the
// delegate's handlers directly instead of launching the application, and compare what the overlays
// report with `screen`.
class OverlaysTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The motion state is static. It is reset on both sides of a test, so neither an update
    // handler nor a missing accelerometer reaches the next one.
    CMMotionManager::reset();
    screen = UIViewController::create();
    auto stack = UINavigationController::create(screen);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
  }
  void TearDown() override {
    CMMotionManager::reset();
    // The lock flag and the orientation outlive the test as well. They are put back here too,
    // because a fatal assertion can leave a test before its own undo step.
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
    UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait);
    ShellTest::TearDown();
  }

  // All readings are delivered before the loop runs, so several readings act as one unbroken
  // shake.
  void shake(const CMAcceleration& reading = kHardShake, int readings = 1) {
    for (int i = 0; i < readings; ++i) CMMotionManager::deliverAcceleration(reading);
    sandbox.runUntilIdle();
  }
  // Lists the form only while its view is really in a window; the delegate may still hold a
  // controller whose view has gone. viewIfLoaded() is used because view() would load a view merely
  // by asking. The list has one entry at most.
  std::vector<std::shared_ptr<FeedbackController>> forms() const {
    std::vector<std::shared_ptr<FeedbackController>> open;
    if (auto form = std::dynamic_pointer_cast<FeedbackController>(delegate->feedBackVC())) {
      if (form->viewIfLoaded() && form->viewIfLoaded()->window()) open.push_back(form);
    }
    return open;
  }
  std::size_t updateChecks() const { return server.requestsFor("upgrade").size(); }

  std::shared_ptr<UIViewController> screen;
};

TEST_F(OverlaysTest, OnlyAReadingAboveThreeAndAHalfGOpensTheFeedbackForm) {
  delegate->initCMMotion();
  ASSERT_TRUE(delegate->motionManager()->isAccelerometerActive());
  EXPECT_EQ(delegate->motionManager()->accelerometerUpdateInterval(), AppDelegate::kShakeInterval);

  // Three readings that must not count: rest at 1 g, a diagonal of length √12, about 3.46, and
  // exactly 3.5 on one axis. The last shows that the limit itself is still too little.
  for (const CMAcceleration& still : {CMAcceleration{0, 0, -1}, CMAcceleration{2, 2, 2}, CMAcceleration{3.5, 0, 0}}) {
    shake(still);
    EXPECT_FALSE(delegate->isShowingFeedback()) << still.x << "," << still.y << "," << still.z;
  }
  shake(kHardShake);
  ASSERT_EQ(forms().size(), 1u);
  EXPECT_TRUE(delegate->isShowingFeedback());
  EXPECT_EQ(delegate->popType(), 1);
  // The form must know the screen it was opened over and already carry a picture of it.
  EXPECT_EQ(forms()[0]->currentVC(), screen);
  EXPECT_TRUE(forms()[0]->imgScreen());
}

TEST_F(OverlaysTest, ASustainedShakeOpensOneFormAndClosingItLetsTheNextShakeOpenAnother) {
  delegate->initCMMotion();
  // Five hard readings in a row, then one more below: the form opened by the first must stay the
  // same object throughout.
  shake(kHardShake, 5);
  auto first = delegate->feedBackVC();
  ASSERT_TRUE(first);
  shake(kHardShake);
  EXPECT_EQ(delegate->feedBackVC(), first);

  ASSERT_TRUE(driver.tap(forms()[0]->btnClose()));
  // Gives the closing time to run out; the flag and the controller are checked only after that.
  sandbox.advance(1);
  EXPECT_FALSE(delegate->isShowingFeedback());
  EXPECT_FALSE(delegate->feedBackVC());
  shake(kHardShake);
  ASSERT_TRUE(delegate->feedBackVC());
  // `first` still keeps the old form alive, so a new one cannot reuse its address and the
  // comparison is reliable.
  EXPECT_NE(delegate->feedBackVC(), first);
}

// A sign-out takes the screen under the form away without the form's own buttons: the next shake
// after a new sign-in still opens one.
TEST_F(OverlaysTest, AFormThatWentWithItsScreenLetsTheNextShakeOpenAnother) {
  // The delegate gets the driver's window, so the sign-out takes away the same stack the form is
  // lying on.
  delegate->setWindow(driver.keyWindow());
  delegate->initCMMotion();
  shake();
  ASSERT_EQ(forms().size(), 1u);
  delegate->handleLogoutSuccessNotification(nullptr);
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_TRUE(forms().empty());
  // A shake is ignored while nobody is signed in, so the session has to be back before the second
  // attempt means anything.
  VTSessionManager::sharedInstance().setLogined(true);
  shake();
  EXPECT_EQ(forms().size(), 1u);
  EXPECT_TRUE(delegate->isShowingFeedback());
}

// A session that ends under an open screenshot panel takes the panel too: it lay on the window over
// the sign-in screen, with the last user's screenshot and share targets.
TEST_F(OverlaysTest, ASignOutClosesTheScreenshotPanel) {
  delegate->setWindow(driver.keyWindow());
  const NSNotification screenshot(UIApplicationUserDidTakeScreenshotNotification, {}, nullptr);
  delegate->takeScreenshot(&screenshot);
  // The test keeps its own pointer to the panel, so the view can still be asked for its superview
  // after the delegate has let go.
  auto panel = std::dynamic_pointer_cast<ScreenShareController>(delegate->screenVC());
  ASSERT_TRUE(panel);
  delegate->handleLogoutSuccessNotification(nullptr);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(panel->view()->superview());
  EXPECT_FALSE(delegate->isShowingScreenShare());
  EXPECT_FALSE(delegate->screenVC());
}

TEST_F(OverlaysTest, NoFormWhenTheMomentIsWrong) {
  delegate->initCMMotion();
  // Each row sets up one obstacle and takes it away again, so every refusal has a single cause.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::function<void()> undo;
  };
  const Case cases[] = {
      {"landscape", [] { UIDevice::currentDevice().setOrientation(UIDeviceOrientationLandscapeRight); },
       [] { UIDevice::currentDevice().setOrientation(UIDeviceOrientationPortrait); }},
      {"background", [] { UIApplication::sharedApplication().enterBackground(); },
       [] { UIApplication::sharedApplication().enterForeground(); }},
      {"signed out", [] { VTSessionManager::sharedInstance().setLogined(false); },
       [] { VTSessionManager::sharedInstance().setLogined(true); }},
      {"gesture lock", [] { VTGestureUnlockViewController::setIsGestureLockShowing(true); },
       [] { VTGestureUnlockViewController::setIsGestureLockShowing(false); }},
      {"switched off", [] { NSUserDefaults::standardUserDefaults().setBool(false, "UserDefaultsShakeEnable"); },
       [] { NSUserDefaults::standardUserDefaults().setBool(true, "UserDefaultsShakeEnable"); }},
  };
  for (const Case& c : cases) {
    c.arrange();
    shake();
    EXPECT_FALSE(delegate->isShowingFeedback()) << c.name;
    c.undo();
  }
  // With every obstacle gone the same shake opens the form. Without this, the refusals above could
  // just mean that no reading arrived at all.
  shake();
  EXPECT_TRUE(delegate->isShowingFeedback());
}

// A shake with no screen to show the form on must not leave the next shakes locked out.
TEST_F(OverlaysTest, AShakeWithNoScreenOnTopLeavesTheNextOneFree) {
  delegate->initCMMotion();
  // With its window hidden there is no top screen to show the form on. The shake must then leave
  // the showing flag down, or the later shake would be taken for a second one.
  driver.keyWindow()->setHidden(true);
  shake();
  EXPECT_FALSE(delegate->isShowingFeedback());
  driver.showInWindow(UINavigationController::create(UIViewController::create()));
  shake();
  EXPECT_TRUE(delegate->isShowingFeedback());
}

TEST_F(OverlaysTest, WithoutAnAccelerometerShakeDetectionDoesNotStart) {
  // Has to come after the reset in SetUp() and before the delegate starts its detection. The
  // manager is still created; it just never becomes active.
  CMMotionManager::setAccelerometerAvailable(false);
  delegate->initCMMotion();
  ASSERT_TRUE(delegate->motionManager());
  EXPECT_FALSE(delegate->motionManager()->isAccelerometerActive());
}

TEST_F(OverlaysTest, TheFeedbackCardSitsInTheMiddleFiftyPointsNarrowerThanTheScreen) {
  delegate->initCMMotion();
  shake();
  // Lets the opening animation end, so the frames below are the final ones.
  sandbox.advance(1);
  ASSERT_EQ(forms().size(), 1u);
  auto card = forms()[0]->view();
  const CGRect bounds = UIScreen::mainScreen().bounds();
  EXPECT_EQ(card->frame().size.width, bounds.size.width - 50);
  EXPECT_EQ(card->frame().size.height, 420);
  EXPECT_EQ(CGRectGetMidY(card->frame()), CGRectGetMidY(bounds));
  // The button hangs over the card's top right corner. On a screen 375 wide the card is 325 wide;
  // the button starts at 285 and ends at 355, 30 points past the edge, and begins 15 points above
  // the top.
  EXPECT_EQ(forms()[0]->btnClose()->frame(), CGRectMake(bounds.size.width - 50 - 40, -15, 70, 70));
  EXPECT_TRUE(driver.saveScreenPNG("shell/shake-feedback.png"));
}

TEST_F(OverlaysTest, OneScreenshotPopupAtATime) {
  const NSNotification screenshot(UIApplicationUserDidTakeScreenshotNotification, {}, nullptr);
  delegate->takeScreenshot(&screenshot);
  auto first = std::dynamic_pointer_cast<ScreenShareController>(delegate->screenVC());
  ASSERT_TRUE(first);
  EXPECT_TRUE(delegate->isShowingScreenShare());
  EXPECT_EQ(first->view()->superview(), driver.keyWindow());
  EXPECT_EQ(first->view()->frame(), UIScreen::mainScreen().bounds());
  // The popup lies on the window itself, yet it must still know the screen that was on top when
  // the screenshot was taken.
  EXPECT_EQ(first->currentVC(), screen);

  delegate->takeScreenshot(&screenshot);
  // The second screenshot is dropped while the first popup is open; it neither replaces the popup
  // nor stacks another.
  EXPECT_EQ(delegate->screenVC(), first);

  delegate->closeScreenShot();
  EXPECT_FALSE(first->view()->superview());
  delegate->takeScreenshot(&screenshot);
  ASSERT_TRUE(delegate->screenVC());
  // `first` is still held here, so a different pointer really means a new popup.
  EXPECT_NE(delegate->screenVC(), first);
  delegate->closeScreenShot();

  // Nobody signed in, or the lock up: nothing.
  VTSessionManager::sharedInstance().setLogined(false);
  delegate->takeScreenshot(&screenshot);
  // The session is restored before the lock goes up, so each condition has to stop the popup by
  // itself. One check at the end covers both, since a popup opened by either call would still be
  // there.
  VTSessionManager::sharedInstance().setLogined(true);
  VTGestureUnlockViewController::setIsGestureLockShowing(true);
  delegate->takeScreenshot(&screenshot);
  EXPECT_FALSE(delegate->isShowingScreenShare());
  EXPECT_FALSE(delegate->screenVC());
}

// Taken while an alert holds the key window, the popup lies on the application's window: it stays
// when the alert goes, and once it closes nothing is left above the application.
TEST_F(OverlaysTest, AScreenshotUnderAnAlertSharesOnTheApplicationsWindow) {
  auto window = driver.keyWindow();
  delegate->setWindow(window);
  UIAlertView::create("", "提示", {}, "确定")->show();
  // The test depends on the alert having brought its own key window, so that is made sure of
  // first.
  ASSERT_NE(driver.keyWindow(), window);
  const NSNotification screenshot(UIApplicationUserDidTakeScreenshotNotification, {}, nullptr);
  delegate->takeScreenshot(&screenshot);
  auto popup = delegate->screenVC();
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->view()->window(), window);
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_EQ(popup->view()->window(), window);
  delegate->closeScreenShot();
  // The windows are listed from back to front, so the last visible one found is the frontmost.
  std::shared_ptr<UIWindow> top;
  for (const auto& shown : UIApplication::sharedApplication().windows()) {
    if (!shown->isHidden()) top = shown;
  }
  EXPECT_EQ(top, window);
  EXPECT_EQ(driver.keyWindow(), window);
}

// Adds a stored poster to the overlay fixture. openActivity() ends either in the poster or in an
// "upgrade" request, so the tests read its decision from the poster flag and the number of those
// requests. The request is answered with a failure here, so no update is on offer.
class PosterTest : public OverlaysTest {
 protected:
  void SetUp() override {
    OverlaysTest::SetUp();
    server.on("upgrade", [](const FakeAppServer::Request&) { return FakeAppServer::failure("no"); });
  }
  // A poster whose picture is cached, running from `active` to `deadline` (milliseconds).
  void storePoster(double active, double deadline, bool cached = true) {
    defaults().setString(kPicture, ActivityController::kPictureKey);
    defaults().setString("act-1", ActivityController::kActivityIdKey);
    // Clears the list of those who have already closed the poster, so that it counts as unseen.
    defaults().removeObjectForKey(ActivityController::kUsersKey);
    defaults().setObject(active, "active_time");
    defaults().setObject(deadline, "deadline");
    if (cached) {
      ImageCache::sharedImageCache().storeImage(UIImage::imageWithColor(UIColor::redColor(), {10, 10}), kPicture, true);
    } else {
      // An earlier row may have cached the picture, so leaving out the store would not be enough.
      ImageCache::sharedImageCache().removeImageForKey(kPicture);
    }
  }
  // Finds the popup by its tag and climbs the responder chain from its view until it meets the
  // poster's controller. Returns null when there is no popup or when it belongs to something else.
  std::shared_ptr<ActivityController> posterIn() const {
    auto popup = driver.findByTag(UIViewController_MJPopupViewController::kPopupViewTag);
    if (!popup) return nullptr;
    for (auto responder = popup->nextResponder(); responder; responder = responder->nextResponder()) {
      if (auto controller = std::dynamic_pointer_cast<ActivityController>(responder)) return controller;
    }
    return nullptr;
  }
  // In milliseconds, the unit in which the poster's start and end are stored.
  double now() const { return static_cast<double>(NSDate::millisecondsSince1970(NSDate::date())); }

  // The same address is the stored setting and the key in the image cache; the two must match for
  // the poster to count as cached.
  static constexpr const char* kPicture = "https://cdn.example.test/poster.png";
};

TEST_F(PosterTest, ThePosterShowsOnlyWhileDueAndOtherwiseTheUpdateCheckRuns) {
  struct Case {
    const char* name;
    double activeOffset;    // from now
    double deadlineOffset;  // from now; 0 is no end
    bool cached;
    bool shows;
  };
  // Both ends are tested closely: a poster starting at this very millisecond does not show yet,
  // and one that ended a millisecond ago no longer does.
  const Case cases[] = {
      {"running, no end", -1000, 0, true, true},
      {"running until later", -1000, 60000, true, true},
      {"starting exactly now", 0, 0, true, false},
      {"not yet started", 5000, 0, true, false},
      {"ended", -60000, -1, true, false},
      {"picture not cached", -1000, 0, false, false},
  };
  for (const Case& c : cases) {
    // A new delegate for each row, because the update check runs only once a day for one delegate
    // and later rows would otherwise count none.
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    // An offset of 0 is stored as a plain 0, meaning no end, and not as the present time.
    storePoster(now() + c.activeOffset, c.deadlineOffset == 0 ? 0 : now() + c.deadlineOffset, c.cached);
    // Taken again for each row, because closing the poster in an earlier row also sends an update
    // check.
    const std::size_t checks = updateChecks();
    delegate->openActivity();
    sandbox.runUntilIdle();
    EXPECT_EQ(delegate->isShowActivity(), c.shows) << c.name;
    EXPECT_EQ(updateChecks(), checks + (c.shows ? 0 : 1)) << c.name;
    if (c.shows) {
      EXPECT_EQ(delegate->popType(), 1) << c.name;
      // Closed before the next row starts, so that no popup is left on the shared window to be
      // found there.
      ASSERT_TRUE(driver.tap(posterIn()->btnClose())) << c.name;
      sandbox.advance(1);
    }
  }
}

TEST_F(PosterTest, ClosingThePosterKeepsItAwayForThisUserAndThenChecksForUpdates) {
  storePoster(now() - 1000, 0);
  delegate->openActivity();
  ASSERT_TRUE(delegate->isShowActivity());
  // A second check while it shows shows no second poster and no update check.
  delegate->openActivity();
  sandbox.runUntilIdle();
  EXPECT_EQ(updateChecks(), 0u);

  // The update check held back while the poster was up goes out on closing, so the tap is made
  // inside the wait for that request.
  settle("upgrade", [&] { ASSERT_TRUE(driver.tap(posterIn()->btnClose())); });
  sandbox.advance(1);
  EXPECT_FALSE(delegate->isShowActivity());
  EXPECT_FALSE(posterIn());
  // The entry joins the user and the activity with a plus, so it hides this one activity for user
  // 42 and not for other users.
  EXPECT_EQ(defaults().objectForKey(ActivityController::kUsersKey), Value::array({"42+act-1"}));

  // Seen: the next check goes straight on to the update check (once a day per run).
  delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  settle("upgrade", [&] { delegate->openActivity(); });
  EXPECT_FALSE(delegate->isShowActivity());
}

// A poster over a modal screen that is then dismissed goes with it unclosed: the next check shows it
// again rather than nothing (and no update check) for the rest of the session.
TEST_F(PosterTest, APosterThatWentWithItsScreenShowsAgainAtTheNextCheck) {
  auto modal = UINavigationController::create(UIViewController::create());
  screen->presentViewController(modal, false);
  driver.settle();
  storePoster(now() - 1000, 0);
  delegate->openActivity();
  ASSERT_TRUE(delegate->isShowActivity());
  ASSERT_TRUE(posterIn());
  // Dismissed from the presenting screen: the popup goes with the modal stack and its close button
  // is never used.
  screen->dismissViewControllerAnimated(false);
  driver.settle();
  ASSERT_FALSE(posterIn());
  delegate->openActivity();
  EXPECT_TRUE(delegate->isShowActivity());
  // The flag was already true before the dismissal, so only finding the poster on screen proves
  // that it came back.
  EXPECT_TRUE(posterIn());
}

// With no screen to show it on, the update check comes instead of the poster.
TEST_F(PosterTest, WithNoScreenForThePosterTheUpdateCheckRunsInstead) {
  storePoster(now() - 1000, 0);
  // Without a root controller there is no screen to carry the poster, although it is due and its
  // picture is cached.
  driver.keyWindow()->setRootViewController(nullptr);
  settle("upgrade", [&] { delegate->openActivity(); });
  EXPECT_FALSE(delegate->isShowActivity());
}

TEST_F(PosterTest, TheActivityConfigurationIsFollowedByThePosterCheckWhateverTheAnswer) {
  storePoster(now() - 1000, 0);
  // Even a server error must lead on to the poster check. The poster is stored beforehand, so its
  // appearance proves that the check ran.
  answer("get-activity-config", FakeAppServer::status(500));
  settle("get-activity-config", [&] { delegate->getActivityConfig(); });
  EXPECT_TRUE(delegate->isShowActivity());
}

TEST_F(OverlaysTest, TheWeChatAnswerIsToldOnTheWindowUnlessTheUserCancelled) {
  delegate->setWindow(driver.keyWindow());
  struct Case {
    int errCode;
    const char* text;  // "" for nothing shown
  };
  // 0 is success and -2 is the user's own cancel, which needs no message; the other two codes
  // share one failure text.
  for (const Case& c : {Case{0, "已分享"}, Case{-2, ""}, Case{-1, "分享失败"}, Case{-4, "分享失败"}}) {
    WeChatSendMessageResponse response;
    response.errCode = c.errCode;
    delegate->onResp(response);
    auto tip = driver.findByClass<ProgressHUD>();
    if (*c.text) {
      ASSERT_TRUE(tip) << c.errCode;
      EXPECT_EQ(tip->labelText(), c.text);
    } else {
      EXPECT_FALSE(tip) << c.errCode;
    }
    // Lets the tip run out. Otherwise the success tip would still be found when the cancelled
    // share expects none.
    sandbox.advance(3);
  }
}

// WeChat answers by opening the application; the address reaches the answer through the delegate.
TEST_F(OverlaysTest, WeChatsAnswerAddressIsToldLikeItsAnswer) {
  delegate->setWindow(driver.keyWindow());
  WeChatClient::sharedInstance().registerApp("wx0123456789abcdef", "");
  // The address is built for the identifier registered just above and carries code 0, so the
  // delegate must accept it and show the same tip as for a successful answer.
  EXPECT_TRUE(delegate->applicationOpenURL(UIApplication::sharedApplication(),
                                           WeChatClient::responseURL("wx0123456789abcdef", 0), "", Value()));
  auto tip = driver.findByClass<ProgressHUD>();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->labelText(), "已分享");
  sandbox.advance(3);
  // The client is a shared instance, so its registration is removed again for the tests that
  // follow.
  WeChatClient::sharedInstance().reset();
}

TEST_F(OverlaysTest, ClearingChosenPicturesEmptiesTheirFolder) {
  const std::filesystem::path folder = Sandbox::library() + "/" + LocalImageMng::kFolderName;
  // One subfolder and one file: clearing has to remove both kinds of entry and still keep the
  // folder itself.
  std::filesystem::create_directories(folder / "sub");
  // The temporary stream closes at the end of the statement, so the file is written before the
  // folder is cleared.
  std::ofstream(folder / "bmrLocalResource_A") << "x";
  delegate->clearChooseImage();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
  delegate->clearChooseImage();  // no folder: nothing
}

TEST_F(OverlaysTest, APhotoBrowserOnTheSelectedTabTurnsEveryWayIncludingUpsideDown) {
  // Two separate browser classes have to be recognised, so each goes through the same checks.
  const std::vector<std::shared_ptr<UIViewController>> browsers = {std::make_shared<PhotoBrowser>(),
                                                                   ProfilePhotoBrowser::create()};
  for (const auto& browser : browsers) {
    auto stack = UINavigationController::create(UIViewController::create());
    // Pushed above an ordinary root, so the delegate has to look from the selected tab through its
    // navigation stack to the controller on top.
    stack->pushViewController(browser, false);
    auto tabs = UITabBarController::create();
    tabs->setViewControllers({stack});
    delegate->setTabbarController(tabs);
    // The full mask includes upside down, which the usual mask for all other directions leaves
    // out.
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskAll);
    VTGestureUnlockViewController::setIsGestureLockShowing(true);
    // The lock outranks the browser: while it is up, only portrait is allowed, whatever lies
    // underneath.
    EXPECT_EQ(delegate->supportedInterfaceOrientationsForWindow(nullptr), UIInterfaceOrientationMaskPortrait);
    VTGestureUnlockViewController::setIsGestureLockShowing(false);
  }
}

}  // namespace
