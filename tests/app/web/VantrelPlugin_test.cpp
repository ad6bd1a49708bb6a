// The plug-in of the service "vantrelplugin" as a page on 127.0.0.1 reaches it through
// cfnbridge.vantrel: the table of 50 actions, the dialogs, the toast, the scan and its dispatch and
// the crash report.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

#include "app/core/QRCodeGenerator.h"
#include "app/scan/QRResultViewController.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/VantrelPlugin.h"
#include "app/web/VantrelPluginDelegate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/CrashReporter.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"
#include "tests/app/web/PageAnswers.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

// A page that keeps every answer in window.answers as {action, status, message}.
const char* kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>p</title>"
    "<script src=\"/cfnbridge.js\"></script><script>window.answers=[];"
    "function call(action,arg){cfnbridge.vantrel[action](arg,"
    "function(m){answers.push({action:action,status:'ok',message:m});},"
    "function(m){answers.push({action:action,status:'error',message:m});});}"
    "function raw(action){cfnbridge.exec(function(m){answers.push({action:action,status:'ok',message:m});},"
    "function(m){answers.push({action:action,status:'error',message:m});},'vantrelplugin',action,[{}]);}"
    "</script></head><body><p>text</p></body></html>";

// The refusal for missing or malformed arguments. The scan's refusals for a busy or covered screen
// use code -2, so a page can tell them apart.
const Value kParamError = {{"code", -1}, {"message", "参数错误"}};

// A container's stand-in that carries out nothing but answers through the real container; it notes
// the two handlers whose names differ from their actions'.
class BareDelegate final : public VantrelPluginDelegate {
 public:
  explicit BareDelegate(std::weak_ptr<MainViewController> container) : container_(std::move(container)) {}
  void sendPluginResult(const BridgeCommand& command, const BridgeResult& result) override {
    if (auto container = container_.lock()) container->sendPluginResult(command, result);
  }
  // The name is noted before the choice, so both ways are recorded. With refuseBack set, the
  // container answers the parameter error and the method returns at once; falling through to the
  // base would answer the same call a second time.
  void back_callback(const BridgeCommand& command) override {
    handled.push_back("back_callback");
    auto container = container_.lock();
    if (refuseBack && container) return container->sendParamErrorToCordova(command);
    VantrelPluginDelegate::back_callback(command);
  }
  void setNavigateionTitle_callback(const BridgeCommand& command) override {
    handled.push_back("setNavigateionTitle_callback");
    VantrelPluginDelegate::setNavigateionTitle_callback(command);
  }
  std::vector<std::string> handled;
  // Off by default, so goBack gets the base's "not available" answer unless a test asks for the
  // refusal.
  bool refuseBack = false;

 private:
  std::weak_ptr<MainViewController> container_;
};

// Notes every handler the plug-in reaches, by the handler's own name, and answers as the base does.
class RecordingDelegate final : public VantrelPluginDelegate {
 public:
  explicit RecordingDelegate(std::weak_ptr<MainViewController> container) : container_(std::move(container)) {}
  void sendPluginResult(const BridgeCommand& command, const BridgeResult& result) override {
    if (auto container = container_.lock()) container->sendPluginResult(command, result);
  }
// The stringized name is the name of the overridden method itself, so a record cannot disagree
// with the handler that ran. The override keyword makes the build fail when the base class has no
// such handler.
#define CF_RECORDED(handler)                          \
  void handler(const BridgeCommand& command) override { \
    handled.push_back(#handler);                       \
    VantrelPluginDelegate::handler(command);           \
  }
  // A handler missing from this list would still answer through the base but leave nothing in
  // handled, and the test of the forwarded actions would fail for it. A new forwarded action
  // therefore needs a line here and a name in that test.
  CF_RECORDED(back_callback)
  CF_RECORDED(close_callback)
  CF_RECORDED(hideNavigateionBar_callback)
  CF_RECORDED(setNavigateionTitle_callback)
  CF_RECORDED(reloadAppUrl_callback)
  CF_RECORDED(enableLandscape_callback)
  CF_RECORDED(chooseImage_callback)
  CF_RECORDED(previewImage_callback)
  CF_RECORDED(uploadImage_callback)
  CF_RECORDED(uploadImageV2_callback)
  CF_RECORDED(getImageByLocalid_callback)
  CF_RECORDED(onBusinessStatusChanged_callback)
  CF_RECORDED(onBusinessProcessRemoved_callback)
  CF_RECORDED(onBadgeChanged_callback)
  CF_RECORDED(share_callback)
  CF_RECORDED(getDeviceInfo_callback)
  CF_RECORDED(getNetType_callback)
  CF_RECORDED(getDeviceLocation_callback)
  CF_RECORDED(setHeadViewRight_callback)
  CF_RECORDED(openWindow_callback)
  CF_RECORDED(checkInstalledApps_callback)
  CF_RECORDED(launchApp_callback)
  CF_RECORDED(setProgressBarColor_callback)
  CF_RECORDED(modal_callback)
  CF_RECORDED(screenShot_callback)
  CF_RECORDED(watchShake_callback)
  CF_RECORDED(clearShake_callback)
  CF_RECORDED(graffiti_callback)
  CF_RECORDED(buryingPoint_callback)
  CF_RECORDED(chooseContact_callback)
  CF_RECORDED(startRecord_callback)
  CF_RECORDED(stopRecord_callback)
  CF_RECORDED(playVoice_callback)
  CF_RECORDED(pauseVoice_callback)
  CF_RECORDED(stopVoice_callback)
  CF_RECORDED(onVoicePlayEnd_callback)
  CF_RECORDED(translateVoice_callback)
  CF_RECORDED(uploadVoice_callback)
#undef CF_RECORDED
  std::vector<std::string> handled;

 private:
  std::weak_ptr<MainViewController> container_;
};

// Each test loads a page from a local server into a container on a navigation stack, calls actions
// through the page's script and reads window.answers back. Dialogs and toasts are looked up in the
// window, and tapping them completes the pending call. Where a test needs to see the forwarding,
// it swaps the plug-in's delegate for one of the recording ones above.
class VantrelPluginTest : public AppSandboxTest, protected PageAnswers {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    stack = UINavigationController::create(UIViewController::create());
    // As the shell makes every stack's bar.
    stack->navigationBar().setTranslucent(false);
    window = driver.showInWindow(stack);
    server.setPage("/p.html", kPage);
    CrashReporter::sharedInstance().reset();
    CrashReporter::sharedInstance().startWithAppId("test-app", "test", false);
  }
  void TearDown() override {
    // A toast stays for at least two seconds, longer than a test may last, so what is left of it
    // is taken down before the window goes.
    ToastView::hideAllToasts(*window);
    Reachability::setOverride(std::nullopt);
  }

  std::shared_ptr<MainViewController> push() {
    auto vc = MainViewController::create();
    vc->setStartPage(server.url("/p.html"));
    stack->pushViewController(vc, true);
    driver.settle();
    // The page's call() function exists only after loading, so a test that called earlier would
    // fail in the script. A second push() puts another container with the same page above the
    // first.
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return vc->loadSuccessOnceTime() && !vc->webView()->isLoading(); }));
    return vc;
  }

  // Each container is asked for its own instance of the service. The result is null if the
  // registered object is of another type.
  static std::shared_ptr<VantrelPlugin> plugin(MainViewController& vc) {
    return std::dynamic_pointer_cast<VantrelPlugin>(vc.getCommandInstance("vantrelplugin"));
  }

  // Calls `action` and lets the bridge run it; the page must have got nothing.
  void callExpectingNoAnswer(MainViewController& vc, const std::string& action, const std::string& argument) {
    // The closing alert has no message, so it is refused at once and shows no dialog. It adds one
    // answer: from 0 the count must reach 1, and 2 would mean that the tested action answered too.
    const std::size_t before = answers(vc).size();
    call(vc, action, argument);
    // A later action that answers at once comes back after whatever the first one answered.
    ask(vc, "alert", "{}");
    EXPECT_EQ(answers(vc).size(), before + 1) << action << " " << argument;
  }

  // Action sheets are found here as well as alerts; the tests cast the result to the class they
  // expect. Null means that no dialog is open.
  std::shared_ptr<UIView> alert() const { return driver.frontAlert(); }

  UIDriver driver;
  WebTestServer server;
  std::shared_ptr<UINavigationController> stack;
  std::shared_ptr<UIWindow> window;
};

TEST_F(VantrelPluginTest, EveryActionOfTheTableAnswersOnceAndUnbuiltHandlersSayNotAvailable) {
  auto vc = push();
  auto bare = std::make_shared<BareDelegate>(vc);
  plugin(*vc)->setDelegate_plugin(bare);

  // The names are read from the page's own script, so the test covers the agreement between the
  // script's table and the native one.
  const Value names = Value::parse(WebPageProbe::read(*vc->webView(), "JSON.stringify(cfnbridge.vantrelActions)"));
  ASSERT_EQ(names.size(), 50u);
  // All calls go out without waiting in between. The empty object lacks what the dialogs, the scan
  // and the IM actions require, so they are refused without leaving anything on the screen.
  for (const Value& name : names) call(*vc, name.get<std::string>(), "{}");
  // "bugly" alone never answers.
  ASSERT_TRUE(waitForAnswers(*vc, 49));

  std::map<std::string, int> count;
  // The status is checked per answer and the counts afterwards, so an action answering twice is
  // caught even when another one stays silent and the total still comes to 49.
  for (const Value& answer : answers(*vc)) {
    const std::string action = answer["action"];
    ++count[action];
    // The one question answered without arguments: IM is off here.
    EXPECT_EQ(answer["status"], action == "isImEnable" ? "ok" : "error") << action;
  }
  for (const auto& row : VantrelPlugin::forwardedActions()) {
    // Indexing the map creates a 0 for an action that never answered, so a missing answer shows up
    // as a failed comparison.
    EXPECT_EQ(count[row.action], 1) << row.action;
  }
  for (const Value& answer : answers(*vc)) {
    const std::string action = answer["action"];
    const bool forwarded = std::any_of(VantrelPlugin::forwardedActions().begin(), VantrelPlugin::forwardedActions().end(),
                                       [&](const auto& row) { return action == row.action; });
    if (action == "isImEnable") {
      EXPECT_EQ(answer["message"], (Value{{"enable", false}, {"code", 0}, {"message", ""}}));
      continue;
    }
    // The message tells the two groups apart: a forwarded action gets as far as the delegate and
    // hears "not available", while the plug-in's own actions stop at the parameter check.
    EXPECT_EQ(answer["message"], forwarded ? VantrelPluginDelegate::notAvailableMessage() : kParamError) << action;
  }
  for (const std::string& own : VantrelPlugin::ownActions()) EXPECT_EQ(count[own], own == "bugly" ? 0 : 1) << own;
  EXPECT_EQ(bare->handled, (std::vector<std::string>{"back_callback", "setNavigateionTitle_callback"}));

  // Names are matched letter for letter: these have no operation and the page hears nothing.
  const std::size_t before = answers(*vc).size();
  // raw() goes through cfnbridge.exec and so gets round the script's table, which has no such
  // functions. The first name differs from the real action in the case of its first letter, the
  // second also in its spelling.
  vc->webView()->stringByEvaluatingJavaScriptFromString("raw('setNavigateionTitle');raw('setNavigationTitle')");
  ask(*vc, "alert", "{}");
  EXPECT_EQ(answers(*vc).size(), before + 1);
  EXPECT_EQ(bare->handled.size(), 2u);
}

// Each forwarded action reaches its own handler: the action's name and "_callback", but for the
// four whose handlers are named otherwise. A row pointing at a neighbour's handler answers the same
// "not available" and is seen only here.
TEST_F(VantrelPluginTest, EveryForwardedActionReachesItsOwnHandler) {
  auto vc = push();
  auto recording = std::make_shared<RecordingDelegate>(vc);
  plugin(*vc)->setDelegate_plugin(recording);
  // goBack and SetNavigateionTitle need their entries, because the general rule would give another
  // name. For close and hideNavigateionBar the entry equals what the rule gives.
  const std::map<std::string, std::string> renamed = {{"goBack", "back_callback"},
                                                      {"close", "close_callback"},
                                                      {"hideNavigateionBar", "hideNavigateionBar_callback"},
                                                      {"SetNavigateionTitle", "setNavigateionTitle_callback"}};
  // The actions are written out instead of being taken from forwardedActions(), so that the table
  // is not checked against itself. The size comparison below fails when a row is added there
  // without a name here.
  const char* const forwarded[] = {
      "goBack", "close", "hideNavigateionBar", "SetNavigateionTitle", "reloadAppUrl", "enableLandscape",
      "onBusinessStatusChanged", "onBusinessProcessRemoved", "onBadgeChanged", "share", "getDeviceInfo",
      "getNetType", "getDeviceLocation", "setHeadViewRight", "openWindow", "checkInstalledApps", "launchApp",
      "setProgressBarColor", "modal", "screenShot", "buryingPoint", "chooseContact", "chooseImage",
      "previewImage", "uploadImage", "uploadImageV2", "getImageByLocalid", "watchShake", "clearShake",
      "graffiti", "startRecord", "stopRecord", "playVoice", "pauseVoice", "stopVoice", "onVoicePlayEnd",
      "translateVoice", "uploadVoice"};
  ASSERT_EQ(std::size(forwarded), VantrelPlugin::forwardedActions().size());
  for (const char* action : forwarded) {
    // Cleared for each action, so the comparison with a list of one also catches a second handler
    // being called. ask() returns with the answer, by which time the handler has run.
    recording->handled.clear();
    ask(*vc, action, "{}");
    const auto named = renamed.find(action);
    const std::string expected = named != renamed.end() ? named->second : std::string(action) + "_callback";
    EXPECT_EQ(recording->handled, std::vector<std::string>{expected}) << action;
  }
}

TEST_F(VantrelPluginTest, ActionsOfTheUpperPageNeverReachTheLowerContainer) {
  auto lower = push();
  auto upper = push();
  // Both containers are alive with a page and a delegate of their own. The lower one is checked at
  // its delegate and in its page, since an action could go astray at either point.
  auto lowerBare = std::make_shared<BareDelegate>(lower);
  auto upperBare = std::make_shared<BareDelegate>(upper);
  plugin(*lower)->setDelegate_plugin(lowerBare);
  plugin(*upper)->setDelegate_plugin(upperBare);
  EXPECT_EQ(ask(*upper, "goBack")["status"], "error");
  EXPECT_EQ(upperBare->handled, std::vector<std::string>{"back_callback"});
  EXPECT_TRUE(lowerBare->handled.empty());
  EXPECT_EQ(answers(*lower), Value::array());
}

TEST_F(VantrelPluginTest, TheContainersParameterErrorReachesThePagesErrorCallback) {
  auto vc = push();
  auto bare = std::make_shared<BareDelegate>(vc);
  bare->refuseBack = true;
  plugin(*vc)->setDelegate_plugin(bare);
  const Value answer = ask(*vc, "goBack");
  EXPECT_EQ(answer["status"], "error");
  EXPECT_EQ(answer["message"], kParamError);
  // Without a command there is no callback to answer, so this must pass without any effect on the
  // page.
  vc->sendParamErrorToCordova(std::nullopt);
  callExpectingNoAnswer(*vc, "bugly", "undefined");
  // One answer comes from goBack and one from the alert that callExpectingNoAnswer sends to close
  // its check.
  EXPECT_EQ(answers(*vc).size(), 2u) << "no command, no answer";
}

TEST_F(VantrelPluginTest, AnAlertAnswersWhenItsButtonIsTapped) {
  auto vc = push();
  // Arguments are JavaScript source, not JSON, so keys may stand without quotes and the word
  // undefined can be passed too.
  call(*vc, "alert", "{message:'m'}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  auto dialog = std::dynamic_pointer_cast<UIAlertView>(alert());
  ASSERT_TRUE(dialog);
  // The three alert-style dialogs are the same class and differ by tag.
  EXPECT_EQ(dialog->tag(), VantrelPlugin::kAlertTag);
  EXPECT_EQ(dialog->message(), "m");
  EXPECT_EQ(dialog->numberOfButtons(), 1);
  EXPECT_TRUE(answers(*vc).empty()) << "nothing before the tap";
  // Without a buttonName the single button is titled "确定"; the second call shows that a given name
  // and title are used instead.
  ASSERT_TRUE(driver.pressAlertButton("确定"));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  EXPECT_EQ(answers(*vc)[0]["message"], (Value{{"code", 0}, {"message", ""}}));

  call(*vc, "alert", "{message:'m',title:'t',buttonName:'好'}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  EXPECT_EQ(driver.alertTitle(), "t");
  ASSERT_TRUE(driver.pressAlertButton("好"));
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  EXPECT_EQ(answers(*vc)[1]["status"], "ok");
}

TEST_F(VantrelPluginTest, DialogsRefuseBadArgumentsAndShowNothing) {
  auto vc = push();
  // Together the cases mark the limits: an alert needs an object with a message, confirm needs a
  // message and exactly two non-empty labels in an array, an action sheet needs a title and a
  // non-empty array of non-empty labels, and a toast needs a text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"alert", "undefined"},
      {"alert", "'text'"},
      {"alert", "{title:'t'}"},
      {"confirm", "{message:'m'}"},
      {"confirm", "{message:'m',buttonLabels:['a']}"},
      {"confirm", "{message:'m',buttonLabels:['a','b','c']}"},
      {"confirm", "{message:'m',buttonLabels:['a','']}"},
      {"confirm", "{buttonLabels:['a','b']}"},
      {"prompt", "{message:'m',buttonLabels:'a,b'}"},
      {"actionSheet", "{otherButtons:['a']}"},
      {"actionSheet", "{title:'t',otherButtons:[]}"},
      {"actionSheet", "{title:'t',otherButtons:['a','']}"},
      {"actionSheet", "{title:'t',otherButtons:'a'}"},
      {"toast", "{duration:3000}"},
      {"toast", "[]"},
  };
  for (const auto& [action, argument] : cases) {
    const Value answer = ask(*vc, action, argument);
    EXPECT_EQ(answer["status"], "error") << action << " " << argument;
    EXPECT_EQ(answer["message"], kParamError) << action << " " << argument;
    // A refusal must also leave the screen alone. A dialog that was shown before its arguments
    // were checked would be found here.
    EXPECT_FALSE(alert()) << action << " " << argument;
    EXPECT_FALSE(ToastView::activeToast(*vc->view())) << action << " " << argument;
  }
}

TEST_F(VantrelPluginTest, ConfirmAndPromptAnswerTheTappedButtonAndTheTypedText) {
  auto vc = push();
  call(*vc, "confirm", "{message:'m',title:'t',buttonLabels:['否','是']}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  auto dialog = std::dynamic_pointer_cast<UIAlertView>(alert());
  EXPECT_EQ(dialog->tag(), VantrelPlugin::kConfirmTag);
  EXPECT_EQ(dialog->buttonTitleAtIndex(0), "否");
  EXPECT_EQ(dialog->buttonTitleAtIndex(1), "是");
  ASSERT_TRUE(driver.pressAlertButton("是"));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  // The index follows the order of buttonLabels: ['否','是'] gives 0 for "否" and 1 for "是".
  EXPECT_EQ(answers(*vc)[0]["message"], (Value{{"buttonIndex", 1}, {"code", 0}, {"message", ""}}));

  call(*vc, "confirm", "{message:'m',buttonLabels:['否','是']}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  ASSERT_TRUE(driver.pressAlertButton("否"));
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  EXPECT_EQ(answers(*vc)[1]["message"]["buttonIndex"], 0);

  // A prompt answers the field's text, "" when left empty.
  call(*vc, "prompt", "{message:'name?',buttonLabels:['取消','好']}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  dialog = std::dynamic_pointer_cast<UIAlertView>(alert());
  EXPECT_EQ(dialog->tag(), VantrelPlugin::kPromptTag);
  ASSERT_TRUE(dialog->textFieldAtIndex(0));
  ASSERT_TRUE(driver.type(dialog->textFieldAtIndex(0), "张三"));
  ASSERT_TRUE(driver.pressAlertButton("好"));
  ASSERT_TRUE(waitForAnswers(*vc, 3));
  // A prompt's answer is a confirm's answer plus the typed value.
  EXPECT_EQ(answers(*vc)[2]["message"], (Value{{"buttonIndex", 1}, {"value", "张三"}, {"code", 0}, {"message", ""}}));

  call(*vc, "prompt", "{message:'name?',buttonLabels:['取消','好']}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  ASSERT_TRUE(waitForAnswers(*vc, 4));
  // Cancelling is not an error: the page's success callback gets index 0 and has to look at the
  // index itself.
  EXPECT_EQ(answers(*vc)[3]["message"], (Value{{"buttonIndex", 0}, {"value", ""}, {"code", 0}, {"message", ""}}));
}

// Text wider than the prompt's field: the field scrolls to the caret, so what was just typed and the
// caret stay in sight (the line was cut with "…" and the caret pinned past its end).
TEST_F(VantrelPluginTest, ThePromptsFieldScrollsToTheCaretWhenTheTextIsWiderThanIt) {
  auto vc = push();
  call(*vc, "prompt", "{message:'请输入审批意见',buttonLabels:['取消','提交']}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  const auto field = std::dynamic_pointer_cast<UIAlertView>(alert())->textFieldAtIndex(0);
  ASSERT_TRUE(field);
  // Light dots first, then heavy letters at the end, where the caret is.
  ASSERT_TRUE(driver.type(field, std::string(80, '.') + "WWWWMMMM"));
  driver.settle();
  const CGRect textRect = field->editingRectForBounds(field->bounds());
  // An offset above 0 means that the text has been moved left; at 0 the field would still show its
  // beginning.
  EXPECT_GT(field->editingScrollOffset(textRect), 0);
  EXPECT_TRUE(driver.saveScreenPNG("web/plugin-prompt-long-text.png"));

  // Only the field's layer is drawn, at scale 1, so one point is one pixel and the coordinates of
  // textRect can be used directly as pixel columns.
  UIGraphicsBeginImageContextWithOptions(field->bounds().size, false, 1);
  field->layer().renderInContext(UIGraphicsGetCurrentContext());
  const auto picture = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  ASSERT_TRUE(picture);
  // Dark pixels in a band of columns of the field's text, its border's rows left out.
  const auto ink = [&](CGFloat from, CGFloat to) {
    int dark = 0;
    for (int x = static_cast<int>(from); x < static_cast<int>(to); ++x) {
      for (int y = 4; y < picture->pixelHeight() - 4; ++y) {
        // A pixel counts as ink when it is more than half opaque and its three colour parts add up
        // to less than 1.2, an average below 0.4. Black sums to 0 and counts, white sums to 3 and
        // does not. The alpha test keeps out transparent background, which would also sum to 0.
        const UIColor c = picture->colorAtPixel(x, y);
        if (c.alpha() > 0.5 && c.red() + c.green() + c.blue() < 1.2) ++dark;
      }
    }
    return dark;
  };
  const CGFloat band = 30;
  const int left = ink(textRect.origin.x, textRect.origin.x + band);
  // Both bands are 30 columns wide. The right one ends 4 columns before the edge of the text
  // rectangle.
  const int right = ink(CGRectGetMaxX(textRect) - band - 4, CGRectGetMaxX(textRect) - 4);
  // The factor of three leaves room for differences in font drawing: with 10 dark pixels on the
  // left, at least 31 are needed on the right.
  EXPECT_GT(right, 3 * left) << "the heavy letters at the caret show at the right edge (" << right << " against "
                             << left << ")";
  ASSERT_TRUE(driver.pressAlertButton("提交"));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  // Scrolling is a matter of display; the page still receives all 88 characters.
  EXPECT_EQ(answers(*vc)[0]["message"]["value"], std::string(80, '.') + "WWWWMMMM");
}

TEST_F(VantrelPluginTest, AnOpenConfirmStillAnswersItsOwnCallAfterARefusedOne) {
  auto vc = push();
  // The call is written out so that its answer carries the mark 'first'. Through call() both
  // confirms would be recorded under the same action name.
  vc->webView()->stringByEvaluatingJavaScriptFromString(
      "cfnbridge.vantrel.confirm({message:'first',buttonLabels:['a','b']},function(m){answers.push({action:'first',message:m});});");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  const auto kept = plugin(*vc)->command_pop_confirm();
  ASSERT_TRUE(kept);
  // The bad call is refused and is not kept, so the open dialog's tap cannot reach it.
  const Value refused = ask(*vc, "confirm", "{message:'second',buttonLabels:['a']}");
  EXPECT_EQ(refused["message"], kParamError);
  // The same callback id shows that the refused call did not replace the one belonging to the open
  // dialog. If it had, the tap would answer the wrong call.
  EXPECT_EQ(plugin(*vc)->command_pop_confirm()->callbackId(), kept->callbackId());
  ASSERT_TRUE(driver.pressAlertButton("b"));
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  // Index 0 holds the refusal, which came back at once; the answer to the open dialog follows at
  // index 1.
  EXPECT_EQ(answers(*vc)[1]["action"], "first");
  EXPECT_EQ(answers(*vc)[1]["message"]["buttonIndex"], 1);

  // Two prompts open at once: each answers its own call, once.
  vc->webView()->stringByEvaluatingJavaScriptFromString(
      "cfnbridge.vantrel.prompt({message:'one',buttonLabels:['a','b']},function(m){answers.push({action:'one',message:m});});"
      "cfnbridge.vantrel.prompt({message:'two',buttonLabels:['a','b']},function(m){answers.push({action:'two',message:m});});");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return driver.alertMessage() == "two"; }));
  // The later prompt is in front and is answered first; the earlier one then shows again.
  // Different buttons are pressed, so mixed-up answers would show in the indexes as well as in the
  // marks.
  ASSERT_TRUE(driver.pressAlertButton("a"));
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return driver.alertMessage() == "one"; }));
  ASSERT_TRUE(driver.pressAlertButton("b"));
  ASSERT_TRUE(waitForAnswers(*vc, 4));
  const Value all = answers(*vc);
  EXPECT_EQ(all[2]["action"], "two");
  EXPECT_EQ(all[2]["message"]["buttonIndex"], 0);
  EXPECT_EQ(all[3]["action"], "one");
  EXPECT_EQ(all[3]["message"]["buttonIndex"], 1);
  // After everything has settled the count is read again, so that a late second answer to either
  // prompt would be noticed.
  driver.settle();
  EXPECT_EQ(answers(*vc).size(), 4u);
}

TEST_F(VantrelPluginTest, AnActionSheetAnswersTheButtonIndexAndMinusOneForCancel) {
  auto vc = push();
  call(*vc, "actionSheet", "{title:'选择',otherButtons:['甲','乙']}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  auto sheet = std::dynamic_pointer_cast<UIActionSheet>(alert());
  ASSERT_TRUE(sheet);
  // Two entries and the cancel button make three. The cancel button comes last, at index 2, and is
  // titled "取消" when the page gives no title.
  EXPECT_EQ(sheet->numberOfButtons(), 3);
  EXPECT_EQ(sheet->buttonTitleAtIndex(2), "取消");
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  ASSERT_TRUE(driver.pressAlertButton("乙"));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  EXPECT_EQ(answers(*vc)[0]["message"], (Value{{"buttonIndex", 1}, {"code", 0}, {"message", ""}}));

  call(*vc, "actionSheet", "{title:'选择',otherButtons:['甲'],cancelButton:'算了'}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; }));
  ASSERT_TRUE(driver.pressAlertButton("算了"));
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  // The page gets -1 and not the button's place in the sheet, so cancelling cannot be mistaken for
  // one of the page's own entries.
  EXPECT_EQ(answers(*vc)[1]["message"]["buttonIndex"], -1);
}

TEST_F(VantrelPluginTest, TheDialogsShowTheirTextsWhole) {
  auto vc = push();
  const std::vector<std::pair<std::string, std::string>> dialogs = {
      {"alert", "{title:'提示',message:'审批已提交，请等待下一步处理。'}"},
      {"confirm", "{title:'确认',message:'确定撤回这条申请吗？',buttonLabels:['取消','撤回']}"},
      {"prompt", "{title:'备注',message:'请输入审批意见',buttonLabels:['取消','提交']}"},
      {"actionSheet", "{title:'选择操作',otherButtons:['同意','驳回','转交']}"},
  };
  for (const auto& [action, argument] : dialogs) {
    call(*vc, action, argument);
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return alert() != nullptr; })) << action;
    driver.settle();
    expectCleanLayout();
    EXPECT_TRUE(driver.saveScreenPNG("web/plugin-" + action + ".png"));
    // Closing the dialog matters for the next round too: the wait for an alert would otherwise be
    // met at once by the old one.
    ASSERT_TRUE(driver.pressAlertButton(0)) << action;
    driver.settle();
  }
  EXPECT_TRUE(waitForAnswers(*vc, dialogs.size()));
}

TEST_F(VantrelPluginTest, AToastStaysTwoToFiveSecondsAndAnswersNothing) {
  auto vc = push();
  // The duration comes in milliseconds and is held between 2 and 5 seconds: 500 becomes 2.0 and
  // 9000 becomes 5.0. A numeric string counts as a number, so '3000' gives 3.0, while a missing or
  // unreadable value gives the lower limit.
  const std::vector<std::pair<std::string, double>> cases = {
      {"{text:'hi',duration:500}", 2.0},
      {"{text:'hi',duration:9000}", 5.0},
      {"{text:'hi',duration:'3000'}", 3.0},
      {"{text:'hi'}", 2.0},
      {"{text:'hi',duration:'soon'}", 2.0},
  };
  for (const auto& [argument, seconds] : cases) {
    callExpectingNoAnswer(*vc, "toast", argument);
    auto toast = ToastView::activeToast(*vc->view());
    ASSERT_TRUE(toast) << argument;
    EXPECT_EQ(toast->message(), "hi");
    EXPECT_EQ(toast->position(), ToastPositionBottom);
    EXPECT_DOUBLE_EQ(toast->duration(), seconds) << argument;
    // The toast would stay for seconds and could be found again in the next round, so it is
    // removed before another one is asked for.
    ToastView::hideAllToasts(*vc->view());
    driver.settle();
  }
}

TEST_F(VantrelPluginTest, TheCrashReportIsSentWithoutAnAnswer) {
  auto vc = push();
  callExpectingNoAnswer(*vc, "bugly", "undefined");
  const Value reports = CrashReporter::recordedReports();
  // SetUp emptied the recorder, so the one report comes from this call.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["name"], "自定义错误类型");
  EXPECT_EQ(reports[0]["reason"], "测试自定义错误上报");
}

// Adds the way from a page's scan call to its scanner. Pictures of QR codes are handed straight to
// the scanner, so no camera is involved and the decoding is still real.
class VantrelPluginScanTest : public VantrelPluginTest {
 protected:
  // The scanner sits inside a navigation controller that the container presents. Null covers both
  // nothing presented and another screen presented, so the tests can use it as a condition to wait
  // for.
  std::shared_ptr<SubLBXScanViewController> scanner(MainViewController& vc) {
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(vc.presentedViewController());
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<SubLBXScanViewController>(navigation->topViewController());
  }
  // The page scans `text` shown to the scanner as a picture.
  std::shared_ptr<SubLBXScanViewController> scanText(MainViewController& vc, int mode, const std::string& text) {
    call(vc, "scan", "{scanMode:" + std::to_string(mode) + "}");
    EXPECT_TRUE(WebPageProbe::waitFor([&] { return scanner(vc) != nullptr; }));
    auto screen = scanner(vc);
    if (!screen) return nullptr;
    // The presentation has to finish before a result arrives, because the result makes the scanner
    // close again.
    driver.settle();
    screen->scanImage(QRCodeGenerator::qrImageForString(text, 200, nullptr));
    return screen;
  }
};

TEST_F(VantrelPluginScanTest, BadModesAreRefusedWithoutAScanner) {
  auto vc = push();
  // 2 and -1 lie just outside the two modes, 0 and 1, that the other tests use.
  for (const std::string argument : {"undefined", "{}", "{scanMode:2}", "{scanMode:-1}"}) {
    const Value answer = ask(*vc, "scan", argument);
    EXPECT_EQ(answer["status"], "error") << argument;
    EXPECT_EQ(answer["message"], kParamError) << argument;
    EXPECT_FALSE(vc->presentedViewController()) << argument;
  }
}

TEST_F(VantrelPluginScanTest, APictureWithoutACodeIsPassedOverAndAnEmptyResultAlerts) {
  auto vc = push();
  call(*vc, "scan", "{scanMode:1}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return scanner(*vc) != nullptr; }));
  auto screen = scanner(*vc);
  driver.settle();
  expectCleanLayout();
  EXPECT_TRUE(driver.saveScreenPNG("web/scanner.png"));
  // A picture in which no code is found counts as an ordinary frame: scanning goes on and the user
  // is not disturbed.
  screen->scanImage(UIImage::imageWithColor(UIColor::whiteColor(), {200, 200}));
  EXPECT_TRUE(screen->isScanning());
  EXPECT_FALSE(alert());

  // An empty result list is treated differently from a picture without a code. It raises the alert
  // and stops the scanning until the button is tapped, so no further result can arrive behind the
  // alert.
  screen->scanResultWithArray({});
  ASSERT_TRUE(alert());
  EXPECT_EQ(driver.alertTitle(), "扫码内容");
  EXPECT_EQ(driver.alertMessage(), "识别失败");
  EXPECT_FALSE(screen->isScanning());
  ASSERT_TRUE(driver.pressAlertButton("知道了"));
  EXPECT_TRUE(screen->isScanning());
  EXPECT_EQ(scanner(*vc), screen) << "the scanner stays open";

  // The same scanner then delivers a real result, which shows that the failed attempt did not use
  // up the page's call.
  screen->scanImage(QRCodeGenerator::qrImageForString("found", 200, nullptr));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  EXPECT_EQ(answers(*vc)[0]["message"]["data"], "found");
}

TEST_F(VantrelPluginScanTest, ModeOneGivesThePageTheTextAndOpensNothing) {
  auto vc = push();
  auto screen = scanText(*vc, 1, "https://example.test/a");
  ASSERT_TRUE(screen);
  // The page's scanMode is carried to the scanner as its entrance, which here is 1.
  EXPECT_EQ(screen->scanEntrance(), 1);
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  EXPECT_EQ(answers(*vc)[0]["status"], "ok");
  EXPECT_EQ(answers(*vc)[0]["message"], (Value{{"code", 0}, {"message", ""}, {"data", "https://example.test/a"}}));
  driver.settle();
  // What follows a scan may be delayed, as mode 0 shows, so the clock is moved on a second before
  // concluding that nothing was opened.
  RunLoop::advance(1);
  driver.settle();
  EXPECT_FALSE(vc->presentedViewController());
  EXPECT_EQ(stack->topViewController(), vc);
  EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
}

TEST_F(VantrelPluginScanTest, LeavingTheScannerAnswersAnEmptyTextOnce) {
  auto vc = push();
  call(*vc, "scan", "{scanMode:0}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return scanner(*vc) != nullptr; }));
  auto screen = scanner(*vc);
  driver.settle();
  EXPECT_EQ(screen->navigationItem().title(), "扫一扫");
  ASSERT_TRUE(screen->tipLabel());
  EXPECT_EQ(screen->tipLabel()->text(), SubLBXScanViewController::kTip);
  // The scan window keeps 60 points from the sides, centred and raised by 44, below the bar.
  EXPECT_EQ(screen->scanRect(), CGRectMake(60, (603 - 255) / 2.0 - 44, 255, 255));
  // On a view 375 wide and 603 high, the window is 375 - 2 * 60 = 255 on a side and starts at (603
  // - 255) / 2 - 44 = 130. It ends at 385, and the tip begins 5 points lower, at 390.
  EXPECT_EQ(screen->tipLabel()->frame(), CGRectMake(0, CGRectGetMaxY(screen->scanRect()) + 5, 375, 30));
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  // Going back still answers the page's success callback, with empty data, so a page must treat an
  // empty text as "nothing scanned". Without this answer its call would stay open.
  EXPECT_EQ(answers(*vc)[0]["message"], (Value{{"code", 0}, {"message", ""}, {"data", ""}}));
  driver.settle();
  RunLoop::advance(1);
  driver.settle();
  EXPECT_FALSE(vc->presentedViewController());
  EXPECT_EQ(stack->topViewController(), vc);
  // Counted again after the delay, since the scanner's closing must not add a second answer.
  EXPECT_EQ(answers(*vc).size(), 1u);
}

TEST_F(VantrelPluginScanTest, ModeZeroShowsPlainTextOnTheResultScreen) {
  auto vc = push();
  ASSERT_TRUE(scanText(*vc, 0, "仓库 A-17"));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  EXPECT_EQ(answers(*vc)[0]["message"]["data"], "仓库 A-17");
  driver.settle();
  // The page is answered first and the result screen follows after a short delay, once the scanner
  // is out of the way, so the clock has to be moved before the stack is looked at.
  RunLoop::advance(0.1);
  driver.settle();
  auto result = std::dynamic_pointer_cast<QRResultViewController>(stack->topViewController());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->result(), "仓库 A-17");
}

// Mode 0 leaves the application for an address: no container of this application opens on it, so
// the scanned host never receives the user's identity.
TEST_F(VantrelPluginScanTest, ModeZeroOpensAnAddressOutsideTheApplication) {
  auto vc = push();
  // Counted beforehand so that the comparison holds whatever was opened earlier.
  const std::size_t openedBefore = UIApplication::sharedApplication().openedURLs().size();
  // The address belongs to the test's own server, so a container that did load it would leave a
  // request behind for the last check to find.
  const std::string address = server.url("/scanned.html") + "?from=scan";
  ASSERT_TRUE(scanText(*vc, 0, address));
  ASSERT_TRUE(waitForAnswers(*vc, 1));
  EXPECT_EQ(answers(*vc)[0]["message"], (Value{{"code", 0}, {"message", ""}, {"data", address}}));
  driver.settle();
  RunLoop::advance(1);
  driver.settle();
  EXPECT_FALSE(alert());
  EXPECT_EQ(stack->topViewController(), vc);
  ASSERT_EQ(UIApplication::sharedApplication().openedURLs().size(), openedBefore + 1);
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), address);
  EXPECT_TRUE(server.requestsFor("/scanned.html").empty());
}

TEST_F(VantrelPluginScanTest, OnlyThePluginWhoseScanWaitsAnswers) {
  auto lower = push();
  ASSERT_TRUE(scanText(*lower, 1, "first"));
  // The first scan has to be complete before the second container is pushed. Its plug-in then has
  // no scan waiting and must ignore the later result.
  ASSERT_TRUE(waitForAnswers(*lower, 1));
  driver.settle();
  auto upper = push();
  ASSERT_TRUE(scanText(*upper, 1, "second"));
  ASSERT_TRUE(waitForAnswers(*upper, 1));
  EXPECT_EQ(answers(*upper)[0]["message"]["data"], "second");
  EXPECT_EQ(answers(*lower).size(), 1u);
  EXPECT_FALSE(plugin(*lower)->scanWaiting());

  // A second scan while the first scanner is open is refused; the open one keeps its call.
  call(*upper, "scan", "{scanMode:1}");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return scanner(*upper) != nullptr; }));
  const Value busy = ask(*upper, "scan", "{scanMode:1}");
  // Being busy has its own code, -2, and message, so the page can tell it from bad arguments and
  // try again later.
  EXPECT_EQ(busy["message"], (Value{{"code", -2}, {"message", VantrelPlugin::kScanBusyMessage}}));
  driver.settle();
  scanner(*upper)->scanImage(QRCodeGenerator::qrImageForString("third", 200, nullptr));
  ASSERT_TRUE(waitForAnswers(*upper, 3));
  // The upper page's answers are "second", the busy refusal and "third", in that order, so the
  // open scanner's result is at index 2.
  EXPECT_EQ(answers(*upper)[2]["message"]["data"], "third");
}

// Another screen over the page: no scanner can show, the page is told so, and once that screen has
// gone the next scan opens the scanner.
TEST_F(VantrelPluginScanTest, AScanOverAnotherScreenIsRefusedAndLeavesNoScanWaiting) {
  auto vc = push();
  // A plain screen occupies the container's one place for a presented controller, so the scanner
  // has nowhere to appear.
  vc->presentViewController(UIViewController::create(), false);
  driver.settle();
  const Value blocked = ask(*vc, "scan", "{scanMode:1}");
  EXPECT_EQ(blocked["status"], "error");
  EXPECT_EQ(blocked["message"], (Value{{"code", -2}, {"message", VantrelPlugin::kScanBlockedMessage}}));
  // A scan left marked as waiting would have no scanner to end it, and later scans would be
  // refused as busy.
  EXPECT_FALSE(plugin(*vc)->scanWaiting());
  vc->dismissViewControllerAnimated(false);
  driver.settle();
  ASSERT_TRUE(scanText(*vc, 1, "after"));
  ASSERT_TRUE(waitForAnswers(*vc, 2));
  // Index 0 is the refusal from above; the working scan's answer follows it.
  EXPECT_EQ(answers(*vc)[1]["message"]["data"], "after");
}

}  // namespace
