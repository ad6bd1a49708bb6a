/*
 * Drives the share dialog by taps, typing and direct calls, and checks what its opener hears and
 * how the dialog leaves the window. A test first writes a pending share into the shared managers,
 * then calls open(), since the dialog takes its content from there while it is built. A button
 * press travels through the dialog to Opener, which records the state at that moment for the
 * checks that follow. The remaining tests follow the card as the keyboard comes and goes, and save
 * pictures of the result.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/SafeArea.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/PlaceholderTextView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKeyboard.h"
#include "platform/uikit/UIScreen.h"
#include "tests/app/im/ShareDialogFixture.h"
#include "tests/support/ui/Phones.h"

namespace {

// What the opener saw when it heard the tap.
class Opener : public SRAlertViewDelegate {
 public:
  // The defaults cannot pass for a real tap: the buttons carry tags 0 and 1, so -1 means nothing
  // was reported.
  struct Heard {
    long tag = -1;
    bool selectIm = false;
    std::string message;
    bool editing = false;
    bool onWindow = false;
  };
  std::vector<Heard> heard;

  // Everything is copied during the call, because by the time the test checks it the dialog may be
  // gone and the shared flag may have changed. A dialog without a message field gives an empty
  // message and counts as not editing.
  void alertViewDidClickBtn(long tag, SRAlertView& view) override {
    heard.push_back(
        {tag, VTContactManager::sharedInstance().selectIm(), view.textView() ? view.textView()->text() : "",
         view.textView() && view.textView()->isFirstResponder(), static_cast<bool>(view.window())});
  }
};

class ShareDialogActionTest : public ShareDialogTest {
 protected:
  // The dialog is handed only a weak reference, so the test has to keep the opener alive.
  std::shared_ptr<Opener> opener = std::make_shared<Opener>();
};

TEST_F(ShareDialogActionTest, ButtonsTellTheOpenerWithTheTypedMessageThenTheDialogGoes) {
  struct Case {
    const char* button;
    long tag;
    // Cancel leaves the contact pick as it was; send clears it.
    bool selectImAfter;
  } cases[] = {
      {"取消", 0, true},
      {"发送", 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    opener->heard.clear();
    shareLink(1, linkTopic());
    // Raised again in each round, so a false value after send can only come from the button.
    VTContactManager::sharedInstance().setSelectIm(true);
    // Held weakly on purpose: a strong local pointer would keep the dialog alive and the expired()
    // check at the end of the round would fail.
    std::weak_ptr<SRAlertView> weak = open("", "", 0, opener);
    ASSERT_TRUE(driver.type(weak.lock()->textView(), "今晚 开会"));
    ASSERT_TRUE(UIKeyboard::sharedKeyboard().isVisible());

    ASSERT_TRUE(driver.tapText(c.button));
    ASSERT_EQ(opener->heard.size(), 1u);
    const Opener::Heard& heard = opener->heard[0];
    EXPECT_EQ(heard.tag, c.tag);
    // Cleared before the opener runs, so the directory it closes no longer picks for IM.
    EXPECT_EQ(heard.selectIm, c.selectImAfter);
    EXPECT_EQ(heard.message, "今晚 开会");
    // Together these two fix the order: the field gives up focus before the opener is told, and
    // the dialog leaves the window only afterwards.
    EXPECT_FALSE(heard.editing);
    EXPECT_TRUE(heard.onWindow);
    EXPECT_EQ(VTContactManager::sharedInstance().selectIm(), c.selectImAfter);
    EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
    // The tap settled the loop: the cover faded and the dialog left the window, owned by nobody.
    EXPECT_FALSE(dialogOnWindow());
    EXPECT_TRUE(weak.expired());
  }
}

TEST_F(ShareDialogActionTest, CardGoesAtOnceAndTheDialogOnceTheLoopHasRun) {
  shareLink(1, linkTopic());
  auto dialog = open("", "", 0, opener);
  // Called directly, not through the driver, because a driven tap settles the loop and would hide
  // the state in between: card gone, cover transparent, dialog still on the window.
  dialog->btnAction(*dialog->leftBtn());
  EXPECT_FALSE(dialog->alertView()->superview());
  EXPECT_EQ(dialog->coverView()->alpha(), 0);
  EXPECT_EQ(dialog->superview(), window);
  sandbox.runUntilIdle();
  EXPECT_FALSE(dialog->superview());
}

TEST_F(ShareDialogActionTest, WithoutAnOpenerSendStillClearsThePickAndCloses) {
  shareLink(1, linkTopic());
  VTContactManager::sharedInstance().setSelectIm(true);
  auto gone = std::make_shared<Opener>();
  std::weak_ptr<SRAlertView> weak = open("", "", 0, gone);
  // Drops the last strong reference after the dialog is open, so the weak delegate is already dead
  // when the button is tapped.
  gone.reset();
  ASSERT_TRUE(driver.tapText("发送"));
  EXPECT_FALSE(VTContactManager::sharedInstance().selectIm());
  EXPECT_TRUE(weak.expired());
}

TEST_F(ShareDialogActionTest, TapOnTheCoverOnlyPutsTheKeyboardAway) {
  shareLink(1, linkTopic());
  auto dialog = open("", "", 0, opener);
  ASSERT_TRUE(driver.type(dialog->textView(), "好"));
  // 227.5 is the resting top, (667 - 212) / 2. The card must have moved away from it, or the check
  // that it returns would prove nothing.
  ASSERT_NE(dialog->alertView()->frame().origin.y, 227.5);

  // The card starts at x = 20, so this point lies on the cover beside it.
  ASSERT_TRUE(driver.tapAt({10, 10}));
  EXPECT_FALSE(UIKeyboard::sharedKeyboard().isVisible());
  EXPECT_FALSE(dialog->textView()->isFirstResponder());
  EXPECT_EQ(dialog->textView()->text(), "好");
  EXPECT_EQ(dialogOnWindow(), dialog);
  EXPECT_EQ(dialog->alertView()->frame(), CGRectMake(20, 227.5, 335, 212));
  EXPECT_TRUE(opener->heard.empty());

  // A tap on the card itself is not a tap on the cover.
  ASSERT_TRUE(driver.type(dialog->textView(), "的"));
  // A null target converts to window coordinates, which is what the driver taps in. The point
  // falls on the receiver's label, which starts at (72, 15) in the card.
  driver.tapAt(dialog->alertView()->convertPointToView({150, 20}, nullptr));
  EXPECT_TRUE(dialog->textView()->isFirstResponder());
}

// B is the top of the left button on the screen and K the top of the keyboard. The figures below
// measure against K + 30: 389.5 - (451 + 30) = -91.5, cut toward zero to -91, which puts the
// card's top at 91. Rounding down instead would give 92.
TEST_F(ShareDialogActionTest, KeyboardMovesTheCardByTheTruncatedDistanceAndBack) {
  auto picture = UIImage::imageWithColor(UIColor::blueColor(), {100, 50});
  struct Case {
    const char* what;
    UIScreenModel screen;
    bool withPicture;
    std::optional<std::string> left;
    CGFloat cardY;  // -d
  } cases[] = {
      // B = (667 - 212) / 2 + 162 = 389.5, K = 451: d = trunc(-91.5) = -91.
      {"link card", UIScreenModel::Phone375x667, false, "", 91},
      // Without a left button its y counts as 0: d = trunc(227.5 - 481) = -253.
      {"no left button", UIScreenModel::Phone375x667, false, std::nullopt, 253},
      // B = (568 - 385) / 2 + 335 = 426.5, K = 352: d = trunc(44.5) = 44 would lift the card's top 44
      // points off the screen; it stops under the 20-point status area instead.
      {"tall card, small screen", UIScreenModel::Phone320x568, true, "", 20},
      // B = (812 - 212) / 2 + 162 = 462, K = 521: d = -89.
      {"tall screen", UIScreenModel::Phone375x812, false, "", 89},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UIScreen::mainScreen().setModel(c.screen);
    // A new window is needed for the new screen size, and it must be stored in the fixture's
    // member, because open() looks for the dialog there.
    window = driver.showInWindow(UIViewController::create());
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    shareLink(0, linkTopic(), c.withPicture ? picture : nullptr);
    auto dialog = open(c.left, "");
    const CGFloat height = dialog->alertView_ht();
    // Taken before the field gets focus, so it is the place the card has to return to.
    const CGRect resting = dialog->alertView()->frame();

    ASSERT_TRUE(dialog->textView()->becomeFirstResponder());
    EXPECT_EQ(dialog->alertView()->frame(), CGRectMake(20, c.cardY, screen.width - 40, height));
    ASSERT_TRUE(dialog->textView()->resignFirstResponder());
    EXPECT_EQ(dialog->alertView()->frame(), resting);
    EXPECT_EQ(dialog->alertView()->center(), dialog->center());
    dialog->removeFromSuperview();
  }
}

TEST_F(ShareDialogActionTest, MessageFieldShowsItsHintUntilSomethingIsTyped) {
  shareLink(1, linkTopic());
  auto dialog = open();
  auto field = dialog->textView();
  // Counts the hint's pixels in a rendering at scale 1, where one pixel is one point, so the
  // margin of 3 clears the 1-point border.
  auto inked = [&field] {
    auto picture = field->snapshotImage(1);
    int count = 0;
    // Inside the border, which is grey too.
    for (int y = 3; y < picture->pixelHeight() - 3; ++y) {
      for (int x = 3; x < picture->pixelWidth() - 3; ++x) {
        const UIColor c = picture->colorAtPixel(x, y);
        if (c.red() < 0.9 && c.red() > 0.5 && c.alpha() > 0.9) ++count;  // the hint's grey
      }
    }
    return count;
  };
  EXPECT_TRUE(field->isShowingPlaceholder());
  // A lower bound, since the exact number depends on how the glyphs are drawn.
  EXPECT_GT(inked(), 20);
  ASSERT_TRUE(driver.type(field, "ok"));
  EXPECT_FALSE(field->isShowingPlaceholder());
  ASSERT_TRUE(driver.clear(field));
  EXPECT_TRUE(field->isShowingPlaceholder());
  // The counter-check: with no hint text and no focus the count falls to zero, so the grey counted
  // before came from the hint.
  field->setPlaceholder("");
  field->resignFirstResponder();
  EXPECT_EQ(inked(), 0);
}

// A screenshot shared into a chat, the message being typed, on each phone: the card's receiver,
// picture and field stay on the screen and out of the status area.
TEST_F(ShareDialogActionTest, WhileTypingTheScreenshotCardStaysOnEveryPhone) {
  for (const TestPhone& phone : kTestPhones) {
    SCOPED_TRACE(phone.name);
    UIScreen::mainScreen().setModel(phone.model);
    window = driver.showInWindow(UIViewController::create());
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    // A picture with the screen's own proportions, as a screenshot has.
    sharePicture(UIImage::imageWithColor(UIColor::colorWithRed(0.3, 0.5, 0.8, 1), {screen.width, screen.height}));
    auto dialog = open("取消", "发送", 0, opener);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(driver.type(dialog->textView(), "请看"));
    driver.settle();
    const CGRect card = dialog->alertView()->convertRectToView(dialog->alertView()->bounds(), nullptr);
    const CGRect field = dialog->textView()->convertRectToView(dialog->textView()->bounds(), nullptr);
    EXPECT_GE(card.origin.y, SafeArea::statusStrip());
    // y grows downwards, so the field's bottom edge may touch the keyboard's top but not pass it.
    EXPECT_LE(CGRectGetMaxY(field), UIKeyboard::sharedKeyboard().frame().origin.y);
    // The keyboard covers what lies under it; the check looks at the rest.
    LayoutCheckOptions options;
    options.ignore.push_back(dialog->leftBtn().get());
    options.ignore.push_back(dialog->rightBtn().get());
    EXPECT_TRUE(driver.saveScreenPNG(std::string("im/share_dialog_typing-") + phone.name + ".png", options));
    dialog->textView()->resignFirstResponder();
    dialog->removeFromSuperview();
  }
}

TEST_F(ShareDialogActionTest, RendersForAPersonToLookAt) {
  // Kind 0 with a picture shows link text, preview and message field together.
  shareLink(0, linkTopic("项目周报", "本周完成了三个楼盘的签约与回款跟进"),
            UIImage::imageWithColor(UIColor::colorWithRed(0.95, 0.6, 0.2, 1), {160, 90}));
  auto dialog = open("取消", "发送", 0, opener);
  EXPECT_TRUE(driver.saveScreenPNG("im/share_dialog.png"));
}

}  // namespace
