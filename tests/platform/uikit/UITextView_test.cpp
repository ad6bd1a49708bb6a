/*
 * Checks that a text view asks its delegate about typing, grows with its text, passes attributes
 * on to typed characters and puts the caret in the right place on wrapped lines. Each view sits in
 * a window and is first responder while it is tested. Expected sizes are worked out from the
 * font's line height and a measured character width, so they follow the font in use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UITextView.h"
#include "tests/platform/uikit/TestWindow.h"

namespace {
struct TextViewChange {
  NSRange range;
  std::string replacement;
  bool operator==(const TextViewChange&) const = default;
};
}  // namespace

namespace {
class ViewDelegate : public UITextViewDelegate {
 public:
  bool shouldChangeTextInRange(UITextView&, NSRange range, const std::string& text) override {
    changes.push_back({range, text});
    // Sends on return instead of inserting a line break, as the chat bar does.
    if (text == "\n") {
      ++sends;
      return false;
    }
    return true;
  }
  void textViewDidChange(UITextView&) override { ++didChange; }
  std::vector<TextViewChange> changes;
  int sends = 0;
  int didChange = 0;
};
}  // namespace

TEST(UITextViewTest, TypingGoesThroughTheDelegateAndTheHeightFollowsTheText) {
  auto window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  auto view = UITextView::create(CGRectMake(0, 0, 200, 36));
  view->setFont(UIFont::systemFontOfSize(16));
  auto delegate = std::make_shared<ViewDelegate>();
  view->setDelegate(delegate);
  window->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  // The view is still empty here and already measures one full line, which is the baseline for the
  // two-line height below.
  const CGFloat oneLine = view->sizeThatFits(view->bounds().size).height;
  EXPECT_DOUBLE_EQ(oneLine, UIFont::systemFontOfSize(16).lineHeight() + 16);
  view->insertText("第一行");
  view->insertText("\n");
  EXPECT_EQ(delegate->sends, 1);
  EXPECT_EQ(view->text(), "第一行");

  // An empty weak pointer detaches the delegate, so the next "\n" goes into the text instead of
  // being refused.
  view->setDelegate(std::weak_ptr<UITextViewDelegate>());
  view->insertText("\n");
  view->insertText("第二行😀");
  EXPECT_EQ(view->text(), "第一行\n第二行😀");
  const CGFloat twoLines = view->sizeThatFits(view->bounds().size).height;
  EXPECT_NEAR(twoLines - oneLine, UIFont::systemFontOfSize(16).lineHeight(), 0.5);
  EXPECT_DOUBLE_EQ(view->contentSize().height, twoLines);
  view->deleteBackward();
  EXPECT_EQ(view->text(), "第一行\n第二行");
  // The first insertion counted, the refused "\n" changed nothing, and the three later edits had
  // no delegate to tell.
  EXPECT_EQ(delegate->didChange, 1);  // only while it was the delegate
  view->resignFirstResponder();
}

TEST(UITextViewTest, TypedTextTakesTheAttributesBeforeIt) {
  auto window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  auto view = UITextView::create(CGRectMake(0, 0, 200, 100));
  window->addSubview(view);
  NSAttributeDictionary red;
  red.foregroundColor = UIColor::redColor();
  view->setAttributedText(NSAttributedString("红", red));
  ASSERT_TRUE(view->becomeFirstResponder());
  view->insertText("色");
  EXPECT_EQ(view->attributedText().string(), "红色");
  // Index 1 is the typed character; only index 0 was given the colour by hand.
  EXPECT_EQ(view->attributedText().attributesAtIndex(1).foregroundColor, UIColor::redColor());
  view->resignFirstResponder();
}

TEST(UITextViewTest, TheCaretStandsAfterTheLastCharacterOfAWrappedText) {
  auto window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  // 200 points less the padding hold twelve 15-point characters with 10 points to spare on each line.
  auto view = UITextView::create(CGRectMake(0, 0, 200, 100));
  view->setFont(UIFont::systemFontOfSize(15));
  window->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  NSAttributeDictionary attrs;
  attrs.font = UIFont::systemFontOfSize(15);
  const CGFloat advance = NSStringDrawing::sizeWithAttributes("一", attrs).width;
  const CGFloat left = view->textContainerInset().left + view->lineFragmentPadding();
  // 200 is the width of the view. Horizontal insets are not taken off, so this holds only while
  // they are zero.
  const CGFloat wrap = 200 - 2 * view->lineFragmentPadding();
  const int perLine = static_cast<int>(wrap / advance);
  // With no room to spare, rounding could decide whether the last character of a line stays or
  // wraps, and perLine could be off by one.
  ASSERT_GT(wrap - perLine * advance, 1) << "the lines must not fill their width exactly";
  struct Case {
    int characters;
    int onLastLine;
  };
  for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{perLine + 3, 3}, Case{2 * perLine + 1, 1}}) {
    SCOPED_TRACE(c.characters);
    std::string text;
    for (int i = 0; i < c.characters; ++i) text += "一";
    view->setText(text);
    window->layoutIfNeeded();
    const CGRect caret = view->caretRect();
    EXPECT_NEAR(caret.origin.x, left + c.onLastLine * advance, 0.5);
    // The integer division rounds up: 15 characters give (15 + 11) / 12 = 2. Empty text would give
    // 11 / 12 = 0, yet its caret still stands on a line, so it is handled apart.
    const CGFloat lines = c.characters == 0 ? 1 : (c.characters + perLine - 1) / perLine;
    EXPECT_NEAR(CGRectGetMaxY(caret), view->textContainerInset().top + lines * UIFont::systemFontOfSize(15).lineHeight(),
                1);
  }
  view->resignFirstResponder();
}
