/*
 * Exercises the behaviour that screens inherit from VTViewController: look and back button,
 * toasts, progress indicators, alerts, keyboard hooks, storyboard lookup, user folder, recording
 * permission and the share dialog. A probe subclass writes each callback into a list, and the
 * tests compare that list or inspect the view tree through UIDriver. The fixture puts one probe at
 * the root of a navigation controller and pushes a second one, so popping it leaves a live screen
 * below. Time moves only where a test advances the sandbox, and UI work is settled before most
 * checks.
 */
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTViewController.h"
#include "app/im/ImManager.h"
#include "app/im/SRAlertView.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

// A screen that records what the base screen tells it. Outside any namespace, so that its class
// name is the storyboard name initFromNib looks for.
class BaseScreenProbe : public VTViewController {
 public:
  // Callbacks in order of arrival. Real keyboard activity adds entries as well, so tests that
  // bring the keyboard up clear the list, count entries or look only at the last one.
  std::vector<std::string> heard;
  void keyboardWillShow(const NSNotification&) override { heard.push_back("show"); }
  void keyboardWillHide(const NSNotification&) override { heard.push_back("hide"); }
  void alertViewClickedButtonAtIndex(UIAlertView&, long index) override {
    heard.push_back("alert " + std::to_string(index));
  }
  // The text is read from the dialog during the callback, which shows that the typed words are
  // still available when the screen is told of the button.
  void alertViewDidClickBtn(long tag, SRAlertView& dialog) override {
    heard.push_back("share " + std::to_string(tag) + " " + dialog.textView()->text());
  }
};

namespace {

class BaseScreenTest : public ::testing::Test {
 protected:
  // Declared first, so it is constructed before the driver and the screens and destroyed after
  // them.
  AppSandbox sandbox;
  UIDriver driver;
  std::shared_ptr<BaseScreenProbe> root = std::make_shared<BaseScreenProbe>();
  std::shared_ptr<BaseScreenProbe> screen = std::make_shared<BaseScreenProbe>();
  std::shared_ptr<UINavigationController> navigation;

  void SetUp() override {
    // The root is a probe too and stays alive beneath the pushed screen, so a posted notification
    // can find more than one listener.
    navigation = UINavigationController::create(root);
    driver.showInWindow(navigation);
    navigation->pushViewController(screen, false);
    driver.settle();
  }

  // The HUDs of a view that show now, front last.
  static std::vector<std::shared_ptr<ProgressHUD>> shownHUDs(const UIView& view) {
    std::vector<std::shared_ptr<ProgressHUD>> out;
    for (const auto& sub : view.subviews()) {
      auto hud = std::dynamic_pointer_cast<ProgressHUD>(sub);
      // An indicator that is hidden but still attached to the view is skipped; tests that need it
      // detached check its superview as well.
      if (hud && hud->isShowing()) out.push_back(hud);
    }
    return out;
  }
  void postKeyboardChange(const Value& info) {
    NSNotificationCenter::defaultCenter().postNotificationName(UIKeyboardWillChangeFrameNotification, {}, info);
  }
  // Only the duration and the top edge matter to the tests; the rectangle's size is fixed. With
  // top equal to the screen height the keyboard lies wholly below the screen.
  static Value keyboardInfo(double duration, CGFloat top) {
    Value info = Value::object();
    info[UIKeyboardAnimationDurationUserInfoKey] = duration;
    info[UIKeyboardFrameEndUserInfoKey] = UIKeyboard::valueWithRect(CGRectMake(0, top, 375, 216));
    return info;
  }
};

TEST_F(BaseScreenTest, LooksLikeEveryScreenWithTheBackButtonOnTheLeft) {
  EXPECT_EQ(screen->view()->backgroundColor(), UIColor::colorWithRed(0xf6 / 255.0, 0xf6 / 255.0, 0xf6 / 255.0, 1));
  auto item = screen->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(item);
  // The bar item wraps the very button that backBtn() returns, so changes a subclass makes to that
  // button appear in the bar.
  EXPECT_EQ(item->customView(), screen->backBtn());
  const auto& back = screen->backBtn();
  EXPECT_EQ(back->bounds(), CGRectMake(0, 0, 60, 44));
  EXPECT_EQ(back->titleForState(UIControlStateNormal), "返回");
  EXPECT_EQ(back->titleLabel()->font().pointSize(), 16);
  EXPECT_EQ(back->imageEdgeInsets(), UIEdgeInsetsMake(0, -30, 0, 0));
  EXPECT_EQ(back->titleEdgeInsets(), UIEdgeInsetsMake(0, -22, 0, 0));
  EXPECT_TRUE(back->isExclusiveTouch());
  EXPECT_TRUE(back->imageForState(UIControlStateNormal));
  EXPECT_EQ(screen->supportedInterfaceOrientations(), UIInterfaceOrientationMaskPortrait);

  // The stack goes from two screens to one, which shows that the button is wired to pop without
  // the subclass adding anything.
  ASSERT_TRUE(driver.tap(back));
  EXPECT_EQ(driver.navigationStack().size(), 1u);
  EXPECT_EQ(driver.topViewController(), root);
}

TEST_F(BaseScreenTest, ToastShowsAnyTextThatIsNotEmptyAtTheBottomForThreeSeconds) {
  struct Case {
    const char* name;
    Value message;
    std::string shown;  // "" for none
  };
  // Text is neither trimmed nor judged by its blanks here: three spaces are shown as three spaces.
  // showToastMessage() differs on both points.
  const Case cases[] = {
      {"nil", Value(), ""},
      {"null", Value(nullptr), ""},
      {"empty", Value(""), ""},
      {"blanks only", Value("   "), "   "},
      {"text kept as it is", Value(" 网络异常 "), " 网络异常 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->toast(c.message);
    auto toast = ToastView::activeToast(*screen->view());
    if (c.shown.empty()) {
      EXPECT_FALSE(toast);
      continue;
    }
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message(), c.shown);
    EXPECT_EQ(toast->position(), ToastPositionBottom);
    EXPECT_EQ(toast->duration(), 3.0);
    // Toasts queue, so the one showing must go before the next case; otherwise activeToast() would
    // still return the previous case's text.
    ToastView::hideAllToasts(*screen->view());
    sandbox.runUntilIdle();
  }
}

TEST_F(BaseScreenTest, ToastsQueueBehindTheOneShowing) {
  screen->toast(Value("第一条"));
  screen->toast(Value("第二条"));
  EXPECT_EQ(ToastView::activeToast(*screen->view())->message(), "第一条");
  EXPECT_EQ(ToastView::queuedToastCount(*screen->view()), 1u);
  // Exactly one toast duration passes: the first message expires and the queued one takes its
  // place without another call.
  sandbox.advance(3.0);
  sandbox.runUntilIdle();
  ASSERT_TRUE(ToastView::activeToast(*screen->view()));
  EXPECT_EQ(ToastView::activeToast(*screen->view())->message(), "第二条");
}

TEST_F(BaseScreenTest, ShowToastMessageTrimsAndDropsBlankTexts) {
  screen->showToastMessage(Value(" \n\t "));
  sandbox.runUntilIdle();
  // Unlike toast(), showToastMessage() puts its toast on the key window, so that is where both
  // checks look.
  EXPECT_FALSE(ToastView::activeToast(*driver.keyWindow()));
  screen->showToastMessage(Value("  已保存\n"));
  sandbox.runUntilIdle();
  ASSERT_TRUE(ToastView::activeToast(*driver.keyWindow()));
  EXPECT_EQ(ToastView::activeToast(*driver.keyWindow())->message(), "已保存");
}

TEST_F(BaseScreenTest, WaitingIndicatorShowsOnceAndStopIsHarmlessAlone) {
  screen->stopLoading();  // nothing started: nothing changes
  EXPECT_TRUE(shownHUDs(*screen->view()).empty());
  EXPECT_FALSE(screen->progressStarting());

  screen->startLoading();
  // Kept to compare by identity: a second startLoading() must leave this same indicator in place,
  // while a start after stopLoading() must make another.
  auto first = screen->hudProgress();
  screen->startLoading();
  sandbox.runUntilIdle();
  ASSERT_EQ(shownHUDs(*screen->view()).size(), 1u);
  EXPECT_EQ(screen->hudProgress(), first);
  EXPECT_EQ(first->labelText(), "请稍候...");
  EXPECT_TRUE(UIDriver::isVisible(*first));

  screen->stopLoading();
  sandbox.runUntilIdle();
  EXPECT_TRUE(shownHUDs(*screen->view()).empty());
  EXPECT_FALSE(first->superview());  // gone from the view, not left there hidden

  screen->startLoading();  // a new request, a new indicator
  EXPECT_NE(screen->hudProgress(), first);
  EXPECT_EQ(shownHUDs(*screen->view()).size(), 1u);
}

TEST_F(BaseScreenTest, SignInIndicatorReplacesTheOneShowing) {
  // Hiding with nothing shown must do no harm, since callers may end a sign-in that never
  // displayed its indicator.
  screen->showHUD(false);
  EXPECT_TRUE(shownHUDs(*screen->view()).empty());

  screen->showHUD(true);
  // Repeating the call must not stack indicators. If it did, the single showHUD(false) below could
  // leave one behind.
  screen->showHUD(true);
  sandbox.runUntilIdle();
  auto shown = shownHUDs(*screen->view());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->labelText(), "正在登录...");
  EXPECT_FALSE(screen->hudProgress());  // not the waiting indicator

  screen->showHUD(false);
  sandbox.runUntilIdle();
  EXPECT_TRUE(shownHUDs(*screen->view()).empty());
}

TEST_F(BaseScreenTest, SignInIndicatorHidesTheWaitingIndicatorFirst) {
  // The two indicators come from different calls but share one view. A count of one with the
  // sign-in text proves that the waiting indicator went rather than being covered.
  screen->startLoading();
  screen->showHUD(true);
  sandbox.runUntilIdle();
  auto shown = shownHUDs(*screen->view());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->labelText(), "正在登录...");
}

TEST_F(BaseScreenTest, SuccessTipOutlivesThePoppedScreenForTwoSeconds) {
  screen->showDialogTipSuccess("修改成功");
  // The tip is found on the key window, not on the screen's view, so popping the screen does not
  // take it away.
  navigation->popViewControllerAnimated(true);
  sandbox.runUntilIdle();

  auto tip = ProgressHUD::HUDForView(*driver.keyWindow());
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->labelText(), "修改成功");
  EXPECT_EQ(tip->mode(), ProgressHUDModeCustomView);
  EXPECT_TRUE(UIDriver::isVisible(*tip));
  // The two steps bracket the two-second life: at 1.9 s the tip still shows, and at 2.1 s it must
  // be hidden and detached from the window.
  sandbox.advance(1.9);
  EXPECT_TRUE(tip->isShowing());
  sandbox.advance(0.2);
  sandbox.runUntilIdle();
  EXPECT_FALSE(tip->isShowing());
  EXPECT_FALSE(ProgressHUD::HUDForView(*driver.keyWindow()));
}

// Shown on the screen, it stays where it was when the screen is popped in the same call (as a
// refusal followed by leaving does), over the screen below, and goes by itself.
TEST_F(BaseScreenTest, AnErrorTipOnTheScreenOutlivesItsPop) {
  screen->showDialogTipError("密码错误");
  auto tip = ProgressHUD::HUDForView(*screen->view());
  ASSERT_TRUE(tip);
  // The box is measured in window coordinates because the tip may get another parent view during
  // the pop; frames relative to different parents could not be compared.
  const CGRect onScreen = screen->view()->convertRectToView(tip->boxFrame(), nullptr);
  EXPECT_EQ(driver.shownMessages(), std::vector<std::string>{"密码错误"});

  navigation->popViewControllerAnimated(true);
  sandbox.runUntilIdle();
  EXPECT_NE(driver.topViewController(), screen);
  EXPECT_EQ(driver.shownMessages(), std::vector<std::string>{"密码错误"});
  EXPECT_EQ(tip->convertRectToView(tip->boxFrame(), nullptr), onScreen) << "where it was";
  sandbox.advance(2.0);
  sandbox.runUntilIdle();
  EXPECT_FALSE(tip->isShowing());
  EXPECT_TRUE(driver.shownMessages().empty());
}

TEST_F(BaseScreenTest, AlertHasOneConfirmButtonAndAnswersTheScreen) {
  screen->showAlert("无网络信号，请检查您的网络设置");
  sandbox.runUntilIdle();
  EXPECT_EQ(driver.alertTitle(), "");
  EXPECT_EQ(driver.alertMessage(), "无网络信号，请检查您的网络设置");
  auto alert = std::dynamic_pointer_cast<UIAlertView>(driver.frontAlert());
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->numberOfButtons(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(0), "确定");
  EXPECT_EQ(alert->tag(), 0);

  ASSERT_TRUE(driver.pressAlertButton("确定"));
  // The alert reports to the screen that showed it: its only button has index 0, which the probe
  // records as "alert 0".
  EXPECT_EQ(screen->heard, std::vector<std::string>{"alert 0"});
  EXPECT_FALSE(driver.frontAlert());
}

TEST_F(BaseScreenTest, KeyboardFrameChangesReachOneOfTheHooks) {
  const CGFloat height = UIScreen::mainScreen().bounds().size.height;
  struct Case {
    const char* name;
    Value info;
    const char* heard;
  };
  // The hide hook needs both a duration above zero and a top edge no more than 5 points above the
  // screen's bottom. So height - 5 hides and height - 6 shows, while a missing or zero duration
  // shows even when the keyboard is leaving.
  const Case cases[] = {
      {"no duration", Value::object(), "show"},
      {"duration 0, keyboard leaving", keyboardInfo(0, height), "show"},
      {"top exactly 5 points above the bottom", keyboardInfo(0.25, height - 5), "hide"},
      {"below the screen", keyboardInfo(0.25, height), "hide"},
      {"6 points above the bottom", keyboardInfo(0.25, height - 6), "show"},
      {"shown keyboard", keyboardInfo(0.25, height - 216), "show"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->heard.clear();
    root->heard.clear();
    postKeyboardChange(c.info);
    // Comparing the whole list also proves that a frame change calls just one hook, once.
    EXPECT_EQ(screen->heard, std::vector<std::string>{c.heard});
  }
}

TEST_F(BaseScreenTest, RealKeyboardCallsTheShowHookForTheNotificationAndTheFrameChange) {
  auto field = UITextField::create(CGRectMake(20, 100, 200, 40));
  screen->view()->addSubview(field);
  screen->heard.clear();
  ASSERT_TRUE(field->becomeFirstResponder());
  sandbox.runUntilIdle();
  // Showing a real keyboard reaches the hook twice, and hiding it does the same below. An override
  // must therefore give the same result when run again, for example by setting an offset instead
  // of adding to it.
  EXPECT_EQ(std::count(screen->heard.begin(), screen->heard.end(), "show"), 2);
  screen->heard.clear();
  field->resignFirstResponder();
  sandbox.runUntilIdle();
  EXPECT_EQ(std::count(screen->heard.begin(), screen->heard.end(), "hide"), 2);
}

TEST_F(BaseScreenTest, AGoneScreenHearsNoMoreNotifications) {
  std::weak_ptr<BaseScreenProbe> gone;
  {
    auto temporary = std::make_shared<BaseScreenProbe>();
    // Loading the view lets the screen finish the setup tied to it before the last strong
    // reference goes at the end of the block.
    temporary->loadViewIfNeeded();
    gone = temporary;
  }
  // Expiry shows that nothing set up by the screen, its notification registration included, holds
  // a strong reference to it.
  EXPECT_TRUE(gone.expired());
  postKeyboardChange(keyboardInfo(0.25, 300));  // must not reach the destroyed screen
  // The live screen serves as the control: it proves that the notification really went out. Its
  // keyboard top of 300 is far enough above the bottom to count as showing.
  EXPECT_EQ(screen->heard, std::vector<std::string>{"show"});
}

TEST_F(BaseScreenTest, InitFromNibFindsTheStoryboardOfTheClassName) {
  auto made = std::make_shared<BaseScreenProbe>();
  // The factory hands back one prepared object, so the lookups can be checked by identity and not
  // merely for being non-null.
  UIStoryboard::registerInitialViewController("BaseScreenProbe", [made] { return made; });
  EXPECT_EQ(VTViewController::initFromNib<BaseScreenProbe>(), made);
  EXPECT_EQ(VTViewController::initFromNib<BaseScreenProbe>(std::string("BaseScreenProbe")), made);
  // An unknown storyboard name gives a null pointer, so callers passing a name of their own have
  // to expect one.
  EXPECT_FALSE(VTViewController::initFromNib<BaseScreenProbe>(std::string("NoSuchStoryboard")));
  // The registration was made through a static call and does not belong to the fixture, so it is
  // taken back here.
  UIStoryboard::unregisterStoryboard("BaseScreenProbe");
}

TEST_F(BaseScreenTest, PerUserFolderAndCurrentTime) {
  // The user id must be stored before the folder is asked for, because it becomes the last part of
  // the path.
  NSUserDefaults::standardUserDefaults().setObject(Value("10086"), kUserDefaultsBmrUserId);
  const std::string folder = screen->documentsDirectory();
  EXPECT_EQ(folder, sandbox.path("Documents/10086"));
  bool isDirectory = false;
  // Nothing in the test creates the folder, so its presence shows that documentsDirectory() makes
  // it as well as naming it.
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(folder, &isDirectory));
  EXPECT_TRUE(isDirectory);

  EXPECT_TRUE(std::regex_match(screen->getCurrentTime(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
}

TEST_F(BaseScreenTest, CanRecordCountsOnlyAnAnswerGivenBeforeTheRequestReturns) {
  AVAudioSession& session = AVAudioSession::sharedInstance();
  // The audio session is shared by the whole process; a destructor resets it however the test
  // ends, so later tests do not inherit a denied permission.
  struct ResetAtEnd {
    ~ResetAtEnd() { AVAudioSession::sharedInstance().reset(); }
  } resetAtEnd;
  session.setDeviceRecordPermission(AVAudioSessionRecordPermission::Granted);
  EXPECT_TRUE(screen->canRecord());
  session.setDeviceRecordPermission(AVAudioSessionRecordPermission::Denied);
  EXPECT_FALSE(screen->canRecord());

  // Undecided: the user is asked and says no after the request has returned, so this call still
  // answers YES; the decision then stands for the next call.
  session.setDeviceRecordPermission(AVAudioSessionRecordPermission::Undetermined);
  session.setUserAnswer(false);
  EXPECT_TRUE(screen->canRecord());
  // The answer arrives through the run loop. Until it has, the permission is still undetermined
  // and the next canRecord() would not see the refusal.
  RunLoop::runUntil([&] { return session.recordPermission() != AVAudioSessionRecordPermission::Undetermined; });
  EXPECT_EQ(session.recordPermission(), AVAudioSessionRecordPermission::Denied);
  EXPECT_FALSE(screen->canRecord());
}

TEST_F(BaseScreenTest, BarBottomLineTakesTheColour) {
  auto& bar = navigation->navigationBar();
  // The colour is given as six hex digits without a leading mark; e5e5e5 becomes 0xe5 / 255 in
  // each channel.
  screen->setNavBarBottomLine(bar, "e5e5e5");
  ASSERT_TRUE(bar.shadowImage());
  EXPECT_EQ(bar.shadowImage()->colorAtPixel(0, 0), UIColor::colorWithRed(0xe5 / 255.0, 0xe5 / 255.0, 0xe5 / 255.0, 1));
  // UIKit draws a custom shadow image only when the bar also has a custom background image, so the
  // white background is part of making the line appear.
  ASSERT_TRUE(bar.backgroundImageForBarMetrics(UIBarMetricsDefault));
  EXPECT_EQ(bar.backgroundImageForBarMetrics(UIBarMetricsDefault)->colorAtPixel(0, 0), UIColor::whiteColor());
}

TEST_F(BaseScreenTest, ShareDialogShowsThePendingShareAndAnswersTheScreen) {
  ImManager& im = ImManager::sharedInstance();
  // ImManager is a singleton and the assertions below can leave the test early, so the pending
  // share is cleared by a destructor rather than by closing statements.
  struct ClearPendingShare {
    ~ClearPendingShare() {
      ImManager& im = ImManager::sharedInstance();
      im.setCfnShareType(0);
      im.setDic_share(Value());
      im.setDic_contact(Value());
    }
  } clearAtEnd;
  // The share must be in ImManager before showShareView() is called: the call takes no arguments,
  // and the dialog gets its contact name from there.
  im.setCfnShareType(1);
  im.setDic_share(Value{{"mode", "share"}, {"topic", {{"title", "周报"}, {"openUrl", "https://h/r"}}}});
  im.setDic_contact(Value{{"name", "李四"}});
  screen->showShareView();
  auto dialog = driver.findByClass<SRAlertView>();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->superview(), driver.keyWindow());
  EXPECT_EQ(dialog->contactName(), "李四");
  EXPECT_EQ(dialog->animationStyle(), 0);
  EXPECT_EQ(dialog->title(), std::string());
  ASSERT_TRUE(dialog->leftBtn() && dialog->rightBtn());  // empty titles still give both buttons

  ASSERT_TRUE(driver.type(dialog->textView(), "请看"));
  ASSERT_TRUE(driver.tap(dialog->rightBtn()));
  ASSERT_FALSE(screen->heard.empty());
  // The right button reports tag 1, followed by the text typed into the dialog.
  EXPECT_EQ(screen->heard.back(), "share 1 请看");  // after the keyboard's own calls
  driver.settle();
  EXPECT_FALSE(driver.findByClass<SRAlertView>());

  // The base screen's own answer does nothing and the dialog still goes.
  auto plain = VTViewController::create();
  // This screen is a plain VTViewController without the probe's override, so the tap below runs
  // the inherited answer.
  navigation->pushViewController(plain, false);
  driver.settle();
  plain->showShareView();
  ASSERT_TRUE(driver.tap(driver.findByClass<SRAlertView>()->leftBtn()));
  driver.settle();
  EXPECT_FALSE(driver.findByClass<SRAlertView>());
}

}  // namespace
