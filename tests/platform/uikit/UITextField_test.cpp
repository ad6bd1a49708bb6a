/*
 * Drives a text field the way a keyboard does and checks what comes back: stored text, delegate
 * records, control events and notifications. The fixture puts one field in a window, with a
 * delegate that logs its calls and an action that counts editing-changed events. Typing takes
 * effect only while the field is first responder, so focus comes before the input that is meant to
 * land. Ranges are counted in UTF-16 units, while deletion and the bullets of a secure field go by
 * whole characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "tests/platform/uikit/TestWindow.h"

namespace {
struct Change {
  NSRange range;
  std::string replacement;
  bool operator==(const Change&) const = default;
};

class FieldDelegate : public UITextFieldDelegate {
 public:
  bool shouldChangeCharactersInRange(UITextField&, NSRange range, const std::string& replacement) override {
    changes.push_back({range, replacement});
    // The change is recorded before the answer is given, so a refused edit still shows up in
    // changes.
    return allow;
  }
  bool textFieldShouldBeginEditing(UITextField&) override { return mayBegin; }
  void textFieldDidBeginEditing(UITextField&) override { log.push_back("begin"); }
  void textFieldDidEndEditing(UITextField&) override { log.push_back("end"); }
  bool textFieldShouldReturn(UITextField&) override {
    log.push_back("return");
    return true;
  }
  std::vector<Change> changes;
  std::vector<std::string> log;
  // Tests flip these two flags in mid-run to refuse an edit or to refuse focus.
  bool allow = true;
  bool mayBegin = true;
};

struct Fixture {
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UITextField> field = UITextField::create(CGRectMake(10, 10, 300, 30));
  std::shared_ptr<FieldDelegate> delegate = std::make_shared<FieldDelegate>();
  int editingChanged = 0;
  Fixture() {
    window->addSubview(field);
    field->setDelegate(delegate);
    // The action keeps a pointer to this fixture, so a Fixture has to stay where it was built.
    field->addAction([this](UIControl&) { ++editingChanged; }, UIControlEventEditingChanged);
  }
  // The destructor body runs before the members go, so the end-of-editing callbacks still find the
  // delegate and the counter.
  ~Fixture() { field->resignFirstResponder(); }
};
}  // namespace

TEST(UITextFieldTest, ShouldChangeGetsUtf16RangesAndDeletesAnEmojiWhole) {
  Fixture f;
  ASSERT_TRUE(f.field->becomeFirstResponder());
  f.field->insertText("a");
  f.field->insertText("😀");
  f.field->insertText("👍🏽");  // a thumb with a skin tone: four UTF-16 units
  EXPECT_EQ(f.field->text(), "a😀👍🏽");
  // One unit for "a", two for the plain emoji and four for the thumb put the caret at 7.
  EXPECT_EQ(f.field->selectedRange(), NSMakeRange(7, 0));
  f.field->deleteBackward();
  f.field->deleteBackward();
  EXPECT_EQ(f.field->text(), "a");
  // Inserts happen at carets 0, 1 and 3. The deletions then take four units back from 7, giving
  // {3, 4}, and two back from 3, giving {1, 2}.
  EXPECT_EQ(f.delegate->changes, (std::vector<Change>{{{0, 0}, "a"}, {{1, 0}, "😀"}, {{3, 0}, "👍🏽"}, {{3, 4}, ""}, {{1, 2}, ""}}));
  EXPECT_EQ(f.editingChanged, 5);

  // A caret placed inside an emoji moves to its edge: no half of it can be cut.
  f.field->setText("x😀y");
  // The units are x at 0, the emoji at 1 and 2, and y at 3, so position 2 falls between its
  // halves.
  f.field->setSelectedRange(NSMakeRange(2, 0));
  EXPECT_EQ(f.field->selectedRange(), NSMakeRange(1, 0));
  f.field->setSelectedRange(NSMakeRange(2, 1));  // from inside the pair to its end: the whole emoji
  EXPECT_EQ(f.field->selectedRange(), NSMakeRange(1, 2));
  // The selection {1, 2} still stands, so the typed letter replaces the emoji.
  f.field->insertText("z");
  EXPECT_EQ(f.field->text(), "xzy");
}

TEST(UITextFieldTest, ARefusingDelegateKeepsTheTextAndSendsNothing) {
  Fixture f;
  ASSERT_TRUE(f.field->becomeFirstResponder());
  f.delegate->allow = false;
  f.field->insertText("1");
  f.field->deleteBackward();  // nothing to delete: the delegate is not even asked
  EXPECT_EQ(f.field->text(), "");
  EXPECT_EQ(f.delegate->changes.size(), 1u);
  EXPECT_EQ(f.editingChanged, 0);
}

TEST(UITextFieldTest, EditingFollowsFirstResponderStatus) {
  Fixture f;
  std::vector<std::string> notes;
  int token = 0;
  for (const char* name : {UITextFieldTextDidBeginEditingNotification, UITextFieldTextDidChangeNotification,
                           UITextFieldTextDidEndEditingNotification}) {
    // The address of token identifies the observer, so one removeObserver call drops the three
    // registrations. The callback writes to a local vector, so that call has to come before the
    // test returns.
    NSNotificationCenter::defaultCenter().addObserver(&token, name, [&notes, f = f.field](const NSNotification& n) {
      auto sender = n.objectAs<std::shared_ptr<UITextField>>();
      if (sender && *sender == f) notes.push_back(n.name());
    });
  }
  f.field->insertText("x");  // not editing: typing goes nowhere
  EXPECT_EQ(f.field->text(), "");

  f.delegate->mayBegin = false;
  EXPECT_FALSE(f.field->becomeFirstResponder());
  f.delegate->mayBegin = true;
  auto detached = UITextField::create();
  EXPECT_FALSE(detached->becomeFirstResponder());  // outside a window

  ASSERT_TRUE(f.field->becomeFirstResponder());
  EXPECT_TRUE(f.field->isEditing());
  f.field->insertText("hi");
  f.field->setText("set in code");  // no notification, no event
  EXPECT_TRUE(f.field->resignFirstResponder());
  EXPECT_FALSE(f.field->isEditing());
  // The refused attempt left no "begin" behind; one stretch of editing gives one pair.
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(notes, (std::vector<std::string>{"UITextFieldTextDidBeginEditingNotification",
                                             "UITextFieldTextDidChangeNotification",
                                             "UITextFieldTextDidEndEditingNotification"}));
  // Only "hi" counts: the unfocused "x" and the setText call add nothing.
  EXPECT_EQ(f.editingChanged, 1);

  // Leaving the window ends editing.
  ASSERT_TRUE(f.field->becomeFirstResponder());
  f.field->removeFromSuperview();
  EXPECT_FALSE(f.field->isFirstResponder());
  NSNotificationCenter::defaultCenter().removeObserver(&token);
}

TEST(UITextFieldTest, ReturnKeyAndClearButton) {
  Fixture f;
  ASSERT_TRUE(f.field->becomeFirstResponder());
  f.field->insertText("\n");  // no "did end on exit" action: editing goes on
  EXPECT_TRUE(f.field->isFirstResponder());
  EXPECT_EQ(f.field->text(), "");
  int exits = 0;
  f.field->addAction([&](UIControl&) { ++exits; }, UIControlEventEditingDidEndOnExit);
  f.field->insertText("\n");
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(f.field->isFirstResponder());
  // The delegate hears of return on both presses, with or without an exit action; "end" follows
  // only the second.
  EXPECT_EQ(f.delegate->log, (std::vector<std::string>{"begin", "return", "return", "end"}));

  f.field->setClearButtonMode(UITextFieldViewModeWhileEditing);
  f.field->setText("13800138000");
  EXPECT_TRUE(f.field->clearButton()->isHidden());  // not editing
  ASSERT_TRUE(f.field->becomeFirstResponder());
  EXPECT_FALSE(f.field->clearButton()->isHidden());
  f.field->clearButton()->touchDown({2, 2});
  f.field->clearButton()->touchUp({2, 2});
  EXPECT_EQ(f.field->text(), "");
  EXPECT_TRUE(f.field->clearButton()->isHidden());
  // The one event comes from the clear button, since neither return nor setText sends it.
  EXPECT_EQ(f.editingChanged, 1);
}

TEST(UITextFieldTest, MarkedTextIsComposedThenCommitted) {
  Fixture f;
  ASSERT_TRUE(f.field->becomeFirstResponder());
  f.field->insertText("我");
  std::vector<NSRange> markedDuringChanges;
  // Reading the range inside the callback shows whether it is already up to date when the event
  // goes out. The sender is the field the action was added to, so the cast holds.
  f.field->addAction([&](UIControl& c) { markedDuringChanges.push_back(static_cast<UITextField&>(c).markedTextRange()); },
                     UIControlEventEditingChanged);
  f.field->setMarkedText("ni", NSMakeRange(2, 0));
  f.field->setMarkedText("nih", NSMakeRange(3, 0));
  EXPECT_EQ(f.field->text(), "我nih");
  // The first character takes unit 0, and "nih" replaced "ni" instead of following it.
  EXPECT_EQ(f.field->markedTextRange(), NSMakeRange(1, 3));
  f.delegate->changes.clear();
  f.field->insertText("你好");  // the candidate replaces the composition, through the delegate
  EXPECT_EQ(f.delegate->changes, (std::vector<Change>{{{1, 3}, "你好"}}));
  EXPECT_EQ(f.field->text(), "我你好");
  EXPECT_EQ(f.field->markedTextRange().location, NSNotFound);
  // The last entry is empty because the composition is over before the event for the committed
  // text is sent.
  EXPECT_EQ(markedDuringChanges,
            (std::vector<NSRange>{{1, 2}, {1, 3}, {NSNotFound, 0}}));

  f.field->setMarkedText("a", NSMakeRange(1, 0));
  f.field->unmarkText();  // committed as it stands
  EXPECT_EQ(f.field->text(), "我你好a");
  EXPECT_EQ(f.field->markedTextRange().location, NSNotFound);
}

TEST(UITextFieldTest, ASecureFieldShowsBulletsAndStartsOverWhenFocusedAgain) {
  Fixture f;
  f.field->setSecureTextEntry(true);
  ASSERT_TRUE(f.field->becomeFirstResponder());
  f.field->insertText("pa😀");
  // Four UTF-16 units but three characters, hence three bullets.
  EXPECT_EQ(f.field->displayedText(), "\u2022\u2022\u2022");
  ASSERT_TRUE(f.field->resignFirstResponder());
  ASSERT_TRUE(f.field->becomeFirstResponder());
  f.delegate->changes.clear();
  f.field->insertText("q");
  EXPECT_EQ(f.field->text(), "q");
  // The first insertion after refocusing covers the whole old text, "p", "a" and two units of
  // emoji, so the delegate is asked about {0, 4} and not about an insertion at 4.
  EXPECT_EQ(f.delegate->changes, (std::vector<Change>{{{0, 4}, "q"}}));
}
