/*
 * Checks which delegate calls a search bar makes, and in what order, while it is tapped, typed
 * into, cancelled and resigned. The recorder serves as the bar's delegate: it writes each call
 * with its arguments into one list and also answers the bar's questions, so a test can refuse
 * editing or a single piece of text. Typing goes straight to the bar's text field, and taps go
 * through the touch driver. The last test also fixes how deep the field and the cancel button lie
 * in the view tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UISearchBarDelegate.h"
#include "platform/uikit/UITextField.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

namespace {
// Logs each callback, questions included, so the list shows what was asked as well as what then
// happened.
class SearchBarRecorder : public UISearchBarDelegate {
 public:
  std::vector<std::string> calls;
  bool mayBegin = true;
  bool searchOpened = false;
  bool searchBarShouldBeginEditing(UISearchBar&) override {
    calls.push_back("should-begin");
    if (!mayBegin) searchOpened = true;  // as screens do: open a search screen instead
    return mayBegin;
  }
  void searchBarTextDidBeginEditing(UISearchBar&) override { calls.push_back("did-begin"); }
  bool searchBarShouldEndEditing(UISearchBar&) override {
    calls.push_back("should-end");
    return true;
  }
  void searchBarTextDidEndEditing(UISearchBar&) override { calls.push_back("did-end"); }
  void textDidChange(UISearchBar&, const std::string& text) override { calls.push_back("text " + text); }
  bool shouldChangeTextInRange(UISearchBar&, NSRange range, const std::string& text) override {
    // The format is location+length and then the new text: "should-change 1+0 盘" is an insertion
    // after one character that replaces nothing.
    calls.push_back("should-change " + std::to_string(range.location) + "+" + std::to_string(range.length) +
                    " " + text);
    // Refuses exactly "x", which lets a test see that refused text leaves no trace in the field.
    return text != "x";
  }
  void searchBarSearchButtonClicked(UISearchBar& bar) override { calls.push_back("search " + bar.text()); }
  void searchBarCancelButtonClicked(UISearchBar&) override { calls.push_back("cancel"); }
};
}  // namespace

class SearchBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bar->setDelegate(recorder);
    window->addSubview(bar);
    // Lays the bar out at once, so its field and button have their frames before a test taps them
    // or compares them.
    bar->layoutIfNeeded();
  }
  // Gives up the keyboard after each test, since a test may finish while the field is still
  // editing.
  void TearDown() override { bar->resignFirstResponder(); }
  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UISearchBar> bar = UISearchBar::create(CGRectMake(0, 20, 320, 44));
  std::shared_ptr<SearchBarRecorder> recorder = std::make_shared<SearchBarRecorder>();
};

TEST_F(SearchBarTest, TypingSearchingAndCancellingReachTheDelegateInOrder) {
  bar->setShowsCancelButton(true);
  ASSERT_TRUE(TouchDriver::tap(*bar->searchTextField()));  // a tap on the field starts editing
  auto field = bar->searchTextField();
  field->insertText("楼");
  field->insertText("x");  // refused by the delegate
  field->insertText("盘");
  // A newline acts as the search key. It is not offered through should-change and does not change
  // the text, so the log gets only the search entry.
  field->insertText("\n");
  TouchDriver::tap(*bar->cancelButton());
  // Both later insertions are asked at location 1, because the refused "x" never entered the
  // field. The location counts 楼 as one, not as its three UTF-8 bytes. Cancel is the last entry,
  // with no should-end after it: the button only tells the delegate, and ending the editing is
  // left to the screen.
  EXPECT_EQ(recorder->calls,
            (std::vector<std::string>{"should-begin", "did-begin", "should-change 0+0 楼", "text 楼",
                                      "should-change 1+0 x", "should-change 1+0 盘", "text 楼盘",
                                      "search 楼盘", "cancel"}));
  recorder->calls.clear();
  field->clearText();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"text "}));  // the clear button asks no should-change
  recorder->calls.clear();
  bar->resignFirstResponder();
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should-end", "did-end"}));
  bar->setText("code");  // no delegate call
  // The size is still the 2 entries from resigning, which shows that setting the text by code
  // added none.
  EXPECT_EQ(recorder->calls.size(), 2u);
  EXPECT_EQ(bar->text(), "code");
}

TEST_F(SearchBarTest, ADelegateThatRefusesEditingKeepsTheKeyboardAway) {
  recorder->mayBegin = false;
  // The tap goes to the bar as a whole, as a user would touch it, and still leads to the question
  // whether editing may begin.
  TouchDriver::tap(*bar);
  EXPECT_TRUE(recorder->searchOpened);
  EXPECT_FALSE(bar->searchTextField()->isFirstResponder());
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should-begin"}));
}

TEST_F(SearchBarTest, CancelButtonTurnsOffWithTheKeyboardAndScreensFindItTwoLevelsDown) {
  bar->setShowsCancelButton(true, true);
  // Showing the button does not enable it: outside editing it is visible but off.
  EXPECT_FALSE(bar->cancelButton()->isEnabled());
  ASSERT_TRUE(bar->becomeFirstResponder());
  EXPECT_TRUE(bar->cancelButton()->isEnabled());
  bar->resignFirstResponder();
  EXPECT_FALSE(bar->cancelButton()->isEnabled());
  TouchDriver::tap(*bar->cancelButton());
  // The tap on the disabled button must not reach the delegate.
  EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "cancel"), 0);

  // What screens do: every button among the subviews of the bar's subviews is turned on again.
  int fields = 0;
  // The walk goes exactly two levels down, so it finds the field and the button only while the bar
  // keeps them inside one container view. Putting them directly in the bar, or one level deeper,
  // would break screens that search this way.
  for (const auto& level1 : bar->subviews()) {
    for (const auto& level2 : level1->subviews()) {
      if (auto button = std::dynamic_pointer_cast<UIButton>(level2)) button->setEnabled(true);
      if (std::dynamic_pointer_cast<UITextField>(level2)) ++fields;
    }
  }
  EXPECT_EQ(fields, 1);
  // Once enabled by hand, the button works although the bar is not editing.
  TouchDriver::tap(*bar->cancelButton());
  EXPECT_EQ(recorder->calls.back(), "cancel");
  // The field makes room for the button.
  EXPECT_LT(CGRectGetMaxX(bar->searchTextField()->frame()), bar->cancelButton()->frame().origin.x);
}
