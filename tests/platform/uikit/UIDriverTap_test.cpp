/*
 * Tests the UI driver that other tests use to act like a user: it finds views, taps them and types
 * into fields. Each test builds a screen, shows it through the driver's window and then acts
 * through the driver. The driver's return value is compared with what the app saw, such as fired
 * actions, delegate questions and the first responder, so a tap that reaches nothing cannot pass
 * for a success.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {
class UIDriverTest : public AppSandboxTest {
 protected:
  UIDriver driver;
};

// Notes each edit the field asks about, and can turn down digits.
class TypingDelegate final : public UITextFieldDelegate {
 public:
  std::vector<std::pair<NSRange, std::string>> asked;
  bool refuseDigits = false;
  bool shouldChangeCharactersInRange(UITextField&, NSRange range, const std::string& replacement) override {
    // Noted before the answer is given, so refused keys are listed too.
    asked.emplace_back(range, replacement);
    // Only the first byte is examined, and an empty replacement, which is a deletion, is always
    // allowed. The cast matters because isdigit is undefined for the negative char values that
    // UTF-8 bytes can have.
    return !(refuseDigits && !replacement.empty() && std::isdigit(static_cast<unsigned char>(replacement[0])));
  }
};
}  // namespace

TEST_F(UIDriverTest, TapReachesTheTargetOnlyWhenTheControlIsVisibleAndEnabled) {
  struct Case {
    const char* name;
    std::function<void(UIView& screen, UIButton& button)> setUp;
    bool fires;
  };
  // The "superview hidden" case hides the first subview of the screen, which is the panel holding
  // the button. Adding another view before the panel would make it hide the wrong one.
  const Case cases[] = {
      {"plain", [](UIView&, UIButton&) {}, true},
      {"hidden", [](UIView&, UIButton& b) { b.setHidden(true); }, false},
      {"superview hidden", [](UIView& s, UIButton&) { s.subviews().front()->setHidden(true); }, false},
      {"disabled", [](UIView&, UIButton& b) { b.setEnabled(false); }, false},
      {"no interaction", [](UIView&, UIButton& b) { b.setUserInteractionEnabled(false); }, false},
      {"faded out", [](UIView&, UIButton& b) { b.setAlpha(0); }, false},
      {"out of the window", [](UIView&, UIButton& b) { b.removeFromSuperview(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto screen = UIViewController::create();
    auto panel = UIView::create(CGRectMake(0, 100, 375, 200));
    screen->view()->addSubview(panel);
    auto button = UIButton::buttonWithType(UIButtonTypeSystem);
    button->setFrame(CGRectMake(20, 20, 120, 44));
    button->setTitle("提交", UIControlStateNormal);
    panel->addSubview(button);
    int fired = 0;
    button->addAction([&](UIControl&) { ++fired; }, UIControlEventTouchUpInside);
    driver.showInWindow(screen);
    // Applied after the screen is shown, so each case changes a live button, and the last one
    // takes it out of a window it was really in.
    c.setUp(*screen->view(), *button);
    // The driver must report the failure itself, and the counter confirms that nothing fired
    // behind its back.
    EXPECT_EQ(driver.tap(button), c.fires);
    EXPECT_EQ(fired, c.fires ? 1 : 0);
  }
}

TEST_F(UIDriverTest, FindsVisibleViewsByTextTagClassAndIdentifier) {
  auto screen = UIViewController::create();
  auto label = UILabel::create(CGRectMake(10, 80, 200, 20));
  label->setText("欢迎使用");
  label->setTag(42);
  label->setAccessibilityIdentifier("welcome");
  screen->view()->addSubview(label);
  auto field = UITextField::create(CGRectMake(10, 120, 200, 30));
  field->setPlaceholder("请输入手机号");
  screen->view()->addSubview(field);
  auto hidden = UILabel::create(CGRectMake(10, 160, 200, 20));
  hidden->setText("隐藏");
  hidden->setHidden(true);
  screen->view()->addSubview(hidden);
  driver.showInWindow(screen);

  EXPECT_EQ(driver.findByText("欢迎使用"), label);
  EXPECT_EQ(driver.findByTag(42), label);
  EXPECT_EQ(driver.findByAccessibilityId("welcome"), label);
  // An empty field is found by its placeholder, since that is the text the user sees.
  EXPECT_EQ(driver.findByText("请输入手机号"), field);
  EXPECT_EQ(driver.findByClass<UITextField>(), field);
  EXPECT_EQ(driver.findByText("隐藏"), nullptr);
  // The second value of the scope lets hidden views be found; the first is the view to search
  // under, and null means no such limit.
  EXPECT_EQ(driver.findByText("隐藏", {nullptr, true}), hidden);
  // The label is the field's sibling, not inside it, so a search limited to the field finds
  // nothing.
  EXPECT_EQ(driver.findByText("欢迎使用", {field.get(), false}), nullptr);
}

TEST_F(UIDriverTest, TypingAsksTheDelegateInUtf16RangesAndSendsEditingChanged) {
  auto screen = UIViewController::create();
  auto field = UITextField::create(CGRectMake(10, 120, 200, 30));
  screen->view()->addSubview(field);
  auto delegate = std::make_shared<TypingDelegate>();
  field->setDelegate(delegate);
  int changes = 0;
  field->addAction([&](UIControl&) { ++changes; }, UIControlEventEditingChanged);
  driver.showInWindow(screen);

  // Three keys but four UTF-16 units, 1 + 2 + 1, so the insertion points asked about are 0, 1 and
  // 3.
  ASSERT_TRUE(driver.type(field, "a😀b"));
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(field->text(), "a😀b");
  // The emoji is one key of two UTF-16 units; the next key lands after both.
  ASSERT_EQ(delegate->asked.size(), 3u);
  EXPECT_EQ(delegate->asked[1].first, NSMakeRange(1, 0));
  EXPECT_EQ(delegate->asked[2].first, NSMakeRange(3, 0));
  EXPECT_EQ(changes, 3);

  delegate->refuseDigits = true;
  // The digit is refused and the letter still goes in: one refusal does not stop the rest of the
  // typing.
  driver.type(field, "1c");
  EXPECT_EQ(field->text(), "a😀bc");

  delegate->asked.clear();
  ASSERT_TRUE(driver.clear(field));
  EXPECT_EQ(field->text(), "");
  ASSERT_EQ(delegate->asked.size(), 1u);
  // Clearing is a single edit over the whole text: a, the emoji, b and c make 1 + 2 + 1 + 1 = 5
  // units.
  EXPECT_EQ(delegate->asked[0].first, NSMakeRange(0, 5));

  // A field out of sight cannot be typed into.
  field->setHidden(true);
  EXPECT_FALSE(driver.type(field, "x"));
}

TEST_F(UIDriverTest, ATapInATextInputStartsEditingUnlessItsDelegateRefuses) {
  struct Refusing final : UITextFieldDelegate {
    bool textFieldShouldBeginEditing(UITextField&) override { return false; }
  };
  auto screen = UIViewController::create();
  auto field = UITextField::create(CGRectMake(20, 100, 200, 30));
  auto refused = UITextField::create(CGRectMake(20, 150, 200, 30));
  auto refusing = std::make_shared<Refusing>();
  refused->setDelegate(refusing);
  auto notes = UITextView::create(CGRectMake(20, 200, 200, 80));
  screen->view()->addSubview(field);
  screen->view()->addSubview(refused);
  screen->view()->addSubview(notes);
  driver.showInWindow(screen);

  ASSERT_TRUE(driver.tap(field));
  EXPECT_TRUE(field->isFirstResponder());
  driver.tap(refused);
  EXPECT_FALSE(refused->isFirstResponder());
  // The refused field must not take the focus from the one being edited. The later tap on the text
  // view does take it, because nothing refuses there.
  EXPECT_TRUE(field->isFirstResponder());
  driver.tap(notes);
  EXPECT_TRUE(notes->isFirstResponder());
  EXPECT_FALSE(field->isFirstResponder());
}
