/*
 * Tests the update dialog over a full window: how its card, version, notes and buttons are placed,
 * and what a tap on either button leads to. Each test calls show(), which builds a window, puts
 * the dialog in it with the shell as its delegate and lets the driver settle; the test then reads
 * frames from the dialog's own labels and buttons. Expected numbers are in points and follow from
 * the screen's width, taken as 375 unless a test sets another model. A test that shows two dialogs
 * has the first one's view out of the window before the second appears.
 */
#include "app/settings/UpdateViewController.h"

#include "app/settings/UpdateVCDelegate.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/app/settings/AccountSecurityFixture.h"
#include "tests/support/foundation/TestOutput.h"

namespace {

class UpdateDialog : public AccountSecurityTest {
 protected:
  void TearDown() override {
    // The screen model is shared by the whole process. The tests that never set a model compute
    // with a width of 375, so that phone has to be back before they run.
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    AccountSecurityTest::TearDown();
  }
  // The dialog as the shell shows it: over the whole window, the shell its delegate.
  std::shared_ptr<UpdateViewController> show(const std::string& notes, const std::string& version, bool forced) {
    // Kept in the fixture so that the window outlives show(); the tests tap and measure after it
    // has returned.
    window = showMainWindow(UIViewController::create());
    auto dialog = UpdateViewController::initWithNotes(notes, version, forced);
    // Takes the size of the model in force at this moment, so a test has to set its screen model
    // before it calls show().
    dialog->view()->setFrame(UIScreen::mainScreen().bounds());
    // The dialog gets a weak reference, which does not keep the shell alive; the fixture's own
    // pointer does.
    dialog->setDelegate_updatevc(std::weak_ptr<UpdateVCDelegate>(appDelegate));
    dialog->view()->setTag(AppDelegate::kUpdateViewTag);
    appDelegate->setUpdateVC(dialog);
    window->addSubview(dialog->view());
    driver.settle();
    return dialog;
  }
  // Like frame(), this is in the superview's coordinates, so it compares only with values measured
  // inside the same parent.
  static CGFloat right(const std::shared_ptr<UIView>& view) { return view->frame().origin.x + view->frame().size.width; }
  static CGFloat bottom(const std::shared_ptr<UIView>& view) {
    return view->frame().origin.y + view->frame().size.height;
  }

  std::shared_ptr<UIWindow> window;
};

// The card leaves 35 points on each side. On a 320-point screen it is 250 wide, so the version
// starts at x = 250 - 150 = 100 and the notes are 250 - 30 = 220 wide.
TEST_F(UpdateDialog, TheCardFollowsTheScreenWidth) {
  const struct {
    UIScreenModel model;
    CGPoint versionAt;  // as offsets from the card's width W: (W - x, y)
    CGFloat notesTop;
    const char* background;
    // The top inset of the stretchable background: that much of the picture's top keeps its height
    // when the picture is stretched to the card.
    CGFloat topCap;
  } cases[] = {
      {UIScreenModel::Phone320x568, {150, 90}, 160, "updateTip", 150},
      {UIScreenModel::Phone375x667, {175, 111}, 180, "updateTip_6", 170},
      {UIScreenModel::Phone375x812, {175, 111}, 180, "updateTip_6", 170},
      {UIScreenModel::Phone414x736, {195, 127}, 200, "updateTip_6p", 180},
  };
  for (const auto& c : cases) {
    UIScreen::mainScreen().setModel(c.model);
    const CGRect screen = UIScreen::mainScreen().bounds();
    SCOPED_TRACE(screen.size.width);
    auto dialog = show("修复了若干问题", "3.2.0", false);
    const CGFloat width = screen.size.width - 70;
    EXPECT_EQ(dialog->lblVersion()->text(), "V 3.2.0");
    EXPECT_EQ(dialog->lblVersion()->frame(), CGRectMake(width - c.versionAt.x, c.versionAt.y, 50, 21));
    EXPECT_EQ(dialog->lblTips()->frame().origin, CGPointMake(15, c.notesTop));
    EXPECT_EQ(dialog->lblTips()->frame().size.width, width - 30);
    const CGRect card = dialog->vContent()->frame();
    EXPECT_EQ(card.origin.x, 35);
    EXPECT_EQ(card.size.width, width);
    // The height is not fixed. It ends 15 points below the update button, whose own place depends
    // on how tall the notes are.
    EXPECT_EQ(card.size.height, bottom(dialog->btnOk()) + 15);
    EXPECT_DOUBLE_EQ(card.origin.y, (screen.size.height - card.size.height) / 2);
    ASSERT_TRUE(dialog->imgvBg()->image());
    EXPECT_EQ(dialog->imgvBg()->image()->capInsets().top, c.topCap);
    EXPECT_EQ(dialog->imgvBg()->image()->capInsets().left, 125);
    EXPECT_EQ(dialog->imgvBg()->frame(), CGRectMake(0, 0, card.size.width, card.size.height));
    // The version sits on the card's blue header, which reaches well below it whatever the card's height.
    const std::string name =
        "settings/update-dialog-" + std::to_string(static_cast<int>(screen.size.width)) + ".png";
    ASSERT_TRUE(driver.saveScreenPNG(name));
    // The saved screen is read back from disk, so the colour check below sees what was really
    // drawn and not just the frames.
    const auto shot = UIImage::imageWithContentsOfFile(testOutputPath(name));
    ASSERT_TRUE(shot);
    const CGFloat scale = UIScreen::mainScreen().scale();
    // A null target view means window coordinates. The window fills the screen, so these times the
    // scale are pixels of the saved picture: at scale 2, x = 165 is column 330.
    const CGRect version = dialog->lblVersion()->convertRectToView(dialog->lblVersion()->bounds(), nullptr);
    // Sampled 8 points under the label, clear of its text, where only the background should be.
    const UIColor below = shot->colorAtPixel(static_cast<int>(version.origin.x * scale),
                                             static_cast<int>((CGRectGetMaxY(version) + 8) * scale));
    // Limits instead of an exact shade: a white pixel also has full blue, but its red of 1.0 fails
    // the second check.
    EXPECT_GT(below.blue(), 0.9);
    EXPECT_LT(below.red(), 0.4);
    dialog->view()->removeFromSuperview();
  }
}

// Three gaps of 15 leave 305 - 45 = 260 points, 130 for each button. A forced update hides the
// cancel button and the other takes 305 - 30 = 275.
TEST_F(UpdateDialog, ButtonsShareTheWidthUnlessTheUpdateIsForced) {
  auto dialog = show("修复了若干问题", "3.2.0", false);
  const CGFloat width = 375 - 70;
  const CGFloat half = (width - 45) / 2;
  // Used for the forced dialog as well: its notes are the same, so they end at the same height.
  const CGFloat top = bottom(dialog->lblTips()) + 25;
  EXPECT_FALSE(dialog->btnCancel()->isHidden());
  EXPECT_EQ(dialog->btnCancel()->frame(), CGRectMake(15, top, half, 33));
  EXPECT_EQ(dialog->btnOk()->frame(), CGRectMake(15 + half + 15, top, half, 33));
  EXPECT_EQ(right(dialog->btnOk()), width - 15);
  dialog->view()->removeFromSuperview();

  dialog = show("修复了若干问题", "3.2.0", true);
  EXPECT_TRUE(dialog->btnCancel()->isHidden());
  EXPECT_EQ(dialog->btnOk()->frame(), CGRectMake(15, top, width - 30, 33));
}

TEST_F(UpdateDialog, LongNotesStopAtNineLinesAndEmptyNotesTakeNoRoom) {
  std::string notes;
  for (int line = 1; line <= 20; ++line) notes += "第" + std::to_string(line) + "条更新说明\n";
  auto dialog = show(notes, "", false);
  // Computed from the bold 15-point font, so the expected height follows the font's metrics; the
  // label has to use that same font.
  const CGFloat nine = 9 * UIFont::boldSystemFontOfSize(15).lineHeight();
  EXPECT_DOUBLE_EQ(dialog->lblTips()->frame().size.height, nine);
  EXPECT_DOUBLE_EQ(dialog->btnOk()->frame().origin.y, 180 + nine + 25);
  EXPECT_EQ(dialog->lblVersion()->text(), "V ");
  dialog->view()->removeFromSuperview();

  dialog = show("", "3.2.0", false);
  // Empty notes have no height, but the 25-point gap after them stays, which puts the buttons at
  // 180 + 25 = 205.
  EXPECT_EQ(dialog->lblTips()->frame().size.height, 0);
  EXPECT_EQ(dialog->btnOk()->frame().origin.y, 180 + 25);
}

TEST_F(UpdateDialog, UpdateOpensTheDownloadAndCancelOnlyCloses) {
  appDelegate->setIsNewVersion(true);
  appDelegate->setDownload_url("https://example.com/download/app");
  auto dialog = show("修复了若干问题", "3.2.0", false);
  ASSERT_TRUE(driver.tap(dialog->btnCancel()));
  EXPECT_FALSE(dialog->view()->superview());
  EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
  EXPECT_TRUE(appDelegate->isNewVersion());

  dialog = show("修复了若干问题", "3.2.0", true);
  ASSERT_TRUE(driver.tap(dialog->btnOk()));
  // The whole list is compared, so exactly one address was opened across both dialogs.
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs(),
            std::vector<std::string>{"https://example.com/download/app"});
  EXPECT_FALSE(dialog->view()->superview());  // a forced dialog closes too
}

// Shows that closing is the delegate's work: with an empty weak pointer the taps still land, yet
// the dialog stays in its window and no address is opened.
TEST_F(UpdateDialog, WithoutADelegateTheButtonsDoNothing) {
  auto dialog = show("修复了若干问题", "3.2.0", false);
  dialog->setDelegate_updatevc({});
  ASSERT_TRUE(driver.tap(dialog->btnOk()));
  ASSERT_TRUE(driver.tap(dialog->btnCancel()));
  EXPECT_TRUE(dialog->view()->superview());
  EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
}

}  // namespace
