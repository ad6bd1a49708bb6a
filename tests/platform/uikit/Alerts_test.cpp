/*
 * Checks how alert views, action sheets and alert controllers number their buttons, report
 * presses, stack on one another and give the key window back. A typical test puts a screen in a
 * window, shows an alert, presses a button through the driver by title or index, and compares a
 * log of strings with the callbacks expected. Delegates and action handlers write that log and the
 * fixture reads it, so its order is the order of the calls. Tests with several stages close one
 * alert before they build on the next, since the driver acts on whichever is in front.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertKeys.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/LifecycleRecorder.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

using Strings = std::vector<std::string>;

namespace {
class AlertsTest : public AppSandboxTest {
 protected:
  UIDriver driver;
  // A handle rather than the strings themselves: a delegate takes a copy and writes to the same
  // list, so the test reads it with *log and empties it with log->clear().
  CallbackLog log = makeLog();
};

// Records each callback with the alert's tag and the button index.
class RecordingAlertDelegate final : public UIAlertViewDelegate, public UIActionSheetDelegate {
 public:
  explicit RecordingAlertDelegate(CallbackLog log) : log_(std::move(log)) {}
  void alertViewClickedButtonAtIndex(UIAlertView& a, long i) override { add("clicked", a.tag(), i); }
  void alertViewWillDismissWithButtonIndex(UIAlertView& a, long i) override { add("willDismiss", a.tag(), i); }
  void alertViewDidDismissWithButtonIndex(UIAlertView& a, long i) override { add("didDismiss", a.tag(), i); }
  // Sheet entries carry their own prefix, so they cannot pass for alert entries in a shared log.
  // Only the click and the end of the dismissal are recorded for sheets, hence two entries for a
  // press where an alert gives three.
  void actionSheetClickedButtonAtIndex(UIActionSheet& s, long i) override { add("sheetClicked", s.tag(), i); }
  void actionSheetDidDismissWithButtonIndex(UIActionSheet& s, long i) override { add("sheetDidDismiss", s.tag(), i); }

 private:
  // Joins the parts with single spaces: button 1 of an alert tagged 1987 gives "clicked 1987 1".
  // The tests compare whole strings, so a change of format here must be made in their expectations
  // too.
  void add(const char* what, long tag, long index) {
    log_->push_back(std::string(what) + " " + std::to_string(tag) + " " + std::to_string(index));
  }
  CallbackLog log_;
};
}  // namespace

TEST_F(AlertsTest, AnAlertsButtonIndexReachesItsDelegateWithItsTag) {
  auto screen = UIViewController::create();
  // Kept to check that this window is key again once the alert has closed.
  auto main = driver.showInWindow(screen);
  auto delegate = std::make_shared<RecordingAlertDelegate>(log);
  // The cancel title takes index 0 and the other titles follow from 1, so "是" is button 1.
  auto alert = UIAlertView::create("", "忘记密码？", delegate, "否", {"是"});
  alert->setTag(1987);
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  alert->show();
  EXPECT_TRUE(alert->isVisible());
  // The alert's window is key while it shows.
  EXPECT_NE(driver.keyWindow(), main);
  EXPECT_EQ(driver.frontAlert(), alert);
  EXPECT_EQ(driver.alertMessage(), "忘记密码？");

  ASSERT_TRUE(driver.pressAlertButton("是"));
  // One comparison covers the index, the tag and the order: the click is told first, then the two
  // steps of the dismissal.
  EXPECT_EQ(*log, (Strings{"clicked 1987 1", "willDismiss 1987 1", "didDismiss 1987 1"}));
  EXPECT_FALSE(alert->isVisible());
  EXPECT_EQ(driver.frontAlert(), nullptr);
  EXPECT_EQ(driver.keyWindow(), main);

  // A dismissal in code (closing every alert) tells no click.
  log->clear();
  auto second = UIAlertView::create("提示", "当前账号登录状态已失效，请重新登录！", delegate, "确定");
  second->setTag(1988);
  second->show();
  // The only button is the cancel one, so its index 0 is what both dismissal callbacks must
  // report.
  second->dismissWithClickedButtonIndex(second->cancelButtonIndex(), false);
  // Pending work has to finish before the log is read, as the dismissal did not go through the
  // driver.
  driver.settle();
  EXPECT_EQ(*log, (Strings{"willDismiss 1988 0", "didDismiss 1988 0"}));
}

TEST_F(AlertsTest, OnlyTheNewestAlertShowsAndTheDelegateIsWeak) {
  driver.showInWindow(UIViewController::create());
  // The alerts must not keep this object alive: the reset below has to end it while the first
  // alert is still up.
  auto delegate = std::make_shared<RecordingAlertDelegate>(log);
  auto first = UIAlertView::create("", "一", delegate, "确定");
  auto second = UIAlertView::create("", "二", delegate, "确定");
  first->setTag(1);
  second->setTag(2);
  first->show();
  second->show();
  EXPECT_EQ(driver.alertMessage(), "二");
  // Not merely covered: the older alert's text cannot be found at all while the newer one shows.
  EXPECT_EQ(driver.findByText("一"), nullptr);
  // The press goes to the alert in front, so it closes the second and brings the first back.
  ASSERT_TRUE(driver.pressAlertButton(0));
  EXPECT_EQ(driver.alertMessage(), "一");
  // The delegate has gone: pressing closes the alert and calls nobody.
  delegate.reset();
  // Drops what the second alert's press recorded, so that an empty log after the next press proves
  // nobody was called.
  log->clear();
  ASSERT_TRUE(driver.pressAlertButton(0));
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(driver.frontAlert(), nullptr);
}

// What is laid on the key window while an alert holds it (a toast, a tip) goes with the alert: no
// empty window stays above the application's, where it would take every touch.
TEST_F(AlertsTest, AViewLaidOnTheAlertsWindowGoesWithTheLastAlert) {
  auto main = driver.showInWindow(UIViewController::create());
  auto first = UIAlertView::create("", "一", {}, "确定");
  auto second = UIAlertView::create("", "二", {}, "确定");
  first->show();
  auto laid = UIView::create(CGRectMake(0, 0, 100, 40));
  // The key window is the alert's own at this point, so the view lands there and not on the
  // application's window.
  driver.keyWindow()->addSubview(laid);
  second->show();
  EXPECT_FALSE(laid->isHidden()) << "only the waiting alert is hidden";
  ASSERT_TRUE(driver.pressAlertButton(0));
  EXPECT_EQ(driver.alertMessage(), "一");
  // One alert is still waiting, so its window must live on together with what was laid on it.
  EXPECT_TRUE(laid->window());
  ASSERT_TRUE(driver.pressAlertButton(0));
  EXPECT_FALSE(laid->window());
  std::shared_ptr<UIWindow> top;
  for (const auto& window : UIApplication::sharedApplication().windows()) {
    // windows() runs from back to front, so overwriting top leaves the frontmost visible window.
    // If none were visible it would stay null and the comparison with main would fail.
    if (!window->isHidden()) top = window;
  }
  EXPECT_EQ(top, main);
  EXPECT_EQ(driver.keyWindow(), main);
}

TEST_F(AlertsTest, InputAlertsHaveFieldsAndTakeTheKeyboard) {
  driver.showInWindow(UIViewController::create());
  auto alert = UIAlertView::create("输入密码", "", {}, "取消", {"确定"});
  // The default style has no fields; they come with the style set next. An index past the last
  // field gives null too.
  EXPECT_EQ(alert->textFieldAtIndex(0), nullptr);
  alert->setAlertViewStyle(UIAlertViewStyleSecureTextInput);
  auto field = alert->textFieldAtIndex(0);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->isSecureTextEntry());
  EXPECT_EQ(alert->textFieldAtIndex(1), nullptr);
  alert->show();
  // Showing the alert is enough to focus its field and raise the keyboard; no tap is needed.
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(UIKeyboard::sharedKeyboard().isVisible());
  ASSERT_TRUE(driver.type(field, "secret"));
  EXPECT_EQ(field->text(), "secret");
  driver.pressAlertButton("确定");
  EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());

  auto login = UIAlertView::create("", "", {}, "取消");
  // The fields exist as soon as the style is set, for this alert is never shown. Field 0 takes
  // readable text and field 1 hides what is typed.
  login->setAlertViewStyle(UIAlertViewStyleLoginAndPasswordInput);
  ASSERT_NE(login->textFieldAtIndex(1), nullptr);
  EXPECT_FALSE(login->textFieldAtIndex(0)->isSecureTextEntry());
  EXPECT_TRUE(login->textFieldAtIndex(1)->isSecureTextEntry());
}

TEST_F(AlertsTest, ActionSheetIndicesPutDestructiveFirstAndCancelLast) {
  driver.showInWindow(UIViewController::create());
  auto delegate = std::make_shared<RecordingAlertDelegate>(log);
  auto sheet = UIActionSheet::create("退出后，你将不再收到来自岚拓澄帆的消息", delegate, "取消", "退出登录");
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 1);
  // With no destructive button the other titles start at 0: "拍照" is 0, "从手机相册选择" is 1 and the
  // cancel button comes after them at 2. A missing button is reported as -1.
  auto photo = UIActionSheet::create("", delegate, "取消", "", {"拍照", "从手机相册选择"});
  EXPECT_EQ(photo->buttonTitleAtIndex(0), "拍照");
  EXPECT_EQ(photo->cancelButtonIndex(), 2);
  EXPECT_EQ(photo->destructiveButtonIndex(), -1);
  // Buttons added later, with the cancel button named by index (as the bridge builds its sheets).
  auto added = UIActionSheet::create("标题", delegate, "", "");
  added->addButtonWithTitle("甲");
  added->addButtonWithTitle("乙");
  // addButtonWithTitle returns the new button's index. With 甲 at 0 and 乙 at 1 that is 2, which
  // goes straight in as the cancel index.
  added->setCancelButtonIndex(added->addButtonWithTitle("取消"));
  EXPECT_EQ(added->cancelButtonIndex(), 2);

  photo->setTag(555);
  // A null view is accepted: the sheet still comes to the front.
  photo->showInView(nullptr);
  EXPECT_EQ(driver.frontAlert(), photo);
  ASSERT_TRUE(driver.pressAlertButton("从手机相册选择"));
  EXPECT_EQ(*log, (Strings{"sheetClicked 555 1", "sheetDidDismiss 555 1"}));
}

TEST_F(AlertsTest, AlertControllerRunsTheHandlerAfterItHasGone) {
  auto screen = RecordingController::create("S", log);
  driver.showInWindow(screen);
  // Removes what the screen recorded while it appeared, so an entry found later can only come from
  // the alert.
  log->clear();
  auto alert = UIAlertController::create("提示", "确定删除？", UIAlertControllerStyleAlert);
  alert->addAction(UIAlertAction::create("取消", UIAlertActionStyleCancel));
  alert->addAction(UIAlertAction::create("删除", UIAlertActionStyleDestructive, [this](UIAlertAction& a) {
    log->push_back("handler " + a.title());
  }));
  std::string configured;
  // The handler runs inside this call, before the alert is presented, as the check of configured
  // right after shows. It may therefore capture locals by reference.
  alert->addTextFieldWithConfigurationHandler([&](UITextField& f) {
    f.setPlaceholder("原因");
    configured = "yes";
  });
  EXPECT_EQ(configured, "yes");
  screen->presentViewController(alert, true);
  driver.settle();
  // The screen beneath stays on screen: an alert is no reason to disappear.
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(driver.presentedViewController(), alert);
  EXPECT_EQ(driver.alertTitle(), "提示");
  ASSERT_NE(driver.findByText("原因"), nullptr);
  EXPECT_TRUE(alert->textFields().front()->isFirstResponder());

  // Buttons are numbered in the order the actions were added, so 1 is "删除".
  ASSERT_TRUE(driver.pressAlertButton(1));
  // Nothing but the handler's entry is there: the screen beneath recorded no callback when the
  // alert left either.
  EXPECT_EQ(*log, (Strings{"handler 删除"}));
  EXPECT_EQ(driver.presentedViewController(), nullptr);
  EXPECT_EQ(driver.frontAlert(), nullptr);

  // Action sheets have no text fields.
  auto sheet = UIAlertController::create("", "", UIAlertControllerStyleActionSheet);
  sheet->addTextFieldWithConfigurationHandler();
  EXPECT_TRUE(sheet->textFields().empty());
}

// Which button Return presses on the alert on top: the first that is neither the cancel one nor
// destructive, else the cancel one; never a destructive one, and nothing on a sheet.
TEST_F(AlertsTest, ReturnPressesTheDefaultButtonOfTheAlertOnTop) {
  auto screen = UIViewController::create();
  driver.showInWindow(screen);
  EXPECT_EQ(UIAlertKeys::shown(), nullptr);
  auto delegate = std::make_shared<RecordingAlertDelegate>(log);
  // Two buttons with none declared the cancel one (a page's confirm) stand as cancel and confirm.
  const struct {
    std::string cancel;
    Strings others;
    // These hold the first log entry expected from confirming and from cancelling. The middle
    // number is the alert's tag, which is 0 here because none is set.
    std::string confirmed, cancelled;  // "" for none
  } views[] = {
      {"确定", {}, "clicked 0 0", "clicked 0 0"},
      {"取消", {"确定"}, "clicked 0 1", "clicked 0 0"},
      {"", {"取消", "提交"}, "clicked 0 1", "clicked 0 0"},
      {"", {"好"}, "clicked 0 0", ""},
      {"", {"拍照", "相册", "文件"}, "clicked 0 0", ""},
  };
  // Two buttons without a cancel one, "取消" and "提交", are read as cancel 0 and confirm 1. With
  // three that reading ends: confirming presses button 0 and cancelling finds nothing to press.
  for (const auto& c : views) {
    // A press closes the alert, so each key gets a fresh one.
    for (const bool escape : {false, true}) {
      log->clear();
      auto alert = UIAlertView::create("", "提示", delegate, c.cancel, c.others);
      alert->show();
      std::shared_ptr<UIView> view;
      ASSERT_EQ(UIAlertKeys::shown(&view), alert.get());
      EXPECT_EQ(view, alert);
      const std::string& expected = escape ? c.cancelled : c.confirmed;
      auto* keys = UIAlertKeys::shown();
      // The return value tells whether a button was pressed, so it must be false exactly where no
      // entry is expected.
      EXPECT_EQ(escape ? keys->cancelWithCancelButton() : keys->confirmWithDefaultButton(), !expected.empty());
      // Read before the loop settles: the click is reported within the call. Only the first entry
      // is compared, since dismissal entries can follow it.
      EXPECT_EQ(log->empty() ? "" : log->front(), expected) << c.cancel << " " << c.others.size() << " " << escape;
      // Nothing was pressed, so the alert is still up and has to be closed in code, or the check
      // for no alert below would fail.
      if (expected.empty()) alert->dismissWithClickedButtonIndex(0, false);
      driver.settle();
      EXPECT_EQ(UIAlertKeys::shown(), nullptr);
    }
  }

  const struct {
    std::vector<std::pair<std::string, UIAlertActionStyle>> actions;
    std::string confirmed, cancelled;  // "" for none
  } controllers[] = {
      {{{"取消", UIAlertActionStyleCancel}, {"打开", UIAlertActionStyleDefault}}, "打开", "取消"},
      {{{"删除", UIAlertActionStyleDestructive}, {"取消", UIAlertActionStyleCancel}}, "取消", "取消"},
      {{{"删除", UIAlertActionStyleDestructive}}, "", ""},
  };
  // With only "删除" and "取消" confirming falls back to the cancel action; with "删除" alone neither
  // key presses anything, so a destructive action never runs from the keyboard.
  for (const auto& c : controllers) {
    for (const bool escape : {false, true}) {
      log->clear();
      auto alert = UIAlertController::create("", "提示", UIAlertControllerStyleAlert);
      for (const auto& [title, style] : c.actions) {
        alert->addAction(UIAlertAction::create(title, style, [this](UIAlertAction& a) { log->push_back(a.title()); }));
      }
      screen->presentViewController(alert, false);
      driver.settle();
      ASSERT_EQ(UIAlertKeys::shown(), static_cast<UIAlertKeys*>(alert.get()));
      const std::string& expected = escape ? c.cancelled : c.confirmed;
      auto* keys = UIAlertKeys::shown();
      EXPECT_EQ(escape ? keys->cancelWithCancelButton() : keys->confirmWithDefaultButton(), !expected.empty());
      // The handler's entry is read only after the loop has settled, unlike the click of an alert
      // view above.
      driver.settle();
      EXPECT_EQ(*log, expected.empty() ? Strings{} : Strings{expected}) << escape;
      if (expected.empty()) alert->dismissViewControllerAnimated(false);
      driver.settle();
    }
  }

  // A sheet has no default, only its cancel button.
  auto sheet = UIActionSheet::create("", delegate, "取消", "", {"拍照"});
  sheet->showInView(screen->view());
  ASSERT_EQ(UIAlertKeys::shown(), static_cast<UIAlertKeys*>(sheet.get()));
  // "拍照" is neither cancel nor destructive, yet it is not pressed. The sheet must also stay up, as
  // the next call cancels it.
  EXPECT_FALSE(UIAlertKeys::shown()->confirmWithDefaultButton());
  log->clear();
  EXPECT_TRUE(UIAlertKeys::shown()->cancelWithCancelButton());
  // "拍照" is button 0, so the cancel button and the logged index are 1.
  EXPECT_EQ(log->empty() ? "" : log->front(), "sheetClicked 0 " + std::to_string(sheet->cancelButtonIndex()));
  driver.settle();
  EXPECT_EQ(UIAlertKeys::shown(), nullptr);
}
