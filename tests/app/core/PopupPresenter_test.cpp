/*
 * Shows popups over a navigation stack and checks where they land, how they move, what removes
 * them and who is told. The Popup functions put the popup into an overlay on the stack's view and
 * ask the application's delegate for the kind of motion, whether a view is the feedback form, and
 * to take note of removals. ShellDelegate plays that delegate so that a test can choose the
 * answers and read the calls; one test uses the real AppDelegate. A test calls show() before top()
 * or overlay(), and runs the sandbox until idle wherever a motion has to finish.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/PopupApplicationDelegate.h"
#include "app/core/UIViewController_MJPopupViewController.h"
#include "app/core/Utility.h"
#include "app/shell/AppDelegate.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationDelegate.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace Popup = UIViewController_MJPopupViewController;

namespace {

// The shell's side: the kind of motion, which popup is the feedback form, what went away.
class ShellDelegate : public UIApplicationDelegate, public PopupApplicationDelegate {
 public:
  // 0 slides the popup up from the bottom edge, 1 fades it in at the centre. It is read again at
  // removal, so a test may change it while a popup is up.
  long kind = 0;
  std::shared_ptr<UIView> feedbackForm;
  // Holds every view reported, null included, and keeps those views alive until it is cleared.
  std::vector<std::shared_ptr<UIView>> removed;
  int removals = 0;
  long popType() const override { return kind; }
  void onPopViewRemove(const std::shared_ptr<UIView>& view) override {
    ++removals;
    removed.push_back(view);
  }
  // The null check matters because feedbackForm is null by default: without it a null view would
  // count as the form.
  bool isFeedbackView(const std::shared_ptr<UIView>& view) override { return view && view == feedbackForm; }
};

class PopupTest : public ::testing::Test {
 protected:
  // Declared first, so it exists before the driver and the views are built and is destroyed after
  // them.
  AppSandbox sandbox;
  UIDriver driver;
  std::shared_ptr<ShellDelegate> shell = std::make_shared<ShellDelegate>();
  std::shared_ptr<UIViewController> screen = UIViewController::create();
  std::shared_ptr<UINavigationController> navigation;
  std::shared_ptr<UIView> popup = UIView::create(CGRectMake(0, 0, 300, 200));

  void SetUp() override { UIApplication::sharedApplication().setDelegate(shell); }
  void TearDown() override {
    // The delegate and the screen model are process-wide, so both go back to their defaults for
    // the next test.
    UIApplication::sharedApplication().setDelegate(nullptr);
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  }
  // May be called more than once in a test; each call wraps the same screen in a new stack.
  void show() {
    navigation = UINavigationController::create(screen);
    driver.showInWindow(navigation);
  }
  std::shared_ptr<UIView> top() const { return navigation->view(); }
  // Found by tag and null when no popup is up, which is how the tests tell that one is gone. It
  // needs the stack made by show().
  std::shared_ptr<UIView> overlay() const { return top()->viewWithTag(Popup::kOverlayViewTag); }
};

TEST_F(PopupTest, SlidingPopupStopsAboveTheHomeIndicatorOnlyWhereThereIsOne) {
  struct Case {
    UIScreenModel model;
    CGFloat band;
  };
  // Every phone with the home indicator keeps its band free, the 828 x 1792 one too.
  for (const Case c : {Case{UIScreenModel::Phone375x812, 34}, Case{UIScreenModel::Phone414x896, 34},
                       Case{UIScreenModel::Phone375x667, 0}, Case{UIScreenModel::Phone414x736, 0}}) {
    // Set before show(), so that the window is laid out at the size of the new model.
    UIScreen::mainScreen().setModel(c.model);
    show();
    Popup::presentPopupView(*screen, popup);  // from the screen inside: the top view is the stack's
    sandbox.runUntilIdle();
    const CGFloat height = Utility::getCurrentScreenHeight();
    const CGFloat width = top()->bounds().size.width;
    // On the 375 x 812 phone the popup starts at x = (375 - 300) / 2 = 37.5 and y = 812 - 200 - 34
    // = 578; on the 375 x 667 one y is 667 - 200 - 0 = 467.
    EXPECT_EQ(popup->frame(), CGRectMake((width - 300) / 2, height - 200 - c.band, 300, 200));
    EXPECT_EQ(popup->superview(), overlay());
    EXPECT_EQ(top()->tag(), Popup::kSourceViewTag);
    EXPECT_EQ(overlay()->frame(), top()->bounds());
    EXPECT_EQ(overlay()->backgroundColor(), UIColor::colorWithRed(0.2, 0.2, 0.2, 0.4));
    // The next round shows the same popup view on a new stack, so it has to leave this one first.
    Popup::dismissPopupViewControllerWithanimation(*screen);
    sandbox.runUntilIdle();
  }
}

// A popup as tall as the screen (the page's card over a clear view that takes every tap) keeps its
// top on the screen: lifted by the band it began 34 points above it.
TEST_F(PopupTest, AScreenTallPopupIsNotLiftedOffTheTop) {
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x812);
  show();
  auto whole = UIView::create(UIScreen::mainScreen().bounds());
  Popup::presentPopupView(*screen, whole);
  sandbox.runUntilIdle();
  EXPECT_EQ(whole->frame(), UIScreen::mainScreen().bounds());
}

TEST_F(PopupTest, CentredKindShowsInTheMiddleAtOnce) {
  shell->kind = 1;
  show();
  Popup::presentPopupView(*navigation, popup);
  const CGSize area = top()->bounds().size;
  // Checked without running the sandbox: the centred frame is set by the call itself, and no
  // movement leads up to it.
  EXPECT_EQ(popup->frame(), CGRectMake((area.width - 300) / 2, (area.height - 200) / 2, 300, 200));
}

TEST_F(PopupTest, BackgroundTapSlidesAShareDialogAwayWithoutTellingTheShell) {
  show();
  Popup::presentPopupView(*screen, popup);
  sandbox.runUntilIdle();
  // A colour other than white, so that the change made by the removal can be seen.
  popup->setBackgroundColor(UIColor::redColor());

  ASSERT_TRUE(TouchDriver::tapAt(*driver.keyWindow(), {20, 100}));  // the dim area above the dialog
  EXPECT_EQ(popup->backgroundColor(), UIColor::whiteColor());  // white while it slides out
  // An animated frame takes its final value as soon as the animation starts, so before the sandbox
  // runs it already lies just below the screen, at y = 667.
  EXPECT_EQ(popup->frame().origin.y, Utility::getCurrentScreenHeight());
  sandbox.runUntilIdle();
  EXPECT_FALSE(popup->superview());
  EXPECT_FALSE(overlay());
  // A tap beside a sliding popup removes it without onPopViewRemove, unlike the dismiss functions,
  // which report it.
  EXPECT_EQ(shell->removals, 0);
}

TEST_F(PopupTest, BackgroundTapLeavesTheFeedbackFormInPlace) {
  shell->kind = 1;
  shell->feedbackForm = popup;
  show();
  Popup::presentPopupView(*screen, popup);
  ASSERT_TRUE(TouchDriver::tapAt(*driver.keyWindow(), {20, 100}));
  sandbox.runUntilIdle();
  EXPECT_EQ(popup->superview(), overlay());
  // Full opacity shows that no fade was started, not merely that the view is still attached.
  EXPECT_EQ(popup->alpha(), 1);

  Popup::dismissPopupViewControllerWithanimation(*screen);  // its own buttons still close it
  sandbox.runUntilIdle();
  EXPECT_FALSE(popup->superview());
  EXPECT_EQ(shell->removed, std::vector<std::shared_ptr<UIView>>{popup});
}

TEST_F(PopupTest, TheKindAtRemovalDecidesTheMotion) {
  show();
  Popup::presentPopupView(*screen, popup);  // slides in
  sandbox.runUntilIdle();
  const CGRect shown = popup->frame();
  // Changed after the popup slid in. The dismissal asks the delegate anew, so even the function
  // named for sliding fades the popup out.
  shell->kind = 1;
  Popup::dismissPopupViewControllerWithanimationTypeSlideBottomBottom(*screen);
  EXPECT_EQ(popup->frame(), shown);  // fades where it is
  EXPECT_EQ(popup->alpha(), 0);
  // The shell is told when the removal starts; the overlay goes only once the fade is over.
  EXPECT_EQ(shell->removals, 1);
  sandbox.runUntilIdle();
  EXPECT_FALSE(overlay());
}

TEST_F(PopupTest, DismissingWithNothingShownTellsNothingAndBreaksNothing) {
  show();
  Popup::dismissPopupViewControllerWithanimation(*screen);
  Popup::dismissButtonClick(*screen);
  sandbox.runUntilIdle();
  // The two calls together report once, with a null view, so an onPopViewRemove must cope with
  // null.
  EXPECT_EQ(shell->removed, std::vector<std::shared_ptr<UIView>>{nullptr});
}

TEST_F(PopupTest, WithoutAShellDelegatePopupsSlide) {
  // With nobody to ask for the kind, the popup slides, and its top ends at 667 - 250 = 417.
  UIApplication::sharedApplication().setDelegate(nullptr);
  show();
  auto dialog = UIViewController::create();
  dialog->view()->setFrame(CGRectMake(0, 0, 375, 250));
  Popup::presentPopupViewController(*screen, dialog);
  sandbox.runUntilIdle();
  EXPECT_EQ(dialog->view()->frame().origin.y, Utility::getCurrentScreenHeight() - 250);
  Popup::dismissPopupViewControllerWithanimation(*screen);
  sandbox.runUntilIdle();
  EXPECT_FALSE(dialog->view()->superview());
}

TEST_F(PopupTest, TheShellDropsItsFeedbackFormWhenThatPopupIsRemoved) {
  auto shellDelegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(shellDelegate);
  auto form = UIViewController::create();
  form->view()->setFrame(CGRectMake(0, 0, 300, 400));
  // The delegate needs all three: the centred kind, the controller whose view it recognises as the
  // form, and the flag that is to be cleared with it.
  shellDelegate->setPopType(1);
  shellDelegate->setFeedBackVC(form);
  shellDelegate->setIsShowingFeedback(true);
  show();

  // Another popup going away leaves the form's state alone.
  Popup::presentPopupView(*screen, popup);
  Popup::dismissPopupViewControllerWithanimation(*screen);
  sandbox.runUntilIdle();
  EXPECT_EQ(shellDelegate->feedBackVC(), form);
  EXPECT_TRUE(shellDelegate->isShowingFeedback());

  // The popup is now the form's own view, which is what lets the delegate match the removed view
  // to its controller.
  Popup::presentPopupViewController(*screen, form);
  sandbox.runUntilIdle();
  EXPECT_EQ(form->view()->frame().origin.x, (top()->bounds().size.width - 300) / 2);  // fades in, centred
  ASSERT_TRUE(TouchDriver::tapAt(*driver.keyWindow(), {20, 20}));
  sandbox.runUntilIdle();
  EXPECT_TRUE(form->view()->superview());  // the dim background leaves the form

  Popup::dismissPopupViewControllerWithanimation(*screen);
  sandbox.runUntilIdle();
  EXPECT_FALSE(form->view()->superview());
  // The controller and the flag are dropped together; the removal of the other popup above touched
  // neither.
  EXPECT_FALSE(shellDelegate->feedBackVC());
  EXPECT_FALSE(shellDelegate->isShowingFeedback());
}

}  // namespace

namespace {

// The popup lies over the whole stack, so it goes with the screen that showed it, by whatever road
// that screen leaves; a screen presented over everything only hides it for a while.
TEST_F(PopupTest, APopupGoesWithTheScreenThatShowedIt) {
  // One way for the presenting screen to leave or be covered, and whether the popup is expected to
  // go with it.
  struct Road {
    const char* name;
    std::function<void(UINavigationController&)> leave;
    bool goes;
  };
  const Road roads[] = {
      {"popped", [](UINavigationController& stack) { stack.popViewControllerAnimated(true); }, true},
      {"popped to the root", [](UINavigationController& stack) { stack.popToRootViewControllerAnimated(false); }, true},
      {"covered by a push", [](UINavigationController& stack) { stack.pushViewController(UIViewController::create(), true); },
       true},
      {"under a screen presented over everything",
       [](UINavigationController& stack) { stack.presentViewController(UIViewController::create(), false); }, false},
  };
  for (const Road& road : roads) {
    // The presenter needs a root below it, or there would be nothing to pop back to.
    navigation = UINavigationController::create(UIViewController::create());
    driver.showInWindow(navigation);
    auto presenter = UIViewController::create();
    navigation->pushViewController(presenter, false);
    sandbox.runUntilIdle();
    auto shown = UIView::create(CGRectMake(0, 0, 300, 200));
    // Counts runs of the callback given to presentPopupView. It runs once when the popup goes
    // along with its screen and not at all on an ordinary dismissal.
    int told = 0;
    Popup::presentPopupView(*presenter, shown, [&told] { ++told; });
    sandbox.runUntilIdle();
    // The shell delegate lives through all rounds, so reports from earlier ones must not count in
    // this one.
    shell->removed.clear();

    road.leave(*navigation);
    sandbox.runUntilIdle();
    EXPECT_EQ(!overlay(), road.goes) << road.name;
    EXPECT_EQ(told, road.goes ? 1 : 0) << road.name;
    EXPECT_EQ(shell->removed, road.goes ? std::vector<std::shared_ptr<UIView>>{shown} : std::vector<std::shared_ptr<UIView>>{})
        << road.name << ": the shell hears of it as of a dismissal";
    if (road.goes) continue;
    // Back from the screen presented over it, the popup still shows and its presenter closes it.
    navigation->dismissViewControllerAnimated(false);
    sandbox.runUntilIdle();
    // The same overlay still holds the popup: it was covered for a while, not removed and shown
    // again.
    EXPECT_EQ(shown->superview(), overlay()) << road.name;
    Popup::dismissPopupViewControllerWithanimation(*presenter);
    sandbox.runUntilIdle();
    EXPECT_FALSE(overlay()) << road.name;
    EXPECT_EQ(told, 0) << road.name;
  }
}

// A popup dismissed as usual leaves nothing behind that would take a later popup along.
TEST_F(PopupTest, AClosedPopupsScreenLeavingTakesNoOtherPopup) {
  show();
  auto presenter = UIViewController::create();
  navigation->pushViewController(presenter, false);
  sandbox.runUntilIdle();
  Popup::presentPopupView(*presenter, popup);
  sandbox.runUntilIdle();
  Popup::dismissPopupViewControllerWithanimation(*presenter);
  sandbox.runUntilIdle();
  // The sandbox is not run between the pop and the next popup, so whatever the pop has left to do
  // happens with the new popup already up, where a leftover tie to the old presenter would remove
  // it.
  navigation->popViewControllerAnimated(false);
  Popup::presentPopupView(*screen, UIView::create(CGRectMake(0, 0, 300, 200)));
  sandbox.runUntilIdle();
  EXPECT_TRUE(overlay()) << "the root's own popup stays";
}

}  // namespace
