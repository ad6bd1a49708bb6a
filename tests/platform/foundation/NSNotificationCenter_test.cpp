/*
 * Checks how observers of the process-wide notification center are added, called and removed. All
 * the tests work on the same default center, so each takes its own observers off, or lets them
 * die, before it ends; a leftover would keep references to a finished test's locals. An observer
 * is identified by an address, here that of a plain int or of a shared listener. Posting calls it
 * at once unless a queue was chosen when it was added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace {
struct Listener {
  std::vector<std::string> seen;
  void onNote(const NSNotification& n) { seen.push_back(n.name() + ":" + n.objectString()); }
};
}  // namespace

TEST(NSNotificationCenterTest, BlockObserverReceivesNameObjectAndUserInfoSynchronously) {
  auto& center = NSNotificationCenter::defaultCenter();
  int owner = 0;
  std::string got;
  int keyboardHeight = 0;
  center.addObserver(&owner, "notify_im_userinfo_changed", [&](const NSNotification& n) {
    got = n.objectString();
    keyboardHeight = n.userInfo().value("height", 0);
  });
  center.postNotificationName("notify_im_userinfo_changed", std::string("im42"), Value{{"height", 216}});
  EXPECT_EQ(got, "im42");
  EXPECT_EQ(keyboardHeight, 216);
  center.removeObserver(&owner);
}

TEST(NSNotificationCenterTest, RemovingAnObserverRemovesEveryObservationOfIt) {
  auto& center = NSNotificationCenter::defaultCenter();
  int owner = 0;
  int calls = 0;
  // Two names under one owner: a single removal has to drop both, or one of the posts below would
  // raise the count.
  center.addObserver(&owner, "a", [&](const NSNotification&) { ++calls; });
  center.addObserver(&owner, "b", [&](const NSNotification&) { ++calls; });
  center.removeObserver(&owner);
  center.postNotificationName("a");
  center.postNotificationName("b");
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(center.hasObserver(&owner, ""));
}

TEST(NSNotificationCenterTest, ObserverThatWentAwayIsNotCalled) {
  auto& center = NSNotificationCenter::defaultCenter();
  auto listener = std::make_shared<Listener>();
  center.addObserver(listener, &Listener::onNote, "VTLogoutSuccessNotification");
  center.postNotificationName("VTLogoutSuccessNotification");
  ASSERT_EQ(listener->seen.size(), 1u);

  std::weak_ptr<Listener> weak = listener;
  // The raw address is kept for the lookup at the end only; it is compared, never dereferenced,
  // once the listener is gone.
  const void* identity = listener.get();
  listener.reset();
  EXPECT_TRUE(weak.expired());
  center.postNotificationName("VTLogoutSuccessNotification");  // must not touch the dead target
  EXPECT_FALSE(center.hasObserver(identity, "VTLogoutSuccessNotification"));
}

TEST(NSNotificationCenterTest, ObserverRemovedDuringAPostIsNotCalledAfterwards) {
  auto& center = NSNotificationCenter::defaultCenter();
  int first = 0, second = 0;
  int calledSecond = 0;
  // The first observer takes the second off while the post is still being delivered, so a list
  // copied before delivery must be checked again before each call.
  center.addObserver(&first, "x", [&](const NSNotification&) { center.removeObserver(&second); });
  center.addObserver(&second, "x", [&](const NSNotification&) { ++calledSecond; });
  center.postNotificationName("x");
  EXPECT_EQ(calledSecond, 0);
  center.removeObserver(&first);
}

TEST(NSNotificationCenterTest, DeliveryHappensOnThePostingThreadOrOnTheChosenQueue) {
  auto& center = NSNotificationCenter::defaultCenter();
  int owner = 0;
  // Both flags start at the opposite of the expected result, so an observer that never ran would
  // fail the test.
  bool syncOnMain = true;
  center.addObserver(&owner, "from-worker", [&](const NSNotification&) { syncOnMain = RunLoop::isMainThread(); });
  bool queuedOnMain = false;
  auto token = center.addObserverForName("from-worker", &DispatchQueue::main(),
                                         [&](const NSNotification&) { queuedOnMain = RunLoop::isMainThread(); });
  DispatchQueue::global().async([&] { center.postNotificationName("from-worker"); });
  RunLoop::runUntilIdle();
  EXPECT_FALSE(syncOnMain) << "a plain observer runs on the posting worker";
  EXPECT_TRUE(queuedOnMain);
  center.removeObserver(&owner);
  center.removeObserver(token.get());
}
