// The input bar in a window with the simulated keyboard: its row, its states and heights, typed
// text, the emotion panel's input and the record button's events.
#include <gtest/gtest.h>

#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseFaceView.h"
#include "app/chatkit/EaseRecordView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyboard.h"
#include "tests/app/chatkit/ChatToolbarFixtures.h"
#include "tests/support/ui/TouchDriver.h"

namespace {

TEST_F(ToolbarTest, TheRowIsLaidOutFromTheEdgesAtEveryWidth) {
  struct Case {
    UIScreenModel model;
    CGFloat width;
  } cases[] = {{UIScreenModel::Phone320x568, 320}, {UIScreenModel::Phone375x667, 375}, {UIScreenModel::Phone414x736, 414}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    show(c.model);
    const CGFloat w = c.width;
    EXPECT_EQ(bar->styleChangeButton()->frame(), CGRectMake(5, 5, 26, 36));
    EXPECT_EQ(bar->inputTextView()->frame(), CGRectMake(39, 5, w - 110, 36));
    EXPECT_EQ(bar->recordButton()->frame(), CGRectMake(39, 5, w - 110, 36));
    EXPECT_EQ(bar->faceButton()->frame(), CGRectMake(w - 63, 5, 26, 36));
    EXPECT_EQ(bar->moreButton()->frame(), CGRectMake(w - 29, 5, 26, 36));
    ASSERT_EQ(bar->inputViewRightItems().size(), 2u);
    EXPECT_EQ(bar->inputViewRightItems()[0]->button(), bar->moreButton()) << "stored last given first";
    EXPECT_EQ(bar->previousTextViewContentHeight(), 36);
  }
  // A bar made too low is raised to its row.
  auto low = EaseChatToolbar::create(CGRectMake(0, 100, 375, 30), 1);
  EXPECT_EQ(low->frame(), CGRectMake(0, 100, 375, 46));
  EXPECT_EQ(low->inputTextView()->frame(), CGRectMake(39, 5, 265, 36));
  EXPECT_EQ(EaseChatToolbar::defaultHeight(), 46);
}

TEST_F(ToolbarTest, TheBarGrowsUpwardsWithItsTextUpToTheHighestAndShrinksBack) {
  show();
  driver.type(bar->inputTextView(), "第一行");
  const CGFloat keyboard = UIScreen::mainScreen().keyboardHeight();
  ASSERT_EQ(listener->heights, std::vector<CGFloat>({46 + keyboard}));
  const CGFloat fixedBottom = bottom();

  // Line after line: the bar grows with the text, its bottom edge stays.
  std::string text = "第一行";
  CGFloat last = bar->frame().size.height;
  for (int line = 2; line <= 4; ++line) {
    const std::string more = "，继续写下去直到这一行放不下为止，再多写几个字";
    driver.type(bar->inputTextView(), more);
    EXPECT_GT(bar->frame().size.height, last) << line;
    last = bar->frame().size.height;
    EXPECT_EQ(bottom(), fixedBottom);
    EXPECT_EQ(bar->toolbarView()->frame().size.height, bar->previousTextViewContentHeight() + 10);
    EXPECT_EQ(bar->inputTextView()->frame().size.height, bar->previousTextViewContentHeight());
  }
  const std::size_t reports = listener->heights.size();
  EXPECT_EQ(listener->heights.back(), bar->frame().size.height);

  // Far more text stays at 150 and scrolls; nothing is told while the height stays.
  for (int i = 0; i < 6; ++i) driver.type(bar->inputTextView(), "很长很长的一段话，一行又一行地写下去，");
  EXPECT_EQ(bar->previousTextViewContentHeight(), 150);
  EXPECT_EQ(bar->frame().size.height, 160 + keyboard);
  EXPECT_EQ(bottom(), fixedBottom);
  EXPECT_GT(bar->inputTextView()->contentSize().height, 150);
  const std::size_t atTop = listener->heights.size();
  driver.type(bar->inputTextView(), "再来");
  EXPECT_EQ(listener->heights.size(), atTop);
  EXPECT_GT(atTop, reports);

  driver.clear(bar->inputTextView());
  EXPECT_EQ(bar->previousTextViewContentHeight(), 36);
  EXPECT_EQ(bar->frame().size.height, 46 + keyboard);
  EXPECT_EQ(bottom(), fixedBottom);
}

TEST_F(ToolbarTest, TheReturnKeySendsTheTextAndShrinksTheBarWithoutALineBreak) {
  show();
  driver.type(bar->inputTextView(), "你好，今天下午三点在二号会议室开会讨论新项目的推进计划和分工安排");
  ASSERT_GT(bar->previousTextViewContentHeight(), 36);
  driver.type(bar->inputTextView(), "\n");
  EXPECT_EQ(listener->sent, std::vector<std::string>({"你好，今天下午三点在二号会议室开会讨论新项目的推进计划和分工安排"}));
  EXPECT_EQ(bar->inputTextView()->text(), "");
  EXPECT_EQ(bar->previousTextViewContentHeight(), 36);
  EXPECT_TRUE(bar->inputTextView()->isFirstResponder()) << "sending keeps typing";

  // A pasted text that is one line break is the return key; one that holds breaks goes in as it is.
  bar->inputTextView()->insertText("\n");
  EXPECT_EQ(listener->sent.size(), 2u);
  EXPECT_EQ(listener->sent.back(), "");
  bar->inputTextView()->insertText("a\nb");
  EXPECT_EQ(bar->inputTextView()->text(), "a\nb");
}

TEST_F(ToolbarTest, AtSignsAndSingleDeletionsAreOfferedToTheDelegateFirst) {
  show();
  driver.type(bar->inputTextView(), "ab@");
  EXPECT_EQ(listener->atLocations, std::vector<std::size_t>({2}));
  EXPECT_EQ(bar->inputTextView()->text(), "ab@") << "NO lets it in";
  listener->takesAt = true;
  driver.type(bar->inputTextView(), "@");
  EXPECT_EQ(bar->inputTextView()->text(), "ab@") << "YES keeps it out";

  bar->inputTextView()->deleteBackward();
  EXPECT_EQ(listener->deleteLocations, std::vector<std::size_t>({2}));
  EXPECT_EQ(bar->inputTextView()->text(), "ab");
  listener->takesDelete = true;
  bar->inputTextView()->deleteBackward();
  EXPECT_EQ(bar->inputTextView()->text(), "ab") << "the delegate took it over";
  // A selection, and a keyboard deletion of a whole emoji (two units), go without asking.
  listener->deleteLocations.clear();
  driver.type(bar->inputTextView(), "😊");
  bar->inputTextView()->deleteBackward();
  EXPECT_EQ(bar->inputTextView()->text(), "ab");
  bar->inputTextView()->setSelectedRange(NSMakeRange(0, 2));
  bar->inputTextView()->deleteBackward();
  EXPECT_EQ(bar->inputTextView()->text(), "");
  EXPECT_TRUE(listener->deleteLocations.empty());
}

TEST_F(ToolbarTest, PanelEmojiGoInAtTheCaretAndTheDeleteKeyRemovesTheLastCharacter) {
  show();
  auto& input = *bar->inputTextView();
  // Insertion at the caret; a selection is not replaced.
  input.setText("ab");
  input.setSelectedRange(NSMakeRange(1, 0));
  bar->selectedFacialView("😊", false);
  EXPECT_EQ(input.text(), "a😊b");
  input.setSelectedRange(NSMakeRange(0, 1));
  bar->selectedFacialView("🌹", false);
  EXPECT_EQ(input.text(), "🌹a😊b");

  struct Case {
    const char* text;
    std::size_t caret;
    const char* after;
  } cases[] = {
      {"a😊b", 3, "ab"},     // right after the emoji: both of its units
      {"a😊b", 4, "a😊"},    // at the end: the letter only
      {"a😊", 1, "😊"},      // between letter and emoji: the letter
      {"a😊", 0, "a😊"},     // at the start: nothing
      {"x1⃣", 3, "x"},       // a keycap is an emoji of two units
      {"a❤️", 3, "a"},       // a sign with its emoji selector
      // Deviation: the delete key takes the last character whole, as the keyboard's does. Two
      // units at a time took the letter before a sign the emoji test counts (℃, Ⅱ, ①), or left
      // half of a skin-toned emoji or of a character of two units that is no emoji.
      {"25℃好", 4, "25℃"},
      {"25℃", 3, "25"},
      {"Ⅱ期", 2, "Ⅱ"},
      {"a①", 2, "a"},
      {"中👍🏽", 5, "中"},
      {"a𠀀", 3, "a"},
  };
  for (const Case& c : cases) {
    input.setText(c.text);
    input.setSelectedRange(NSMakeRange(c.caret, 0));
    bar->selectedFacialView("", true);
    EXPECT_EQ(input.text(), c.after) << c.text << " @" << c.caret;
  }
}

TEST_F(ToolbarTest, ThePanelsSendButtonAndBigEmotions) {
  show();
  bar->sendFace();
  EXPECT_TRUE(listener->sent.empty()) << "an empty text is not sent from the panel";
  bar->inputTextView()->setText("明天见😊");
  auto emotion = EaseEmotionManager::bundleBigEmotionGroup()->emotions.front();
  bar->sendFaceWithEmotion(emotion);
  ASSERT_EQ(listener->emotions.size(), 1u);
  EXPECT_EQ(listener->emotions[0], emotion);
  EXPECT_EQ(listener->sent, std::vector<std::string>({emotion->emotionTitle}));
  EXPECT_EQ(bar->inputTextView()->text(), "明天见😊") << "the typed text stays";
  bar->sendFace();
  EXPECT_EQ(listener->sent.back(), "明天见😊");
  EXPECT_EQ(bar->inputTextView()->text(), "");
}

TEST_F(ToolbarTest, ButtonsSwitchBetweenKeyboardPanelsAndVoice) {
  show();
  const CGFloat keyboard = UIScreen::mainScreen().keyboardHeight();
  auto face = std::static_pointer_cast<EaseFaceView>(bar->faceView());
  auto more = bar->moreView();

  ASSERT_TRUE(driver.tap(bar->faceButton()));
  EXPECT_TRUE(bar->faceButton()->isSelected());
  EXPECT_EQ(bar->activityButtomView(), face);
  EXPECT_EQ(face->superview().get(), bar.get());
  EXPECT_EQ(face->frame(), CGRectMake(0, 46, bar->frame().size.width, 180));
  EXPECT_EQ(listener->heights, std::vector<CGFloat>({226}));

  // More while the emotion panel shows: one report for the swap.
  ASSERT_TRUE(driver.tap(bar->moreButton()));
  EXPECT_FALSE(bar->faceButton()->isSelected());
  EXPECT_EQ(bar->activityButtomView(), more);
  EXPECT_EQ(face->superview(), nullptr);
  EXPECT_EQ(listener->heights, std::vector<CGFloat>({226, 196}));
  // Asking for the panel already shown changes nothing.
  bar->willShowBottomView(more);
  EXPECT_EQ(listener->heights.size(), 2u);

  // The pressed button again brings the keyboard in the panel's place.
  ASSERT_TRUE(driver.tap(bar->moreButton()));
  EXPECT_TRUE(bar->inputTextView()->isFirstResponder());
  EXPECT_EQ(bar->activityButtomView(), nullptr);
  EXPECT_EQ(more->superview(), nullptr);
  EXPECT_EQ(listener->heights.back(), 46 + keyboard);

  // Voice mode discards the typed text; back to typing gives an empty text view and the keyboard.
  driver.type(bar->inputTextView(), "不发送的草稿");
  ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
  EXPECT_TRUE(bar->styleChangeButton()->isSelected());
  EXPECT_FALSE(bar->recordButton()->isHidden());
  EXPECT_TRUE(bar->inputTextView()->isHidden());
  EXPECT_EQ(bar->inputTextView()->text(), "");
  EXPECT_TRUE(listener->sent.empty());
  EXPECT_EQ(bar->frame().size.height, 46);
  // Closing keeps voice mode.
  bar->endEditing(true);
  EXPECT_FALSE(bar->recordButton()->isHidden());
  ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
  EXPECT_TRUE(bar->recordButton()->isHidden());
  EXPECT_TRUE(bar->inputTextView()->isFirstResponder());
  EXPECT_EQ(bar->frame().size.height, 46 + keyboard);

  // An emotion panel ends voice mode too; closing then empties the bottom.
  ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
  ASSERT_TRUE(driver.tap(bar->faceButton()));
  EXPECT_FALSE(bar->styleChangeButton()->isSelected());
  EXPECT_TRUE(bar->recordButton()->isHidden());
  bar->endEditing(true);
  EXPECT_FALSE(bar->faceButton()->isSelected());
  EXPECT_EQ(bar->frame().size.height, 46);
  EXPECT_EQ(bottom(), host->view()->bounds().size.height);
}

TEST_F(ToolbarTest, KeyboardChangesAreFollowedOnlyWhileTheScreenShows) {
  show();
  bar->setIsViewAppear(false);
  ASSERT_TRUE(driver.tap(bar->inputTextView()));
  EXPECT_TRUE(bar->inputTextView()->isFirstResponder());
  EXPECT_EQ(bar->frame().size.height, 46);
  EXPECT_TRUE(listener->heights.empty());
  EXPECT_EQ(listener->events, std::vector<std::string>({"willBegin", "didBegin"}));
}

TEST_F(ToolbarTest, TheRecordButtonReportsEveryWayAHoldEnds) {
  show();
  ASSERT_TRUE(driver.tap(bar->styleChangeButton()));
  UIView& root = *window;
  const CGPoint middle = TouchDriver::centerInRoot(*bar->recordButton());
  const CGPoint away = CGPointMake(middle.x, middle.y - 200);

  {
    TouchDriver::Finger finger(root, middle);
    finger.hold(1.5);
    finger.up();
  }
  EXPECT_EQ(listener->events, std::vector<std::string>({"start", "finish"}));
  EXPECT_TRUE(bar->recordButton()->isEnabled());

  listener->events.clear();
  {
    TouchDriver::Finger finger(root, middle);
    finger.moveTo(away);
    finger.moveTo(middle);
    finger.moveTo(away);
    finger.up();
  }
  EXPECT_EQ(listener->events, std::vector<std::string>({"start", "outside", "inside", "outside", "cancel"}));

  // A touch the system takes away cancels, so no recording is left running or sent.
  listener->events.clear();
  {
    TouchDriver::Finger finger(root, middle);
    finger.hold(2);
    finger.cancel();
  }
  EXPECT_EQ(listener->events, std::vector<std::string>({"start", "cancel"}));
}

TEST_F(ToolbarTest, TheMorePanelIsHandedTheBarsDelegate) {
  struct MoreListener : BarListener, EaseChatBarMoreViewDelegate {
    void moreViewPhotoAction(EaseChatBarMoreView&) override { events.push_back("photo"); }
  };
  auto both = std::make_shared<MoreListener>();
  show();
  bar->setDelegate(std::static_pointer_cast<EMChatToolbarDelegate>(both));
  ASSERT_TRUE(driver.tap(bar->moreButton()));
  auto more = std::static_pointer_cast<EaseChatBarMoreView>(bar->moreView());
  EXPECT_EQ(more->frame().size.height, 150);
  EXPECT_EQ(bar->frame().size.height, 196);
  ASSERT_TRUE(driver.tap(more->photoButton()));
  EXPECT_EQ(both->events, std::vector<std::string>({"photo"}));
}

}  // namespace
