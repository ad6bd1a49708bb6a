// The application's local notifications in the desktop window: banners of the desktop's
// notification service (a fake one on a bus of the test's own) while the window is not in front, the
// application's own did-receive while it is, and a click on a banner that opens its notification.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/host/DesktopNotifications.h"
#include "platform/host/DesktopWindow.h"
#include "platform/host/DesktopWindowImpl.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/host/NotificationServiceFake.h"
#include "tests/platform/host/WindowSystem.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace desktop_notifications_test {

class HeardNotifications final : public UIApplicationDelegate {
 public:
  void applicationDidReceiveLocalNotification(UIApplication& app, const UILocalNotification& note) override {
    static const char* states[] = {"active", "inactive", "background"};
    log.push_back(note.alertBody + " (" + states[app.applicationState()] + ")");
  }
  void applicationDidBecomeActive(UIApplication&) override { log.push_back("did become active"); }
  std::vector<std::string> log;
};

class DesktopNotificationsTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    UIApplication::sharedApplication().reset();
    UIApplication::sharedApplication().setDelegate(heard);
    window = std::make_unique<DesktopWindow>(DesktopWindow::Options{UIScreenModel::Phone375x667, "Chengfan test"});
    root = UIWindow::create();
    root->setBackgroundColor(UIColor::whiteColor());
    root->makeKeyAndVisible();
    window->show();
    system = std::make_unique<WindowSystem>(*window);
    ASSERT_TRUE(sandbox.runUntil([&] { return window->framesDrawn() > 0 && !window->frameRequested(); }));
  }
  void TearDown() override {
    UIApplication::sharedApplication().reset();
    root->setHidden(true);
    root.reset();
    system.reset();
    window.reset();
    sandbox.runUntilIdle();
  }

  static UILocalNotification note(const std::string& body) {
    UILocalNotification n;
    n.alertBody = body;
    n.userInfo = std::make_shared<const Value>(Value{{"f", "im10009"}});
    return n;
  }

  std::shared_ptr<HeardNotifications> heard = std::make_shared<HeardNotifications>();
  std::unique_ptr<DesktopWindow> window;
  std::shared_ptr<UIWindow> root;
  std::unique_ptr<WindowSystem> system;
};

// In front the application hears of its notification itself and the service of none; behind
// another window the service shows it, and a click on the banner opens it in the application
// (heard while inactive, then active again), and the banner is closed.
TEST_F(DesktopNotificationsTest, InFrontTheApplicationHearsItsNotificationBehindABannerOpensItOnAClick) {
  const PrivateBus bus;
  NotificationServiceFake service(bus.address());
  ASSERT_TRUE(service.started());
  auto& application = UIApplication::sharedApplication();

  application.scheduleLocalNotification(note("在前面"));
  sandbox.runUntilIdle();
  EXPECT_EQ(heard->log, std::vector<std::string>{"在前面 (active)"});
  EXPECT_EQ(window->impl().notificationsShown, 0u);

  system->focus(true);
  system->focus(false);
  ASSERT_EQ(application.applicationState(), UIApplicationStateInactive);
  application.scheduleLocalNotification(note("在后面"));
  ASSERT_EQ(window->impl().notificationsShown, 1u);
  EXPECT_EQ(application.deliveredLocalNotifications().size(), 2u) << "recorded either way";
  ASSERT_TRUE(sandbox.runUntil([&] {
    service.mainLoopTurned();
    return window->impl().notifications->answered() == 1;
  }, 30));
  EXPECT_EQ(service.notified(), 1);
  EXPECT_EQ(service.answeredByFallback(), 0) << "the main loop stood still while the banner was on its way";

  heard->log.clear();
  service.click(1);
  ASSERT_TRUE(sandbox.runUntil([&] { return service.closeAsked() == 1 && heard->log.size() == 2; }, 30));
  EXPECT_EQ(heard->log, (std::vector<std::string>{"在后面 (inactive)", "did become active"}));
  EXPECT_EQ(application.applicationState(), UIApplicationStateActive);
  root->setHidden(true);
  system.reset();
  window.reset();
  sandbox.runUntilIdle();
}

// A banner that asks for a sound names the desktop's themed message sound (many desktops play
// nothing unasked); one that asks for none carries no sound hint.
TEST_F(DesktopNotificationsTest, ABannerThatAsksForASoundNamesTheMessageSound) {
  const PrivateBus bus;
  NotificationServiceFake service(bus.address());
  ASSERT_TRUE(service.started());
  auto& application = UIApplication::sharedApplication();
  system->focus(true);
  system->focus(false);
  ASSERT_EQ(application.applicationState(), UIApplicationStateInactive);
  const struct {
    const char* soundName;
    const char* hint;
  } cases[] = {{"default", "message-new-instant"}, {"", ""}, {"ding.caf", "message-new-instant"}};
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    UILocalNotification n = note(std::string("响 ") + c.soundName);
    n.soundName = c.soundName;
    application.scheduleLocalNotification(n);
    expected.emplace_back(c.hint);
    ASSERT_TRUE(sandbox.runUntil([&] {
      service.mainLoopTurned();
      return window->impl().notifications->answered() == expected.size();
    }, 30));
  }
  EXPECT_EQ(service.soundNames(), expected);
}

}  // namespace desktop_notifications_test
}  // namespace
