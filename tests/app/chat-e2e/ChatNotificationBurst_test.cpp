// A colleague's burst of 300 messages into the chat open in the desktop window, on the real IM
// server. The messages tab raises a notification for every batch; the desktop's notification service
// answers slowly, or there is no session bus at all. The main loop keeps turning while a banner is on
// its way, raising a batch's notification takes it less than a frame, and a key typed during the
// burst is taken within 100 ms. In front the application takes its notifications itself: the
// service hears of none.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "app/chat/ChatViewController.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "app/messages/MessageViewController.h"
#include "app/shell/AppDelegate.h"
#include "platform/host/DesktopNotifications.h"
#include "platform/host/DesktopWindow.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITabBarController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/messages/MessageCentreFixture.h"
#include "tests/platform/host/NotificationServiceFake.h"
#include "tests/platform/host/WindowSystem.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace chat_notification_burst_test {

const bool kSimpleInputMethod = g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
// GTK's accessibility bridge would look for a session bus of its own (and launch one without it).
const bool kNoAccessibilityBus = g_setenv("NO_AT_BRIDGE", "1", TRUE);

using Steady = std::chrono::steady_clock;
// A frame of the display (60 a second), and how long a typed key may wait. Wall time is read only
// as a bound on what was measured; the test never waits for time to pass.
constexpr auto kFrame = std::chrono::microseconds(16667);
constexpr auto kKeyWait = std::chrono::milliseconds(100);
constexpr int kBurst = 300;

// The main thread's busy stretches: from each return of the main loop's poll to its next poll.
class LoopStretches final {
 public:
  LoopStretches() {
    current_ = this;
    previous_ = g_main_context_get_poll_func(g_main_context_default());
    g_main_context_set_poll_func(g_main_context_default(), &poll);
  }
  ~LoopStretches() {
    g_main_context_set_poll_func(g_main_context_default(), previous_);
    current_ = nullptr;
  }
  Steady::duration longest() const { return longest_; }

 private:
  static gint poll(GPollFD* fds, guint count, gint timeout) {
    LoopStretches* self = current_;
    const Steady::time_point start = Steady::now();
    if (self->awake_) self->longest_ = std::max(self->longest_, start - self->lastWake_);
    const gint ready = g_poll(fds, count, timeout);
    self->lastWake_ = Steady::now();
    self->awake_ = true;
    return ready;
  }
  static inline LoopStretches* current_ = nullptr;
  GPollFunc previous_ = nullptr;
  bool awake_ = false;
  Steady::time_point lastWake_;
  Steady::duration longest_{};
};

// An environment variable set (or, with nullptr, unset) while this lives.
class ScopedVariable final {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      g_setenv(name, value, TRUE);
    } else {
      g_unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      g_setenv(name_, old_->c_str(), TRUE);
    } else {
      g_unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};


class ChatNotificationBurstTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    (void)kSimpleInputMethod;
    (void)kNoAccessibilityBus;
    UIApplication::sharedApplication().reset();
    signInNextColleague();
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    MessageViewController::registerStoryboard();
    UIApplication::sharedApplication().registerUserNotificationSettings(
        UIUserNotificationTypeBadge | UIUserNotificationTypeSound | UIUserNotificationTypeAlert);
    sandbox.runUntilIdle();
  }
  void TearDown() override {
    if (root) root->setHidden(true);
    root.reset();
    chat.reset();
    tabs.reset();
    system.reset();
    desktop.reset();
    VTSessionManager::sharedInstance().setLogined(false);
    NSBundle::mainBundle().clearDeploymentOverrides();
    Reachability::setOverride(std::nullopt);
    sandbox.runUntilIdle();
    ChatTest::TearDown();
  }

  // The messages tab in a tab bar with the chat with `peer` over it, in the desktop window, typing
  // into the chat's input.
  void openChatInTheWindow() {
    signInBoth();
    desktop = std::make_unique<DesktopWindow>(DesktopWindow::Options{UIScreenModel::Phone375x667, "Chengfan test"});
    auto list = std::dynamic_pointer_cast<MessageViewController>(
        UIStoryboard::storyboardWithName(MessageViewController::kStoryboard)->instantiateInitialViewController());
    ASSERT_TRUE(list);
    auto stack = UINavigationController::create(list);
    stack->navigationBar().setTranslucent(false);
    tabs = UITabBarController::create();
    tabs->setViewControllers({stack});
    delegate->setTabbarController(tabs);
    root = UIWindow::create();
    root->setRootViewController(tabs);
    root->makeKeyAndVisible();
    chat = ChatViewController::initWithConversationChatter(peer.user, IMConversation::Chat);
    ASSERT_TRUE(chat);
    chat->setHidesBottomBarWhenPushed(true);
    stack->pushViewController(chat, false);
    desktop->show();
    system = std::make_unique<WindowSystem>(*desktop);
    settle();
    auto& box = input();
    const CGRect r = box.convertRectToView(box.bounds(), nullptr);
    const CGPoint origin = box.window()->frame().origin;
    system->click(origin.x + CGRectGetMidX(r), origin.y + CGRectGetMidY(r));
    settle();
    ASSERT_TRUE(box.isFirstResponder());
  }

  UITextView& input() { return *std::dynamic_pointer_cast<EaseChatToolbar>(chat->chatToolbar())->inputTextView(); }

  void settle() {
    EXPECT_TRUE(sandbox.runUntil([&] { return desktop->framesDrawn() > 0 && !desktop->frameRequested(); }));
    sandbox.runUntilIdle();
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  struct Burst {
    Steady::duration longestStretch{};
    Steady::duration slowestKey{};
    // The longest the main thread took to raise one batch's notification.
    Steady::duration longestRaise{};
    int keys = 0;
  };

  // The colleague sends a burst; after each batch that reaches the device a key is typed, and the
  // loop runs until the input has it. `turned` hears every turn of the main loop.
  Burst burst(const std::function<void()>& turned = nullptr) {
    Burst result;
    const std::size_t before = me.inbox->received.size();
    int sent = 0;
    for (int i = 0; i < kBurst; ++i) {
      auto message = IMMessage::create(me.user, peer.user, me.user,
                                       IMMessageBody::textBody("第" + std::to_string(i) + "条"), std::nullopt);
      peer.im->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& e) {
        if (!e) ++sent;
      });
    }
    const auto arrived = [&] { return me.inbox->received.size() - before; };
    LoopStretches stretches;
    auto& application = UIApplication::sharedApplication();
    const auto present = application.notificationPresenter();
    const auto badge = application.badgePresenter();
    application.setNotificationPresenters(
        [&](const UILocalNotification& notification) {
          const Steady::time_point start = Steady::now();
          present(notification);
          result.longestRaise = std::max(result.longestRaise, Steady::now() - start);
        },
        badge);
    std::size_t typedAfter = 0;
    // A key on its way: the input's length before it, and when it was typed.
    std::optional<std::pair<std::size_t, Steady::time_point>> typing;
    const bool done = sandbox.runUntil(
        [&] {
          if (turned) turned();
          if (typing) {
            if (input().text().size() == typing->first) return false;
            result.slowestKey = std::max(result.slowestKey, Steady::now() - typing->second);
            typing.reset();
          }
          if (arrived() == typedAfter) return arrived() == static_cast<std::size_t>(kBurst) && sent == kBurst;
          // Taken through the main loop as the display's events are, with the burst going on.
          typedAfter = arrived();
          typing = {input().text().size(), Steady::now()};
          system->queueKey(GDK_KEY_a + static_cast<guint>(result.keys++ % 26));
          return false;
        },
        120);
    application.setNotificationPresenters(present, badge);
    EXPECT_TRUE(done) << arrived() << " of " << kBurst << " arrived, " << sent << " sent";
    result.longestStretch = stretches.longest();
    return result;
  }

  static long ms(Steady::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

  // Raising a batch's notification takes the main thread less than a frame; nothing holds the main
  // loop longer than a typed key may wait, and every key typed during the burst was taken in time.
  static void expectKeptPace(const Burst& burst, const char* where) {
    EXPECT_LE(burst.longestRaise, kFrame) << where << ": " << ms(burst.longestRaise) << " ms to raise a notification";
    EXPECT_LE(burst.longestStretch, kKeyWait) << where << ": the main loop stood " << ms(burst.longestStretch) << " ms";
    EXPECT_LE(burst.slowestKey, kKeyWait) << where << ": a key waited " << ms(burst.slowestKey) << " ms";
    EXPECT_GT(burst.keys, 0) << where;
  }

  std::shared_ptr<AppDelegate> delegate;
  std::unique_ptr<DesktopWindow> desktop;
  std::shared_ptr<UITabBarController> tabs;
  std::shared_ptr<UIWindow> root;
  std::shared_ptr<ChatViewController> chat;
  std::unique_ptr<WindowSystem> system;
};

// No session bus (a desktop session without one, or a bare display as under xvfb-run): no bus is
// launched for the banners, not even once, and the burst goes as it does with a service.
TEST_F(ChatNotificationBurstTest, WithoutASessionBusNoBusIsLaunchedAndTheBurstKeepsItsPace) {
  const std::string bin = sandbox.path("bin");
  std::filesystem::create_directories(bin);
  const std::string launched = sandbox.path("launched");
  {
    std::ofstream script(bin + "/dbus-launch");
    script << "#!/bin/sh\necho \"$@\" >> '" << launched << "'\nexit 1\n";
  }
  std::filesystem::permissions(bin + "/dbus-launch", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const ScopedVariable firstOnThePath("PATH", (bin + ":" + path).c_str());
  const ScopedVariable noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  const ScopedVariable noRuntimeBus("XDG_RUNTIME_DIR", sandbox.path("").c_str());

  ASSERT_NO_FATAL_FAILURE(openChatInTheWindow());
  system->focus(false);
  const Burst behind = burst();
  EXPECT_GT(desktop->impl().notificationsShown, 0u);
  EXPECT_FALSE(std::filesystem::exists(launched)) << "a bus was launched";
  EXPECT_EQ(desktop->impl().notifications->service(), DesktopNotifications::Service::Absent);
  expectKeptPace(behind, "no bus");
}

// A service that holds every banner: in front it hears of none; behind, it is asked at most once a
// batch, and the main loop turns while it holds one.
TEST_F(ChatNotificationBurstTest, ANotificationServiceFakeNeverHoldsTheMainLoopAndInFrontHearsNothing) {
  const PrivateBus bus;
  {
    NotificationServiceFake service(bus.address());
    ASSERT_TRUE(service.started());
    ASSERT_NO_FATAL_FAILURE(openChatInTheWindow());
    const auto turned = [&] { service.mainLoopTurned(); };

    // In front: the application hears of each batch's notification itself; no banner.
    system->focus(true);
    ASSERT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationStateActive);
    UIApplication::sharedApplication().cancelAllLocalNotifications();
    const Burst inFront = burst(turned);
    EXPECT_FALSE(UIApplication::sharedApplication().deliveredLocalNotifications().empty());
    EXPECT_EQ(service.notified(), 0);
    EXPECT_EQ(desktop->impl().notificationsShown, 0u);
    expectKeptPace(inFront, "in front");

    // Behind another window: banners, each held by the slow service while the main loop goes on.
    system->focus(false);
    ASSERT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationStateInactive);
    const Burst behind = burst(turned);
    ASSERT_TRUE(sandbox.runUntil([&] {
      turned();
      return !service.holding() && desktop->impl().notifications->sent() == desktop->impl().notifications->answered();
    }, 30));
    EXPECT_GT(desktop->impl().notificationsShown, 0u);
    EXPECT_GE(service.notified(), 1);
    EXPECT_LE(static_cast<unsigned long>(service.notified()), desktop->impl().notificationsShown)
        << "at most one banner a batch";
    EXPECT_EQ(service.answeredByFallback(), 0) << "the main loop stood still while a banner was on its way";
    EXPECT_EQ(service.answeredOnTurns(), service.notified());
    EXPECT_EQ(desktop->impl().notifications->service(), DesktopNotifications::Service::There);
    expectKeptPace(behind, "behind");
    root->setHidden(true);
    root.reset();
    chat.reset();
    tabs.reset();
    system.reset();
    desktop.reset();
    sandbox.runUntilIdle();
  }
}

}  // namespace chat_notification_burst_test
}  // namespace
