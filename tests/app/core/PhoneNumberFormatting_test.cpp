/*
 * These tests type into real text fields and check how phone numbers are grouped and where the
 * caret ends up. In one route the field applies the edit itself and its editing-changed action
 * then regroups the text, using the text from before the edit. In the other, the should-change
 * check writes the grouped text and answers no. The last test reads what typing prints to the
 * console.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/PhoneNumberFormatter.h"
#include "app/core/UITextField_ExtentRange.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"

namespace {

// A phone screen as the sign-in screens are: the should-change check keeps the text from before
// a digit edit, and every editing change regroups the field for the code shown.
class PhoneScreen final : public UITextFieldDelegate {
 public:
  // The wiring can't be done in the constructor, because the delegate and the weak pointer need a
  // shared_ptr that already owns the screen.
  static std::shared_ptr<PhoneScreen> create(const std::string& code) {
    auto screen = std::make_shared<PhoneScreen>();
    screen->code = code;
    screen->window->addSubview(screen->field);
    screen->window->makeKeyAndVisible();
    screen->field->setDelegate(screen);
    // The screen owns the field and the field owns the action. A strong pointer in the action
    // would close a cycle, and the destructor would not run.
    std::weak_ptr<PhoneScreen> weak = screen;
    screen->field->addAction(
        [weak](UIControl&) {
          if (auto s = weak.lock()) PhoneNumberFormatter::formatPhoneNumberByCode(s->code, *s->field, s->previous);
        },
        UIControlEventEditingChanged);
    screen->field->becomeFirstResponder();
    return screen;
  }
  ~PhoneScreen() override {
    field->resignFirstResponder();
    window->setHidden(true);
  }

  // Non-digits are refused. A deletion has an empty replacement, in which no foreign character is
  // found, so it passes and its earlier text is kept as well.
  bool shouldChangeCharactersInRange(UITextField& f, NSRange, const std::string& replacement) override {
    if (replacement.find_first_not_of("0123456789") != std::string::npos) return false;
    previous = f.text();
    return true;
  }

  // Inserts one digit at a time, as a keyboard does, so the regrouping runs after each of them.
  void type(const std::string& digits) {
    for (const char digit : digits) field->insertText(std::string(1, digit));
  }
  // Caret positions count characters of the shown text, spaces included.
  void placeCaret(std::size_t at) { field->setSelectedRange(NSMakeRange(at, 0)); }
  std::size_t caret() const { return field->selectedRange().location; }

  std::shared_ptr<UIWindow> window = UIWindow::create(CGRectMake(0, 0, 375, 667));
  std::shared_ptr<UITextField> field = UITextField::create(CGRectMake(10, 10, 300, 30));
  std::string code;
  std::string previous;
};

TEST(PhoneNumberFormatting, MainlandNumbersGroupThreeFourFourWhileTyping) {
  auto screen = PhoneScreen::create("+86");
  const std::vector<std::string> shown = {"1",          "12",          "123",          "123 4",
                                          "123 45",     "123 456",     "123 4567",     "123 4567 8",
                                          "123 4567 89", "123 4567 890", "123 4567 8901"};
  // The caret must sit behind the last character, spaces counted: after the fourth digit the text
  // is "123 4" and the caret is at 5.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    screen->type(std::string(1, "12345678901"[i]));
    EXPECT_EQ(screen->field->text(), shown[i]);
    EXPECT_EQ(screen->caret(), shown[i].size()) << shown[i];
  }

  // A 12th digit drops the spaces, and the caret moves back over both to the end.
  screen->type("2");
  // Twelve digits no longer fit three-four-four, so they are shown ungrouped. The caret goes from
  // 14, the length with both spaces, back to 12.
  EXPECT_EQ(screen->field->text(), "123456789012");
  EXPECT_EQ(screen->caret(), 12u);
  screen->field->deleteBackward();
  // Back at eleven digits the grouping returns, and with two spaces the caret stands at 13.
  EXPECT_EQ(screen->field->text(), "123 4567 8901");
  EXPECT_EQ(screen->caret(), 13u);
  EXPECT_EQ(UITextField_ExtentRange::textPhoneNumber(*screen->field), "12345678901");
}

TEST(PhoneNumberFormatting, DeletingBesideASpaceKeepsTheCaretByTheDigit) {
  auto screen = PhoneScreen::create("+86");
  screen->type("1234");
  // Removing the 4 leaves "123 "; the regrouping drops the space at the end and the caret follows
  // to 3.
  screen->field->deleteBackward();
  EXPECT_EQ(screen->field->text(), "123");
  EXPECT_EQ(screen->caret(), 3u);

  // A digit typed in the middle, just before a space, jumps the caret past the new space.
  screen->type("4567890");  // "123 4567 890"
  // Position 3 lies between the 3 and the space. The new 0 makes the digits 12304567890, shown as
  // "123 0456 7890", where the 0 has index 4 and the caret belongs behind it at 5.
  screen->placeCaret(3);
  screen->type("0");
  EXPECT_EQ(screen->field->text(), "123 0456 7890");
  EXPECT_EQ(screen->caret(), 5u);
}

TEST(PhoneNumberFormatting, HongKongNumbersGroupFourFour) {
  auto screen = PhoneScreen::create("+852");
  screen->type("12345678");
  EXPECT_EQ(screen->field->text(), "1234 5678");
  EXPECT_EQ(screen->caret(), 9u);
  // Eight digits are the most this grouping takes. The ninth removes the space, so the text has
  // nine characters both before and after, and the caret stays at 9.
  screen->type("9");
  EXPECT_EQ(screen->field->text(), "123456789");
  EXPECT_EQ(screen->caret(), 9u);
  screen->field->deleteBackward();
  EXPECT_EQ(screen->field->text(), "1234 5678");
  EXPECT_EQ(screen->caret(), 9u);

  // A fresh screen for the lower edge: going from five digits to four must take the space away
  // too.
  auto shorter = PhoneScreen::create("+852");
  shorter->type("12345");
  EXPECT_EQ(shorter->field->text(), "1234 5");
  shorter->field->deleteBackward();
  EXPECT_EQ(shorter->field->text(), "1234");
  EXPECT_EQ(shorter->caret(), 4u);
}

TEST(PhoneNumberFormatting, OtherCodesKeepWhatWasTyped) {
  auto screen = PhoneScreen::create("+1");
  screen->type("2025550123");
  EXPECT_EQ(screen->field->text(), "2025550123");

  // Choosing a code regroups what is there.
  screen->code = "+86";
  // Changing the code is no edit and sends no editing event, so the formatter is called directly,
  // with the current text as the previous one.
  PhoneNumberFormatter::formatPhoneNumberByCode(screen->code, *screen->field, screen->field->text());
  EXPECT_EQ(screen->field->text(), "202 5550 123");
}

TEST(PhoneNumberFormatting, GroupedFormsByDigitCount) {
  // The grouping functions alone, without field or caret. The two forms part at the edges: four
  // digits already split in the first but not in the second, and nine digits are still grouped in
  // the first while the second gives up.
  const struct {
    const char* digits;
    const char* cn;
    const char* hk;
  } cases[] = {
      {"", "", ""},
      {"123", "123", "123"},
      {"1234", "123 4", "1234"},
      {"12345", "123 45", "1234 5"},
      {"12345678", "123 4567 8", "1234 5678"},
      {"123456789", "123 4567 89", "123456789"},
      {"123456789012", "123456789012", "123456789012"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PhoneNumberFormatter::groupedCN(c.digits), c.cn) << c.digits;
    EXPECT_EQ(PhoneNumberFormatter::groupedHK(c.digits), c.hk) << c.digits;
  }
}

// The category's own grouping, used from a should-change check that answers NO.
class SelfGroupingScreen final : public UITextFieldDelegate {
 public:
  // formatPhoneNumber writes the text and the caret itself. Answering true would let the field
  // apply the same edit a second time.
  bool shouldChangeCharactersInRange(UITextField& f, NSRange range, const std::string& replacement) override {
    UITextField_ExtentRange::formatPhoneNumber(f, replacement, range);
    return false;
  }
};

TEST(PhoneNumberFormatting, TheCategoryAppliesEditsItselfAndRefusesOthers) {
  auto window = UIWindow::create(CGRectMake(0, 0, 375, 667));
  auto field = UITextField::create(CGRectMake(10, 10, 300, 30));
  auto delegate = std::make_shared<SelfGroupingScreen>();
  window->addSubview(field);
  window->makeKeyAndVisible();
  field->setDelegate(delegate);
  // Without focus the typing below would prove nothing, so the test stops here if the field does
  // not take it.
  ASSERT_TRUE(field->becomeFirstResponder());

  const std::vector<std::string> shown = {"1",          "12",          "123",          "123 4",
                                          "123 45",     "123 456",     "123 4567",     "123 4567 8",
                                          "123 4567 89", "123 4567 890", "123 4567 8901"};
  for (std::size_t i = 0; i < shown.size(); ++i) {
    field->insertText(std::string(1, "12345678901"[i]));
    EXPECT_EQ(field->text(), shown[i]);
    EXPECT_EQ(UITextField_ExtentRange::selectedRange(*field), NSMakeRange(shown[i].size(), 0)) << shown[i];
  }
  // Unlike PhoneNumberFormatter, which shows twelve digits ungrouped, the category leaves the
  // number as it was.
  field->insertText("2");
  EXPECT_EQ(field->text(), "123 4567 8901") << "a 12th digit is refused";
  field->insertText("a");
  EXPECT_EQ(field->text(), "123 4567 8901") << "a letter is refused";

  field->setText("123 4");
  field->deleteBackward();
  EXPECT_EQ(field->text(), "123");
  EXPECT_EQ(UITextField_ExtentRange::selectedRange(*field), NSMakeRange(3, 0));

  // Set through the category and read back from the field, so both must count location and length
  // in the same way.
  UITextField_ExtentRange::setSelectedRange(*field, NSMakeRange(1, 1));
  EXPECT_EQ(field->selectedRange(), NSMakeRange(1, 1));
  field->resignFirstResponder();
  window->setHidden(true);
}

}  // namespace

// Every keystroke writes the field's text to the console; read together, the lines of one number
// must not give it away (each prefix shown, and the whole number's last four, did).
TEST(PhoneNumberFormatting, TypingANumberShowsNoneOfItsDigitsOnTheConsole) {
  for (const char* code : {"+86", "+852"}) {
    auto screen = PhoneScreen::create(code);
    // Capturing starts after the screen is set up, so the text holds what typing wrote to stderr.
    testing::internal::CaptureStderr();
    screen->type("13910002877");
    const std::string console = testing::internal::GetCapturedStderr();
    // Requires that something masked was printed; otherwise the checks below would also pass on an
    // empty console.
    EXPECT_NE(console.find("***"), std::string::npos) << code;
    // The first three parts are the groups of "139 1000 2877". "0002" is the second group when the
    // first eight digits are shown as "1391 0002", which happens on the way with +852.
    for (const char* part : {"139", "1000", "2877", "0002"}) EXPECT_EQ(console.find(part), std::string::npos) << code << " " << part;
  }
}
