/*
 * Gives focus to text inputs in a window and checks which keyboard notifications follow, in which
 * order and with which frames. The fixture listens to five notifications and appends each arrival
 * to one shared list, which the tests clear before each phase they want to look at. Focus changes
 * post their will-notifications at once, and settling the driver lets the slide finish so that the
 * did-notification joins the list. The tests therefore compare the list by position, and an extra
 * or reordered notification fails them.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {
struct Posted {
  std::string name;
  CGRect begin;
  CGRect end;
  double duration;
  int curve;
};

class KeyboardTest : public AppSandboxTest {
 protected:
  // Registration happens in the constructor, so the listeners are in place before a test body
  // runs. The callbacks capture this and are registered under it, which lets the destructor drop
  // them together.
  KeyboardTest() {
    for (const char* name : {UIKeyboardWillShowNotification, UIKeyboardDidShowNotification,
                             UIKeyboardWillHideNotification, UIKeyboardDidHideNotification,
                             UIKeyboardWillChangeFrameNotification}) {
      NSNotificationCenter::defaultCenter().addObserver(this, name, [this](const NSNotification& n) {
        const Value& info = n.userInfo();
        // The frames are unpacked on arrival, so a test compares plain rectangles. A missing
        // duration or curve is read as 0, which then fails the checks for 0.25 and 7.
        posted.push_back({n.name(), UIKeyboard::rectFromUserInfo(info, UIKeyboardFrameBeginUserInfoKey),
                          UIKeyboard::rectFromUserInfo(info, UIKeyboardFrameEndUserInfoKey),
                          info.value(UIKeyboardAnimationDurationUserInfoKey, 0.0),
                          info.value(UIKeyboardAnimationCurveUserInfoKey, 0)});
      });
    }
  }
  // The notification centre is shared and outlives the fixture. Removing the observer here, while
  // the members still exist, keeps a later notification from writing to a destroyed list.
  ~KeyboardTest() override { NSNotificationCenter::defaultCenter().removeObserver(this); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& p : posted) out.push_back(p.name);
    return out;
  }

  UIDriver driver;
  std::vector<Posted> posted;
};
}  // namespace

TEST_F(KeyboardTest, BecomingFirstResponderShowsTheKeyboardWithItsEndFrame) {
  struct Case {
    UIScreenModel model;
    CGFloat width, height, keyboard;
  };
  const Case cases[] = {
      {UIScreenModel::Phone320x568, 320, 568, 216},
      {UIScreenModel::Phone375x667, 375, 667, 216},
      {UIScreenModel::Phone414x736, 414, 736, 226},
      {UIScreenModel::Phone375x812, 375, 812, 291},
  };
  for (const auto& c : cases) {
    // Width and height are packed into one number to tell the cases apart in a failure: 375 by 812
    // gives 3750812, and 375 by 667 gives 3750667.
    SCOPED_TRACE(c.width * 10000 + c.height);
    UIScreen::mainScreen().setModel(c.model);
    auto screen = UIViewController::create();
    auto field = UITextField::create(CGRectMake(10, 100, 200, 30));
    screen->view()->addSubview(field);
    driver.showInWindow(screen);
    // Cleared after the window is up, so the positions checked below count from the focus change
    // alone.
    posted.clear();

    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(UIKeyboard::sharedKeyboard().isVisible());
    // Will-notifications now, did-notifications after the slide.
    EXPECT_EQ(names(), (std::vector<std::string>{UIKeyboardWillChangeFrameNotification, UIKeyboardWillShowNotification}));
    driver.settle();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].name, UIKeyboardDidShowNotification);
    const Posted& willShow = posted[1];
    // The keyboard starts just below the screen and rises by its own height. On the 375 by 667
    // phone it goes from y 667 to y 451, which is 667 - 216.
    EXPECT_EQ(willShow.begin, CGRectMake(0, c.height, c.width, c.keyboard));
    EXPECT_EQ(willShow.end, CGRectMake(0, c.height - c.keyboard, c.width, c.keyboard));
    EXPECT_EQ(willShow.duration, 0.25);
    EXPECT_EQ(willShow.curve, 7);

    posted.clear();
    field->resignFirstResponder();
    driver.settle();
    EXPECT_EQ(names(), (std::vector<std::string>{UIKeyboardWillChangeFrameNotification, UIKeyboardWillHideNotification,
                                                 UIKeyboardDidHideNotification}));
    // Hiding ends where showing began, with the top edge at the screen's bottom and the size
    // unchanged.
    EXPECT_EQ(posted[1].end, CGRectMake(0, c.height, c.width, c.keyboard));
    EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
  }
}

TEST_F(KeyboardTest, MovingBetweenInputsKeepsTheKeyboardAndLeavingTheWindowHidesIt) {
  auto screen = UIViewController::create();
  auto field = UITextField::create(CGRectMake(10, 100, 200, 30));
  auto notes = UITextView::create(CGRectMake(10, 140, 200, 80));
  screen->view()->addSubview(field);
  screen->view()->addSubview(notes);
  driver.showInWindow(screen);
  field->becomeFirstResponder();
  driver.settle();
  posted.clear();

  notes->becomeFirstResponder();
  driver.settle();
  // Announced again, already up: it begins where it ends.
  ASSERT_EQ(posted.size(), 3u);
  EXPECT_EQ(posted[1].name, UIKeyboardWillShowNotification);
  EXPECT_EQ(posted[1].begin, posted[1].end);
  EXPECT_TRUE(UIKeyboard::sharedKeyboard().isVisible());

  posted.clear();
  // Taking the focused view out of its window is enough to dismiss the keyboard; nobody calls
  // resignFirstResponder here.
  notes->removeFromSuperview();
  driver.settle();
  EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
  EXPECT_EQ(posted.back().name, UIKeyboardDidHideNotification);

  // A field outside any window cannot take the keyboard.
  auto loose = UITextField::create(CGRectMake(0, 0, 10, 10));
  EXPECT_FALSE(loose->becomeFirstResponder());
  EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
}
