// A page's confirm and prompt through the desktop window's keys: Return confirms with the page's
// confirming button (its second label, the first one only declines), with what was typed; Escape
// declines.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/web/MainViewController.h"
#include "platform/foundation/Reachability.h"
#include "platform/host/DesktopWindow.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/platform/host/WindowSystem.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// Shows a container page in a navigation stack and feeds key presses to a desktop window, so that
// a page's dialog is answered the way a keyboard user would do it.
class DialogKeysTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    stack = UINavigationController::create(UIViewController::create());
    driver.showInWindow(stack);
    server.setPage("/p.html", kAnsweringPage);
    vc = MainViewController::create();
    vc->setStartPage(server.url("/p.html"));
    stack->pushViewController(vc, false);
    driver.settle();
    // A fatal failure in SetUp keeps the test body from running, so the cases start only on a page
    // that is ready to take calls.
    ASSERT_TRUE(
        WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
  }
  // The override is process-wide and would otherwise carry over into later tests.
  void TearDown() override { Reachability::setOverride(std::nullopt); }

  // Asks the page for `action`, then presses the keys on the window once its dialog shows.
  void askThenPress(const std::string& action, const std::string& argument, const std::string& typed,
                    guint key) {
    call(*vc, action, argument);
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return driver.frontAlert() != nullptr; })) << action;
    driver.settle();
    // A confirm has no text to enter and passes an empty string, which skips the typing.
    if (!typed.empty()) system.type(typed);
    system.key(key);
    driver.settle();
  }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<MainViewController> vc;
  DesktopWindow desktop{DesktopWindow::Options{UIScreenModel::Phone375x812, "Chengfan test"}};
  // Takes the window by reference, so it has to be declared after it.
  WindowSystem system{desktop};
};

TEST_F(DialogKeysTest, ReturnConfirmsAPagesConfirmAndPromptAndEscapeDeclinesThem) {
  desktop.show();
  // The arguments are JavaScript object literals, not strict JSON. An index of 0 means the first
  // label and 1 the second. The last case shows that a declined prompt still returns the typed
  // text, so a page has to decide by the index and not by the value.
  const struct {
    std::string action, argument, typed;
    guint key;
    Value answer;
  } cases[] = {
      {"confirm",
       "{message:'确定撤回这条申请吗？',buttonLabels:['取消','撤回']}",
       "",
       GDK_KEY_Return,
       {{"buttonIndex", 1}, {"code", 0}, {"message", ""}}},
      {"prompt",
       "{message:'请输入审批意见',buttonLabels:['取消','提交']}",
       "ok",
       GDK_KEY_Return,
       {{"buttonIndex", 1}, {"value", "ok"}, {"code", 0}, {"message", ""}}},
      {"confirm",
       "{message:'确定撤回这条申请吗？',buttonLabels:['取消','撤回']}",
       "",
       GDK_KEY_Escape,
       {{"buttonIndex", 0}, {"code", 0}, {"message", ""}}},
      {"prompt",
       "{message:'请输入审批意见',buttonLabels:['取消','提交']}",
       "no",
       GDK_KEY_Escape,
       {{"buttonIndex", 0}, {"value", "no"}, {"code", 0}, {"message", ""}}},
  };
  std::size_t count = 0;
  for (const auto& c : cases) {
    askThenPress(c.action, c.argument, c.typed, c.key);
    // Answers pile up on the one page through all cases. In the third round the count becomes 3,
    // the wait is for three answers, and entry 2 is the new one.
    ASSERT_TRUE(waitForAnswers(*vc, ++count)) << c.action << " " << c.key;
    EXPECT_EQ(answers(*vc)[count - 1]["message"], c.answer) << c.action << " " << c.key;
    // The dialog has to be gone before the next round, or the wait for a front alert would be met
    // by the old one.
    EXPECT_EQ(driver.frontAlert(), nullptr) << c.action << " " << c.key;
  }
}

}  // namespace
