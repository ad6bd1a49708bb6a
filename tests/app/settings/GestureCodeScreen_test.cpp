/*
 * Runs the gesture-code screen through its create, change and verify modes against a fake server,
 * with strokes drawn on its real pad. A test opens the screen on a fresh navigation stack, draws
 * patterns as strings of dot digits and moves the sandbox clock by hand. It then compares the
 * labels, toasts and stack position with the requests the server saw and with what VTGestureCode
 * holds. Stored code and server have to agree: a refused, offline or unsaved pattern leaves the
 * earlier pair untouched. The last test checks the layout on two phone widths.
 */
#include "app/settings/VTGestureCodeViewController.h"

#include <sys/resource.h>

#include <csignal>

#include "app/core/VTViewController.h"
#include "app/settings/VTGestureCode.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/settings/GestureFixture.h"

namespace {

// Holds one open screen together with its stack and window. Tests that loop call open again on the
// same fixture, so each call replaces all three members, while the fake server's list of requests
// runs on through the whole test.
class GestureCodeScreen : public GestureTest {
 protected:
  // The screen pushed on a stack in the delegate's window, as the settings screen does.
  std::shared_ptr<VTGestureCodeViewController> open(long mode, bool forced = false) {
    if (window) window->setHidden(true);  // with the toasts of an earlier case
    nav = UINavigationController::create(VTViewController::create());
    window = showMainWindow(nav);
    screen = VTGestureCodeViewController::initWithGestureMode(mode);
    screen->setForced_gesture(forced);
    nav->pushViewController(screen, true);
    driver.settle();
    return screen;
  }
  // The 0.4 seconds let the pause after a finished pattern pass, so that the pad can take the next
  // stroke. Tests that look at the screen before that pause call draw directly.
  void drawAndWait(const std::string& code) {
    draw(*screen->gestureView(), code);
    sandbox.advance(0.4);
  }
  std::string prompt() const { return screen->tipLabel()->text(); }
  std::string errorLine() const { return screen->lbl_error()->text(); }
  // The toast in sight: the screen may have left already.
  std::string toast() const { return driver.shownToast(); }
  bool onStack() const { return nav->topViewController() == screen; }

  std::shared_ptr<UINavigationController> nav;
  std::shared_ptr<UIWindow> window;
  // Owning the screen here keeps it alive after it is popped, so its labels can still be read and
  // onStack can still compare it with the top controller.
  std::shared_ptr<VTGestureCodeViewController> screen;
};

TEST_F(GestureCodeScreen, CreateAsksTwiceRefusesShortPatternsAndSendsThePlainCode) {
  open(VTGestureCodeViewController::kCreate);
  EXPECT_EQ(prompt(), "请输入手势密码");

  draw(*screen->gestureView(), "01");
  EXPECT_TRUE(driver.findByText("密码太短，最少3位，请重新输入"));
  sandbox.advance(0.4);
  EXPECT_FALSE(screen->gestureView()->done());
  // 0.4 + 1.6 puts the clock two seconds after the stroke, when the banner must be gone. The pad
  // was already free again at 0.4.
  sandbox.advance(1.6);
  EXPECT_FALSE(driver.findByText("密码太短，最少3位，请重新输入"));

  drawAndWait("012");
  EXPECT_EQ(prompt(), "请再次设置手势密码");
  drawAndWait("0123");  // differs: back to a first pattern
  EXPECT_EQ(prompt(), "请输入手势密码");
  EXPECT_EQ(errorLine(), "密码不匹配，请重新设置");
  // Neither the short pattern nor the mismatched pair may reach the server; a request needs two
  // equal patterns in a row.
  EXPECT_EQ(server.requestCount(), 0u);

  // Digits are dot indexes from 0 to 8 counted row by row, so 852 runs up the right-hand column.
  drawAndWait("852");
  drawAndWait("852");
  settle("set-pattern-lock");
  const auto request = server.lastRequest("set-pattern-lock");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body["password"], "852");
  EXPECT_EQ(request->body["enable"], true);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "852");
  EXPECT_TRUE(VTGestureCode::get_screenStatus());
  const auto tip = ProgressHUD::HUDForView(*window);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->labelText(), "设置成功");
  EXPECT_TRUE(onStack());
  // After a success the screen stays on top while the message shows and leaves by itself within
  // these two seconds.
  sandbox.advance(2.0);
  driver.settle();
  EXPECT_FALSE(onStack());
}

TEST_F(GestureCodeScreen, OnlyTheForcedFlowAsksTheShellForTheActivityOnceItLeaves) {
  server.on("get-activity-config", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 1}, {"config", {{"activity_id", "a7"}}}});
  });
  // The unforced pass goes first on purpose: a request it wrongly made would still be on the
  // server's list and fail the emptiness check of the forced pass.
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    open(VTGestureCodeViewController::kCreate, forced);
    drawAndWait("852");
    drawAndWait("852");
    // Both passes add to the same request list, so the second one waits for request number two.
    settle("set-pattern-lock", forced ? 2 : 1);
    EXPECT_TRUE(onStack());
    EXPECT_TRUE(server.requestsFor("get-activity-config").empty()) << "not before the screen leaves";
    sandbox.advance(2.0);
    driver.settle();
    EXPECT_FALSE(onStack());
  }
  settle("get-activity-config");
  EXPECT_EQ(server.requestsFor("get-activity-config").size(), 1u);
  EXPECT_EQ(defaults().stringForKey("activity_id"), "a7");
}

TEST_F(GestureCodeScreen, VerifySwitchesTheLockOffAndLeavesAtOnce) {
  VTGestureCode::set_gestureCode("0124");
  // The lock starts switched on, so that the false read at the end is a real change and not the
  // default.
  VTGestureCode::set_screenStatus(true);
  open(VTGestureCodeViewController::kVerify);
  drawAndWait("0124");
  settle("set-pattern-lock");
  const auto request = server.lastRequest("set-pattern-lock");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body["password"], "");
  EXPECT_EQ(request->body["enable"], false);
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "");
  EXPECT_FALSE(VTGestureCode::get_screenStatus());
  // Verifying shows no success message, and the clock is not moved on by two seconds as in the
  // create flow: the screen must be gone already.
  EXPECT_FALSE(ProgressHUD::HUDForView(*window));
  EXPECT_FALSE(onStack());
}

TEST_F(GestureCodeScreen, FiveWrongPatternsForceASignOutWithoutAPatternRequest) {
  VTGestureCode::set_gestureCode("0124");
  open(VTGestureCodeViewController::kVerify);
  // The line counts the tries that remain. The first miss leaves 4, the fourth leaves 1, and only
  // the fifth, outside the loop, reaches 0 and raises the alert.
  for (int left = 4; left >= 1; --left) {
    drawAndWait("876");
    EXPECT_EQ(errorLine(), "密码不正确，" + std::to_string(left) + "次重试后需重新登录");
    EXPECT_FALSE(driver.frontAlert());
  }
  drawAndWait("876");
  EXPECT_EQ(errorLine(), "密码不正确，0次重试后需重新登录");
  EXPECT_EQ(driver.alertTitle(), "超过错误次数限制，需重新登录岚拓澄帆");
  ASSERT_TRUE(driver.pressAlertButton("重新登录"));
  settle("logoff");
  EXPECT_EQ(logouts, 1);
  EXPECT_FALSE(VTSessionManager::sharedInstance().isLogined());
  const auto logoff = server.lastRequest("logoff");
  EXPECT_EQ(logoff->body["device_id"], "dev-1");
  EXPECT_EQ(logoff->body["bmr_user_id"], "42");
  EXPECT_TRUE(server.requestsFor("set-pattern-lock").empty());
  // Signing out does not erase the pattern; it stays stored on the device.
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0124");
}

TEST_F(GestureCodeScreen, ChangeChecksTheCurrentPatternThenTakesANewOneTwice) {
  VTGestureCode::set_gestureCode("0124");
  open(VTGestureCodeViewController::kChange);
  EXPECT_EQ(prompt(), "请输入旧手势密码");
  // 012 is only the beginning of the stored 0124. A partial match counts as a miss and uses up one
  // of the five tries.
  drawAndWait("012");
  EXPECT_EQ(errorLine(), "密码不正确，4次重试后需重新登录");
  drawAndWait("0124");
  EXPECT_EQ(prompt(), "请输入新的手势密码");
  EXPECT_EQ(errorLine(), "");
  drawAndWait("5");  // a new pattern has no minimum length
  EXPECT_EQ(prompt(), "请再次输入手势密码");
  // A mismatch goes back to asking for the new pattern, not the old one, which has been accepted
  // by then.
  drawAndWait("6");
  EXPECT_EQ(prompt(), "请输入新的手势密码");
  EXPECT_EQ(errorLine(), "密码不匹配，请重新设置");
  drawAndWait("5");
  drawAndWait("5");
  settle("set-pattern-lock");
  EXPECT_EQ(server.lastRequest("set-pattern-lock")->body["password"], "5");
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "5");
}

TEST_F(GestureCodeScreen, TheWrongCountStartsAtFiveOnEveryOpening) {
  VTGestureCode::set_gestureCode("0124");
  open(VTGestureCodeViewController::kVerify);
  drawAndWait("876");
  drawAndWait("876");
  EXPECT_EQ(screen->errorCount(), 3);
  nav->popViewControllerAnimated(false);
  // Built by hand instead of through open, so that the second screen goes onto the same stack in
  // the same window.
  screen = VTGestureCodeViewController::initWithGestureMode(VTGestureCodeViewController::kVerify);
  nav->pushViewController(screen, false);
  driver.settle();
  drawAndWait("876");
  // One miss on a new screen leaves 5 - 1 = 4. Had the count of 3 been carried over, the line
  // would say 2.
  EXPECT_EQ(errorLine(), "密码不正确，4次重试后需重新登录");
}

TEST_F(GestureCodeScreen, WithoutNetworkTheToastShowsAndThePatternStays) {
  open(VTGestureCodeViewController::kCreate, true);
  drawAndWait("0123");
  // The network goes away between the two drawings, so it is the confirming pattern that meets the
  // failure.
  Reachability::setOverride(Reachability::Status::NotReachable);
  drawAndWait("0123");
  EXPECT_EQ(toast(), "无网络信号，请检查您的网络设置");
  EXPECT_TRUE(screen->gestureView()->done());
  // The pad still holds the finished 0123 and takes no further stroke, so 678 leaves no trace.
  drawAndWait("678");
  EXPECT_EQ(screen->gestureView()->code(), "0123");
  // Running everything that is pending shows that the request was dropped and not merely delayed.
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_TRUE(onStack());

  // Forced: the back item offers only signing out.
  ASSERT_TRUE(driver.tapText("返回"));
  EXPECT_TRUE(onStack());
  auto sheet = driver.findByClass<UIActionSheet>();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->title(), "退出后，你将不再收到来自岚拓澄帆的消息");
  ASSERT_TRUE(driver.pressAlertButton("退出登录"));
  EXPECT_EQ(logouts, 1);
}

TEST_F(GestureCodeScreen, ARefusalShowsTheServersMessageStoresNothingAndLeaves) {
  // An earlier pair is stored first, so that storing nothing shows up as the old values surviving
  // each refusal.
  VTGestureCode::set_gestureCode("0124");
  VTGestureCode::set_screenStatus(true);
  // Code 0 inside a successful reply is a refusal too. An empty message gives no toast, and the
  // body of the 500 reply is not shown to the user.
  const struct {
    FakeAppServer::Reply reply;
    std::string toast;
  } cases[] = {
      {FakeAppServer::success({{"code", 0}, {"message", ""}}), ""},
      {FakeAppServer::success({{"code", 0}, {"message", "图案过于简单"}}), "图案过于简单"},
      {FakeAppServer::failure("服务繁忙"), "服务繁忙"},
      {FakeAppServer::status(500, "down"), ""},
  };
  // Counts on through the cases, because the server keeps the requests of the earlier ones: the
  // fourth case waits for the fourth request.
  std::size_t sent = 0;
  for (const auto& c : cases) {
    server.on("set-pattern-lock", [reply = c.reply](const FakeAppServer::Request&) { return reply; });
    open(VTGestureCodeViewController::kCreate);
    drawAndWait("345");
    drawAndWait("345");
    settle("set-pattern-lock", ++sent);
    SCOPED_TRACE(c.reply.body);
    EXPECT_EQ(toast(), c.toast);
    EXPECT_FALSE(onStack());
    EXPECT_EQ(VTGestureCode::get_gestureCode(), "0124");
    EXPECT_TRUE(VTGestureCode::get_screenStatus());
  }
}

// A keychain that refuses the new code: the server is not told, nothing says it was set, and the lock
// keeps the pattern it had (it accepted the old one and refused the new, which five misses end in a
// sign-out). Writes of files past a few bytes fail while the limit is low; reads go on.
TEST_F(GestureCodeScreen, ACodeTheKeychainRefusesIsNeitherSentNorSaidToBeSet) {
  VTGestureCode::set_gestureCode("0124");
  VTGestureCode::set_screenStatus(true);
  open(VTGestureCodeViewController::kCreate);
  drawAndWait("345");
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default SIGXFSZ ends the process. With the signal ignored, a write past the limit returns
  // an error that the code under test can handle.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit low = before;
  // Only the soft limit drops; the hard one stays, so the process may raise the soft limit again
  // afterwards.
  low.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  // Plain draw, without the wait: the limit covers just the confirming stroke and is lifted before
  // the clock moves.
  draw(*screen->gestureView(), "345");
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  sandbox.advance(0.4);
  ASSERT_TRUE(sandbox.runUntilIdle());

  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(toast(), "手势密码保存失败，请重试");
  EXPECT_FALSE(ProgressHUD::HUDForView(*window));
  EXPECT_EQ(VTGestureCode::get_gestureCode(), "0124");
  EXPECT_TRUE(VTGestureCode::get_screenStatus());
}

}  // namespace

namespace {

// Every mode at the narrow and the wide phone, on a stack whose bar is the platform's translucent
// one: the screen itself keeps its content below the bar, whatever bar it is pushed under.
TEST_F(GestureCodeScreen, EveryModeLaysOutBelowTheBarAtEveryWidth) {
  // Expected distances in points. At width 320 the pad starts at x = (320 - 260) / 2 = 30 and y =
  // 20 + 30 + 70 = 120; at 414 it starts at x = 67, y = 190.
  const struct {
    UIScreenModel model;
    CGFloat promptTop, padSide, padGap;
  } phones[] = {{UIScreenModel::Phone320x568, 20, 260, 70}, {UIScreenModel::Phone414x736, 40, 280, 120}};
  // Indexed by the mode constant itself, so the order here has to follow the constants' values.
  const char* names[] = {"create", "change", "verify"};
  for (const auto& phone : phones) {
    UIScreen::mainScreen().setModel(phone.model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    for (long mode : {VTGestureCodeViewController::kCreate, VTGestureCodeViewController::kChange,
                      VTGestureCodeViewController::kVerify}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(W)) + " " + names[mode]);
      open(mode);
      ASSERT_TRUE(nav->navigationBar().isTranslucent());
      const CGFloat barBottom = CGRectGetMaxY(nav->navigationBar().frame());
      EXPECT_EQ(barBottom, 64);
      // Converting to nullptr gives window coordinates. The frames compared after this are
      // relative to the screen's view, whose top lies at 64.
      EXPECT_EQ(screen->view()->convertRectToView(screen->view()->bounds(), nullptr).origin.y, barBottom);
      EXPECT_EQ(screen->tipLabel()->frame(), CGRectMake(0, phone.promptTop, W, 30));
      EXPECT_EQ(screen->lbl_error()->frame(), CGRectMake(0, phone.promptTop + 30, W, 30));
      EXPECT_EQ(screen->gestureView()->frame(),
                CGRectMake((W - phone.padSide) / 2, phone.promptTop + 30 + phone.padGap, phone.padSide,
                           phone.padSide));
      if (mode == VTGestureCodeViewController::kCreate) {
        draw(*screen->gestureView(), "01");  // too short: the banner at the top of the screen
        auto banner = driver.findByText("密码太短，最少3位，请重新输入");
        ASSERT_TRUE(banner);
        EXPECT_EQ(banner->convertRectToView(banner->bounds(), nullptr), CGRectMake(0, barBottom, W, 20));
      }
      EXPECT_TRUE(driver.saveScreenPNG("settings/gesture-code-" + std::string(names[mode]) + "-" +
                                       std::to_string(static_cast<int>(W)) + ".png"));
      // Lets the banner of the create mode run out before the next mode opens.
      sandbox.advance(2.0);
    }
  }
  // The main screen is shared by the whole process, so the phone model must not leak into later
  // tests.
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
}

}  // namespace
