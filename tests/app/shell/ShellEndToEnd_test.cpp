// The whole application started headless against the real local server: the guide of the first
// launch, the sign-in, the tab bar with the demo tenant's workbench, the lock on return (and the
// recordings waiting for the network going up) and the sign-out that leaves nothing of the user within reach.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>

#include "app/core/BmrHost.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "app/scan/ActivityController.h"
#include "app/scan/ScreenShareController.h"
#include "app/search/RecordHelper.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/UpdateViewController.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/WelcomeViewController.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/MicroAppViewController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/app/shell/EndToEndFixture.h"

namespace {

using ShellEndToEnd = EndToEndTest;

// The voice jobs waiting in Library/Caches.
std::size_t queuedVoiceJobs() {
  std::size_t count = 0;
  for (const auto& name : NSFileManager::defaultManager()
                              .contentsOfDirectoryAtPath(Sandbox::library() + "/Caches")
                              .value_or(std::vector<std::string>())) {
    if (name.rfind("uploadFile_", 0) == 0) ++count;
  }
  return count;
}

TEST_F(ShellEndToEnd, FromTheGuideThroughSignInTheWorkbenchAndTheLockToSignOut) {
  // Uploads go to the local server, as its client deployment says.
  NSBundle::mainBundle().overrideDeployment(
      {{"object_storage",
        {{"endpoint", server.baseURL()},
         {"addressing", "path"},
         {"environments", {{"production", {{"public_url", server.baseURL() + "/objects/cfn-prod"}}}}}}}});
  ASSERT_TRUE(UIApplication::sharedApplication().launchWithOptions(Value::object()));
  sandbox.advance(3.5);
  ASSERT_TRUE(sandbox.runUntilIdle());

  // The first launch shows the guide; its enter button leads to the sign-in flow.
  auto stack = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(stack);
  ASSERT_TRUE(std::dynamic_pointer_cast<WelcomeViewController>(stack->viewControllers().front()));
  ASSERT_TRUE(driver.tapText(WelcomeViewController::kEnterTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(NSUserDefaults::standardUserDefaults().boolForKey("V2"));
  stack = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(stack);
  auto signIn = std::dynamic_pointer_cast<VTPlatformLoginViewController>(stack->viewControllers().front());
  ASSERT_TRUE(signIn) << "nobody signed in before: the enterprise-account screen";
  EXPECT_FALSE(delegate->tabbarController());
  EXPECT_TRUE(driver.saveScreenPNG("shell_e2e_sign_in.png"));

  signInWithDemoAccount(signIn);
  ASSERT_NO_FATAL_FAILURE(expectTheWorkbench("shell_e2e_workbench.png"));
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId), LocalAppServer::kDemoUserId);

  // A recording that waited for the network (a page's voice job left from an earlier run).
  const std::string recording = RecordHelper::newVoiceLocalId();
  {
    std::ofstream pcm(RecordHelper::getLocalFileFullPath(recording), std::ios::binary);
    for (std::int16_t sample = 0; sample < 8000; ++sample) {
      const std::int16_t value = static_cast<std::int16_t>((sample % 200) * 40);
      pcm.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }
  RecordHelper::writeUploadFile({{"localId", recording}, {"appCode", "voicenote"}});
  ASSERT_EQ(queuedVoiceJobs(), 1u);

  // Away past the lock time with a pattern set: the lock covers the application on return.
  VTGestureCode::set_gestureCode("01258");
  VTGestureCode::set_screenStatus(true);
  UIApplication::sharedApplication().enterBackground();
  sandbox.advance(31);
  UIApplication::sharedApplication().enterForeground();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_TRUE(VTGestureUnlockViewController::isGestureLockShowing());
  // Becoming active sent the waiting recording, as an MP3, to the object storage.
  EXPECT_EQ(queuedVoiceJobs(), 0u);
  EXPECT_NE(server.log().find(std::string("PUT /cfn-prod/0000/bmr/upload/voicenote/") + RecordHelper::kVoicePrefix),
            std::string::npos)
      << server.log();
  VTGestureUnlockViewController::removeGestureUnlockView();
  ASSERT_TRUE(sandbox.runUntilIdle());

  // Sign-out as the settings do it: the server is told, the session ends, the sign-in flow shows.
  const std::string userId = NSUserDefaults::standardUserDefaults().stringForKey(kUserDefaultsBmrUserId);
  const std::string deviceId = NSUserDefaults::standardUserDefaults().stringForKey(kCacheDeviceId);
  std::string session;
  for (const auto& cookie : NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies()) {
    if (cookie.name == "cf_session") session = cookie.value;
  }
  ASSERT_FALSE(session.empty());
  delegate->request_logoff();
  VTSessionManager::sharedInstance().logout();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  EXPECT_FALSE(delegate->tabbarController());
  EXPECT_TRUE(driver.findAllByClass<AppItemView>().empty()) << "no screen of the user stays in a window";
  EXPECT_FALSE(driver.findByClass<MicroAppViewController>());
  EXPECT_TRUE(NSHTTPCookieStorage::sharedHTTPCookieStorage().cookies().empty());
  // What the user sees: the enterprise-account sign-in the user last used, not the guide, as the
  // root of a stack with nothing to go back to.
  auto signInStack = std::dynamic_pointer_cast<UINavigationController>(root());
  ASSERT_TRUE(signInStack);
  ASSERT_EQ(signInStack->viewControllers().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTPlatformLoginViewController>(signInStack->topViewController()));
  EXPECT_FALSE(driver.findByClass<WelcomeViewController>());
  // And the server no longer takes the session the device had: its record is refused even with it.
  server.useSessionOnDevice(session);
  const Value refused = call(bmr_public_host(), "get-user-info", {{"bmr_user_id", userId}, {"device_id", deviceId}});
  EXPECT_EQ(refused.value("code", Value()), -1) << refused.dump();
  EXPECT_EQ(refused.value("message", Value()), "当前账号登录状态已失效，请重新登录！");
}

// The platform's screenshot reaches the observer the launch installs: the share popup covers the
// window with the picture just taken, once, and its cancel gives the screen back.
TEST_F(ShellEndToEnd, AScreenshotOfTheWindowShowsTheSharePopupOverTheApplication) {
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  ASSERT_TRUE(sandbox.runUntilIdle());
  UIApplication::sharedApplication().userDidTakeScreenshot();
  ASSERT_TRUE(sandbox.runUntilIdle());
  auto popup = std::dynamic_pointer_cast<ScreenShareController>(delegate->screenVC());
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->view()->superview(), delegate->window());
  EXPECT_EQ(popup->view()->frame(), UIScreen::mainScreen().bounds());
  EXPECT_TRUE(popup->imgScreen());
  EXPECT_TRUE(driver.findByText(ScreenShareController::kTitle));
  EXPECT_TRUE(driver.saveScreenPNG("shell_e2e_screenshot_popup.png"));
  UIApplication::sharedApplication().userDidTakeScreenshot();
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(delegate->screenVC(), popup) << "one popup at a time";

  ASSERT_TRUE(driver.tapText(ScreenShareController::kCancelTitle));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(delegate->isShowingScreenShare());
  EXPECT_FALSE(popup->view()->superview());
  EXPECT_EQ(root(), delegate->tabbarController());
}

// What the operator announced on the server meets the user at start: the poster's details are kept
// for the poster, and the newer build puts the update dialog over the application.
TEST_F(ShellEndToEnd, AnnouncedPosterAndBuildReachTheApplicationAtStart) {
  const Value build = {{"version_code", 99999}, {"version", "9.0.0"}, {"remark", "新功能"}, {"forced", 0},
                      {"downloadurl", "https://downloads.example.com/cfn"}};
  const Value poster = {{"activity_id", "spring"}, {"pic_url", server.baseURL() + "/images/mPubNotice_640.png"},
                       {"open_url", server.baseURL() + "/apps/app.html"}, {"deadline", 4102444800000}};
  for (const std::string& assignment : {"upgrade=" + build.dump(), "activity=" + poster.dump()}) {
    const auto run = LocalAppServer::runToEnd({"--data", server.dataDir(), "--announce", assignment});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  ASSERT_NO_FATAL_FAILURE(launchAndSignInWithDemoAccount());
  ASSERT_NO_FATAL_FAILURE(expectTheWorkbench("shell_e2e_workbench_before_update.png"));
  // The start-up checks wait for the sign-in's screens to settle.
  sandbox.advance(5);
  ASSERT_TRUE(sandbox.runUntilIdle());

  EXPECT_EQ(NSUserDefaults::standardUserDefaults().stringForKey(ActivityController::kActivityIdKey), "spring");
  ASSERT_TRUE(delegate->updateVC());
  EXPECT_EQ(delegate->updateVC()->version(), "9.0.0");
  EXPECT_EQ(delegate->updateVC()->releaseNotes(), "新功能");
  EXPECT_EQ(delegate->download_url(), "https://downloads.example.com/cfn");
  EXPECT_EQ(delegate->updateVC()->view()->superview(), UIApplication::sharedApplication().keyWindow());
  EXPECT_TRUE(driver.saveScreenPNG("shell_e2e_update.png"));
}

}  // namespace
