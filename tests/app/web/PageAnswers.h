#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/web/MainViewController.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/foundation/Value.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/web/WebPageProbe.h"

// What a test page of the container collects: its `call(action, argument)` runs an action of the
// plug-in and keeps every answer, in order, in `answers`.
class PageAnswers {
 protected:
  // A page titled "审批" with the bridge library and that `call`.
  static constexpr const char* kAnsweringPage =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>审批</title>"
      "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
      "function call(action,arg){cfnbridge.vantrel[action](arg,"
      "function(m){answers.push({action:action,status:'ok',message:m});},"
      "function(m){answers.push({action:action,status:'error',message:m});});}"
      "</script></head><body><p>text</p></body></html>";

  static void call(MainViewController& vc, const std::string& action, const std::string& argument = "undefined") {
    vc.webView()->stringByEvaluatingJavaScriptFromString("call('" + action + "'," + argument + ")");
  }
  static Value answers(MainViewController& vc) {
    return Value::parse(WebPageProbe::read(*vc.webView(), "JSON.stringify(answers)"));
  }
  static bool waitForAnswers(MainViewController& vc, std::size_t count) {
    return WebPageProbe::waitForValue(*vc.webView(), "answers.length", std::to_string(count));
  }
  // A picker's stack behaves as every stack of the application: the back swipe cannot start while a
  // screen is pushed, only once it is shown; the top screen chooses the status bar.
  template <class Settle>
  static void expectApplicationStack(UINavigationController& stack, Settle settle) {
    auto pushed = std::make_shared<LightStatusScreen>();
    stack.pushViewController(pushed, true);
    EXPECT_FALSE(stack.interactivePopGestureCanBegin()) << "a back swipe while a screen is pushed";
    settle();
    EXPECT_TRUE(stack.interactivePopGestureCanBegin());
    EXPECT_EQ(stack.childViewControllerForStatusBarStyle(), pushed);
    stack.popViewControllerAnimated(false);
    settle();
  }
  class LightStatusScreen : public UIViewController {
   public:
    UIStatusBarStyle preferredStatusBarStyle() const override { return UIStatusBarStyleLightContent; }
  };

  // Calls `action` and waits for one more answer, which it returns.
  static Value ask(MainViewController& vc, const std::string& action, const std::string& argument = "undefined") {
    const std::size_t before = answers(vc).size();
    call(vc, action, argument);
    EXPECT_TRUE(waitForAnswers(vc, before + 1)) << action << " " << argument;
    const Value all = answers(vc);
    return all.size() > before ? all[before] : Value();
  }
};
