/*
 * Checks what the toast helper puts on a window: the text, the place, the time it stays and the
 * cases where nothing appears. A toast arrives through the main queue, so the tests call the
 * helper first and then shown(), which drains the queue before it asks for the active toast. The
 * gesture lock flag is set through a static call and outlives a test, so TearDown lowers it again.
 */
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/core/VTToast.h"
#include "app/settings/VTGestureUnlockViewController.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

class ToastTest : public ::testing::Test {
 protected:
  AppSandbox sandbox;
  UIDriver driver;
  std::shared_ptr<UIWindow> window;

  void SetUp() override { window = driver.showInWindow(UIViewController::create()); }
  void TearDown() override { VTGestureUnlockViewController::setIsGestureLockShowing(false); }

  std::shared_ptr<ToastView> shown() {
    sandbox.runUntilIdle();
    return ToastView::activeToast(*window);
  }
};

TEST_F(ToastTest, TrimmedTextShowsCentredForOneSecond) {
  VTToast::showToastMessage(std::string("\n  保存成功 \t"));
  EXPECT_FALSE(ToastView::activeToast(*window));  // always from the main queue, never at once
  auto toast = shown();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->message(), "保存成功");
  EXPECT_EQ(toast->position(), ToastPositionCenter);
  EXPECT_EQ(toast->duration(), 1.0);
  const CGPoint middle = toast->center();
  EXPECT_NEAR(middle.x, window->bounds().size.width / 2, 0.5);
  EXPECT_NEAR(middle.y, window->bounds().size.height / 2, 0.5);

  sandbox.advance(1.0);
  EXPECT_FALSE(shown());
}

TEST_F(ToastTest, WhatShowsForEachText) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    bool trims;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"empty, trimmed", "", true, std::nullopt},
      {"blanks and line breaks, trimmed", " \n\u3000\r\n ", true, std::nullopt},
      {"blanks around a word", "  好 ", true, "好"},
      {"empty, untrimmed", "", false, ""},
      {"nil", std::nullopt, false, std::nullopt},
      {"blanks kept untrimmed", " a ", false, " a "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.trims) {
      // The dereference needs a text, so a nil row has to be an untrimmed one.
      VTToast::showToastMessage(*c.text);
    } else {
      VTToast::showToastMessage(c.text, 1500);
    }
    auto toast = shown();
    if (!c.shown) {
      EXPECT_FALSE(toast);
      continue;
    }
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message(), *c.shown);
    // Without this the toast of one row would still be active in the next: the nil row would find
    // the empty toast shown before it and fail.
    ToastView::hideAllToasts(*window);
    sandbox.runUntilIdle();
  }
}

TEST_F(ToastTest, SilentWhileTheGestureLockShowsAndNothingLater) {
  VTGestureUnlockViewController::setIsGestureLockShowing(true);
  VTToast::showToastMessage(std::string("新消息"));
  VTToast::showToastMessage(std::optional<std::string>("新消息"), 2000);
  EXPECT_FALSE(shown());
  VTGestureUnlockViewController::setIsGestureLockShowing(false);
  // A message merely held back until the lock goes would appear here; both must have been dropped.
  sandbox.advance(1.0);
  EXPECT_FALSE(shown());
}

TEST_F(ToastTest, FromAnotherThreadTheToastShowsOnTheMainQueue) {
  std::thread worker([] { VTToast::showToastMessage(std::optional<std::string>("上传完成"), 800); });
  // Joining first makes sure the call has returned before shown() drains the queue.
  worker.join();
  auto toast = shown();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->message(), "上传完成");
  // The argument is in milliseconds, the duration in seconds: 800 / 1000 = 0.8.
  EXPECT_EQ(toast->duration(), 0.8);
}

}  // namespace
