// Shake watching through the desktop window's shake (and single readings) on the manual clock, and
// the doodle screen that graffiti opens, answered to a real page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "app/core/LocalImageMng.h"
#include "app/scan/DrawViewController.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/device/AudioServices.h"
#include "platform/device/CMMotionManager.h"
#include "platform/foundation/RunLoop.h"
#include "platform/host/DesktopWindow.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace shake_test {
namespace {

const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>摇一摇</title>"
    "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
    "function call(action,arg){var f=cfnbridge.vantrel[action]||function(a,s,e){"
    "cfnbridge.exec(s,e,'vantrelplugin',action,a===undefined?[]:[a]);};"
    "f(arg,function(m){answers.push(['ok',m===undefined?null:m]);},function(m){answers.push(['error',m]);});}"
    "</script></head><body><p>shake</p></body></html>";

const Value kStarted = {"ok", {{"code", 0}, {"message", ""}}};
const Value kShaken = {"ok", {{"code", 1}, {"message", ""}}};
const Value kParamError = {"error", {{"code", -1}, {"message", "参数错误"}}};

class ShakeAndGraffitiTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    CMMotionManager::reset();
    AudioServices::resetVibrationCount();
    stack = UINavigationController::create(UIViewController::create());
    window = driver.showInWindow(stack);
    server.setPage("/s.html", kPage);
    vc = MainViewController::create();
    vc->setStartPage(server.url("/s.html"));
    stack->pushViewController(vc, false);
    driver.settle();
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
  }
  void TearDown() override {
    CMMotionManager::reset();
    UIApplication::sharedApplication().reset();
  }

  // One reading of the accelerometer, then whatever it starts.
  void reading(double x, double y, double z) {
    CMMotionManager::deliverAcceleration({x, y, z});
    settle();
  }
  void settle() {
    sandbox.runUntilIdle();
    driver.settle();
    sandbox.runUntilIdle();
  }
  // The doodle screen over the container, once presented.
  std::shared_ptr<DrawViewController> doodle() const {
    auto presented = vc->presentedViewController();
    if (!presented) presented = stack->presentedViewController();
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(presented);
    return navigation ? std::dynamic_pointer_cast<DrawViewController>(navigation->topViewController()) : nullptr;
  }
  std::size_t shakes() {
    settle();
    std::size_t count = 0;
    for (const Value& answer : answers(*vc)) count += answer == kShaken;
    return count;
  }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<MainViewController> vc;
};

TEST_F(ShakeAndGraffitiTest, TheDesktopShakeIsCountedOncePerDelayAndVibrates) {
  DesktopWindow desktop(DesktopWindow::Options{});
  EXPECT_EQ(ask(*vc, "watchShake", "{}"), kStarted);
  EXPECT_DOUBLE_EQ(vc->motionManager()->accelerometerUpdateInterval(), 1.0);

  // The desktop's shake is several strong readings at once: one result.
  desktop.shake();
  EXPECT_EQ(shakes(), 1u);
  EXPECT_EQ(AudioServices::vibrationCount(), 1u);
  // A second shake a second later falls inside the 3 s delay.
  sandbox.advance(1);
  desktop.shake();
  EXPECT_EQ(shakes(), 1u);
  sandbox.advance(2);
  desktop.shake();
  EXPECT_EQ(shakes(), 2u);

  // Ended by clearShake: nothing more, and no accelerometer running.
  EXPECT_EQ(ask(*vc, "clearShake"), kStarted);
  EXPECT_FALSE(vc->motionManager());
  sandbox.advance(5);
  desktop.shake();
  EXPECT_EQ(shakes(), 2u);
}

TEST_F(ShakeAndGraffitiTest, ThePagesSettingsAreKeptWithinTheirBounds) {
  struct Case {
    std::string argument;
    double interval;  // seconds
    double below;     // the strongest single-axis reading that does not count
    double above;     // one that does
    double delay;     // seconds
  };
  // A reading on one axis counts when |x|^s exceeds s²: x > s^(2/s).
  const Case cases[] = {
      {"{sensitivity:0}", 1, 1.37, 1.38, 3},    // 18: x^18 > 324
      {"{sensitivity:-5}", 1, 1.37, 1.38, 3},
      {"{sensitivity:19}", 1, 1.37, 1.38, 3},
      // Beyond any integer is beyond 18 too.
      {"{sensitivity:1e308}", 1, 1.37, 1.38, 3},
      {"{sensitivity:-3000000000}", 1, 1.37, 1.38, 3},
      {"{sensitivity:'99999999999'}", 1, 1.37, 1.38, 3},
      {"{sensitivity:18}", 1, 1.37, 1.38, 3},
      {"{sensitivity:2}", 1, 2.0, 2.01, 3},     // x² > 4
      {"{sensitivity:1}", 1, 1.0, 1.01, 3},
      {"{frequency:1000,callbackDelay:2999}", 1, 1.37, 1.38, 3},
      {"{frequency:1500,callbackDelay:5000}", 1.5, 1.37, 1.38, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ask(*vc, "watchShake", c.argument), kStarted) << c.argument;
    EXPECT_DOUBLE_EQ(vc->motionManager()->accelerometerUpdateInterval(), c.interval) << c.argument;
    const std::size_t before = shakes();
    reading(c.below, 0, 0);
    EXPECT_EQ(shakes(), before) << c.argument;
    reading(c.above, 0, 0);
    EXPECT_EQ(shakes(), before + 1) << c.argument;
    sandbox.advance(c.delay - 0.5);
    reading(c.above, 0, 0);
    EXPECT_EQ(shakes(), before + 1) << c.argument << " within the delay";
    sandbox.advance(0.5);
    reading(c.above, 0, 0);
    EXPECT_EQ(shakes(), before + 2) << c.argument << " after the delay";
    sandbox.advance(10);
  }
  // An odd power of a negative axis makes no shake; an even one ignores the sign.
  ask(*vc, "watchShake", "{sensitivity:3}");
  std::size_t before = shakes();
  reading(-5, 0, 0);
  EXPECT_EQ(shakes(), before);
  ask(*vc, "watchShake", "{sensitivity:2}");
  before = shakes();
  reading(-5, 0, 0);
  EXPECT_EQ(shakes(), before + 1);
}

TEST_F(ShakeAndGraffitiTest, ShakesCountOnlyForAnActiveApplicationAndAVisibleScreen) {
  EXPECT_EQ(ask(*vc, "watchShake", "{vibrating:false}"), kStarted);
  auto& application = UIApplication::sharedApplication();
  application.enterBackground();
  reading(5, 5, 5);
  EXPECT_EQ(shakes(), 0u);
  application.enterForeground();
  reading(5, 5, 5);
  EXPECT_EQ(shakes(), 1u) << "the background shake did not start the delay";
  EXPECT_EQ(AudioServices::vibrationCount(), 0u) << "vibrating was turned off";

  // Under another screen: counted (the delay restarts) but not told.
  sandbox.advance(3);
  stack->pushViewController(UIViewController::create(), false);
  settle();
  reading(5, 5, 5);
  stack->popViewControllerAnimated(false);
  settle();
  sandbox.advance(2);
  reading(5, 5, 5);
  EXPECT_EQ(shakes(), 1u);
  sandbox.advance(1);
  reading(5, 5, 5);
  EXPECT_EQ(shakes(), 2u);

  // A new watch replaces the old; bad arguments and a device without accelerometer are refused.
  EXPECT_EQ(ask(*vc, "watchShake", "'x'"), kParamError);
  CMMotionManager::setAccelerometerAvailable(false);
  EXPECT_EQ(ask(*vc, "watchShake", "{}"), kParamError);
  CMMotionManager::setAccelerometerAvailable(true);
  sandbox.advance(5);
  reading(5, 5, 5);
  EXPECT_EQ(shakes(), 2u) << "the refused watch stopped the earlier one";
}

std::shared_ptr<UIImage> picture() {
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(40, 30), true, 1.0);
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image;
}

TEST_F(ShakeAndGraffitiTest, GraffitiOpensTheDoodleScreenAndAnswersTheNewPicturesLocalId) {
  // A picture this container handed its page, as chooseImage does.
  const std::string stored = LocalImageMng::saveImage(picture());
  PickedPictures::sharedInstance().grant(vc->pictureScope(), stored);
  call(*vc, "graffiti", "{url:'" + stored + "',rightBtn:'发送'}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return doodle() != nullptr; }));
  auto draw = doodle();
  EXPECT_EQ(draw->localResourceId(), stored);
  EXPECT_EQ(draw->nav_right_title(), "发送");
  EXPECT_TRUE(draw->image_result());
  settle();
  draw->send_click();
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  const Value sent = answers(*vc)[0];
  const std::string drawn = sent[1].value("localResourceId", "");
  EXPECT_EQ(sent, (Value{"ok", {{"code", 0}, {"message", ""}, {"localResourceId", drawn}}}));
  EXPECT_NE(drawn, stored);
  EXPECT_TRUE(LocalImageMng::loadImage(drawn)) << "the drawing is stored";

  // Leaving without sending: an empty id.
  call(*vc, "graffiti", "{url:'" + stored + "'}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return doodle() != nullptr; }));
  settle();
  doodle()->backVC();
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  EXPECT_EQ(answers(*vc)[1], (Value{"ok", {{"code", 0}, {"message", ""}, {"localResourceId", ""}}}));
}

TEST_F(ShakeAndGraffitiTest, GraffitiRefusalsAndAFailedDownload) {
  struct Case {
    std::string argument;
    Value answer;
  };
  const Case cases[] = {
      {"{url:''}", kParamError},
      {"{}", kParamError},
      {"'bmrLocalResource_0123456789ABCDEF0123456789ABCDEF'", kParamError},
      {"{url:'bmrLocalResource_0123456789ABCDEF0123456789ABCDEF'}",
       {"error", {{"code", -2}, {"message", "找不到localId对应的图片"}}}},
      {"{url:'../Preferences/x.plist'}", kParamError},
      {"{url:'bmrLocalResource_0123456789abcdef0123456789abcdef'}", kParamError},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(*vc, "graffiti", c.argument), c.answer) << c.argument;
  EXPECT_FALSE(doodle());

  // Another container's picture is as missing as one never stored: one light app cannot draw on,
  // and so read back, another's picture.
  const std::string elsewhere = LocalImageMng::saveImage(picture());
  PickedPictures::sharedInstance().grant("app:elsewhere", elsewhere);
  EXPECT_EQ(ask(*vc, "graffiti", "{url:'" + elsewhere + "'}"),
            (Value{"error", {{"code", -2}, {"message", "找不到localId对应的图片"}}}));
  EXPECT_FALSE(doodle());

  call(*vc, "graffiti", "{url:'" + server.url("/missing.png") + "'}");
  EXPECT_TRUE(waitForAnswers(*vc, std::size(cases) + 2));
  EXPECT_EQ(answers(*vc).back(), (Value{"error", {{"code", -3}, {"message", "图片下载失败"}}}));
}

}  // namespace
}  // namespace shake_test
