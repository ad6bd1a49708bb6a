/*
 * Opens the doodle screen over a recording opener and checks what it lays out and what it reports.
 * Picture, title and address go in before presentation; frames and bar items are then read from
 * the screen, and the reports from the opener's list. Tests that catch a download still under way
 * create the screen themselves, because the fixture's open() settles the driver before it returns.
 * In the loops each screen is closed before the next is presented.
 */
#include <algorithm>

#include "app/core/UIColor_HexRGB.h"
#include "app/scan/UINavigationController_Orientation.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UINavigationItem.h"
#include "tests/app/scan/DrawScreenFixture.h"

namespace {

std::shared_ptr<UIBarButtonItem> rightItem(DrawViewController& screen) {
  return screen.navigationItem().rightBarButtonItem();
}
// The text item is a button of its own in the bar.
std::string rightTitle(DrawViewController& screen) {
  auto item = rightItem(screen);
  if (!item) return "";
  return item->customView() ? item->customView()->displayedText() : item->title();
}

TEST_F(DrawScreenTest, ThePictureIsShownAtItsOwnSizeOrShrunkToTheRoomKeepingItsProportions) {
  // The room is 375 by 488: from the canvas's top at 86 down to the undo bar (the bars of 49 and
  // 44). Measured from the navigation bar's foot at 64, a picture filling the height ran 22 points
  // under the undo bar.
  struct Case {
    CGSize picture;
    CGRect canvas;
  };
  // The ratio is the smallest of 1, 375 / width and 488 / height. For 750 by 900 that is min(0.5,
  // 0.542) = 0.5, so 375 by 450. The spare width is halved for x, as in (375 - 100) / 2 = 137.5,
  // while y stays 86: a short picture hangs from the top and is not centred in height.
  const Case cases[] = {
      {{100, 50}, {{137.5, 86}, {100, 50}}},    // smaller: its own size, centred
      {{375, 488}, {{0, 86}, {375, 488}}},      // exactly the room
      {{750, 900}, {{0, 86}, {375, 450}}},      // the width ratio 0.5 is the smaller
      {{300, 976}, {{112.5, 86}, {150, 488}}},  // the height ratio 0.5 is the smaller
      {{1500, 300}, {{0, 86}, {375, 75}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture.width << "x" << c.picture.height);
    auto screen = open(picture(c.picture.width, c.picture.height));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->drawView()->frame(), c.canvas);
    ASSERT_TRUE(screen->imgCompress());
    EXPECT_EQ(screen->imgCompress()->size(), c.canvas.size);
    // Compares pointers: the canvas draws on the very picture the screen shrank, not on a second
    // copy.
    EXPECT_EQ(screen->drawView()->backgroundImage(), screen->imgCompress());
    ASSERT_TRUE(driver.tap(screen->backBtn()));
    sandbox.runUntilIdle();
  }
}

TEST_F(DrawScreenTest, TheScreenShowsItsTitleBarsAndPensAsItOpens) {
  auto screen = open(picture(175, 100));
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->navigationItem().title(), DrawViewController::kTitle);
  EXPECT_EQ(screen->viewTool()->frame(), (CGRect{{0, kScreenHeight - 49}, {kScreenWidth, 49}}));
  EXPECT_FALSE(screen->viewTool()->isHidden());
  // A column is 375 / 4 = 93.75 points wide, so the buttons start at 0, 93.75, 187.5 and 281.25
  // and the last ends at the right edge.
  double x = 0;
  for (const auto& button :
       {screen->redPenButton(), screen->greenPenButton(), screen->bluePenButton(), screen->clearButton()}) {
    EXPECT_EQ(button->frame(), (CGRect{{x, 0}, {kScreenWidth / 4, 49}}));
    x += kScreenWidth / 4;
  }
  EXPECT_TRUE(screen->redPenButton()->isSelected());
  // The failure picture has its place from the start, centred at x 112.5 and y 258.5, and stays
  // hidden until a download fails.
  EXPECT_TRUE(screen->imgv_download_failure()->isHidden());
  EXPECT_EQ(screen->imgv_download_failure()->frame(),
            (CGRect{{(kScreenWidth - 150) / 2, (kScreenHeight - 150) / 2}, {150, 150}}));
  EXPECT_EQ(screen->view()->backgroundColor(), UIColor_HexRGB::colorFromHexRGB(Value("ebecee")));
}

TEST_F(DrawScreenTest, TheFinishingButtonReadsTheOpenersTitleOrDone) {
  // The title given, then the title shown: an empty one falls back to the default, the other is
  // shown unchanged.
  const std::pair<const char*, const char*> cases[] = {{"", "完成"}, {"保存", "保存"}};
  for (const auto& [given, shown] : cases) {
    SCOPED_TRACE(given);
    auto screen = open(picture(175, 100), kLocalId, given);
    ASSERT_TRUE(screen);
    EXPECT_EQ(rightTitle(*screen), shown);
    ASSERT_TRUE(driver.tapText(shown));
    sandbox.runUntilIdle();
    EXPECT_FALSE(opener->presentedViewController());
  }
}

TEST_F(DrawScreenTest, AnAddressIsDownloadedFirstThenDrawnOn) {
  const std::string address = "https://img.example.test/doodle/plan.png";
  // The picture goes to disk under the address and the memory is emptied after it, so the screen
  // needs no network but still has to wait for the disk.
  ImageCache::sharedImageCache().storeImage(picture(200, 120), address, true);
  ImageCache::sharedImageCache().flush();
  ImageCache::sharedImageCache().clearMemory();

  // open() would settle the driver and run past the waiting state that is checked next.
  auto screen = DrawViewController::create();
  screen->setLocalResourceId(address);
  screen->setNav_right_title("提交");
  screen->setDelegate_draw(opener);
  opener->presentViewController(UINavigationController::create(screen), true);
  // The disk hit is told on the main queue: the screen waits first.
  EXPECT_TRUE(screen->progressStarting());
  EXPECT_FALSE(rightItem(*screen));
  EXPECT_TRUE(screen->viewTool()->isHidden());
  driver.settle();
  EXPECT_FALSE(screen->progressStarting());
  ASSERT_TRUE(screen->image_result());
  EXPECT_EQ(screen->image_result()->size(), (CGSize{200, 120}));
  EXPECT_EQ(rightTitle(*screen), "提交");
  EXPECT_FALSE(screen->viewTool()->isHidden());
  EXPECT_EQ(screen->drawView()->frame(), (CGRect{{87.5, 86}, {200, 120}}));

  // The stroke runs along y 60 from x 20 to 180, so the sample at x 100 lies in its middle. The
  // picture kept its size, which makes canvas points and picture points the same.
  stroke(onCanvas(*screen, 20, 60), onCanvas(*screen, 180, 60));
  ASSERT_TRUE(driver.tapText("提交"));
  sandbox.runUntilIdle();
  ASSERT_EQ(opener->calls, std::vector<std::string>{"draw_done picture"});
  EXPECT_TRUE(
      near(colorAt(opener->pictures.front(), 100, 60), UIColor(232 / 255.0, 56 / 255.0, 40 / 255.0, 1)));
}

TEST_F(DrawScreenTest, AnAddressThatCannotBeLoadedFailsOnceAndLeavesOnlyTheWayBack) {
  // Nothing listens on port 1 of the loopback: the connection is refused.
  auto screen = open(nullptr, "http://127.0.0.1:1/doodle/missing.png");
  ASSERT_TRUE(screen);
  // Waits for the first report and then lets the queue run dry, so that a second report would show
  // up in the list.
  ASSERT_TRUE(sandbox.runUntil([&] { return !opener->calls.empty(); }));
  sandbox.runUntilIdle();
  EXPECT_EQ(opener->calls, std::vector<std::string>{"download_failure"});
  EXPECT_FALSE(screen->progressStarting());
  EXPECT_TRUE(UIDriver::isVisible(*screen->imgv_download_failure()));
  EXPECT_TRUE(screen->drawView()->isHidden());
  EXPECT_TRUE(screen->viewTool()->isHidden());
  EXPECT_FALSE(rightItem(*screen));
  EXPECT_FALSE(driver.findByText(DrawViewController::kDefaultRightTitle));

  ASSERT_TRUE(driver.tap(screen->backBtn()));
  sandbox.runUntilIdle();
  // Going back after a failure still answers with an empty picture: the opener hears both, in this
  // order.
  EXPECT_EQ(opener->calls, (std::vector<std::string>{"download_failure", "draw_done nothing"}));
}

TEST_F(DrawScreenTest, LeavingDuringTheDownloadAnswersOnlyThatTheUserLeft) {
  // The user leaves before the loader's answer reaches the main queue.
  auto screen = DrawViewController::create();
  screen->setLocalResourceId("http://127.0.0.1:1/doodle/slow.png");
  screen->setDelegate_draw(opener);
  opener->presentViewController(UINavigationController::create(screen), true);
  EXPECT_TRUE(screen->progressStarting());
  // Called directly, with nothing settled before it, so the outcome of the download is still on
  // its way.
  screen->backVC();
  sandbox.runUntilIdle();
  EXPECT_EQ(opener->calls, std::vector<std::string>{"draw_done nothing"});
}

// A screen that turns every way, for the stack to follow.
class TurningScreen final : public UIViewController {
 public:
  unsigned supportedInterfaceOrientations() const override {
    return UIInterfaceOrientationMaskAllButUpsideDown;
  }
};

TEST_F(DrawScreenTest, EveryStackTurnsAsItsTopScreenAllowsSoTheDoodleStaysPortrait) {
  namespace Orientation = UINavigationController_Orientation;
  auto screen = open(picture(175, 100));
  ASSERT_TRUE(screen);
  auto stack = screen->navigationController();
  ASSERT_TRUE(stack);
  EXPECT_EQ(screen->supportedInterfaceOrientations(), UIInterfaceOrientationMaskPortrait);
  EXPECT_TRUE(screen->shouldAutorotate());
  // UIKit asks the stack and not the screen inside it, so the stack has to pass on its top
  // screen's answer.
  EXPECT_EQ(Orientation::supportedInterfaceOrientations(*stack), UIInterfaceOrientationMaskPortrait);
  EXPECT_TRUE(Orientation::shouldAutorotate(*stack));

  auto turning = std::make_shared<TurningScreen>();
  auto other = UINavigationController::create(turning);
  EXPECT_EQ(Orientation::supportedInterfaceOrientations(*other), UIInterfaceOrientationMaskAllButUpsideDown);
  other->pushViewController(DrawViewController::create(), false);
  EXPECT_EQ(Orientation::supportedInterfaceOrientations(*other), UIInterfaceOrientationMaskPortrait);
  EXPECT_TRUE(Orientation::shouldAutorotate(*other));
  // With no top screen to ask, the stack falls back to portrait.
  EXPECT_EQ(Orientation::supportedInterfaceOrientations(*UINavigationController::create()),
            UIInterfaceOrientationMaskPortrait)
      << "an empty stack keeps a mask";
}

// At the narrow and the wide phone a full-screen shot shrinks by the smaller ratio into the room the
// bars leave, and the pen bar spans the screen in four equal columns.
TEST_F(DrawScreenTest, ThePictureAndThePenBarFitAtEveryWidth) {
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGSize S = UIScreen::mainScreen().bounds().size;
    SCOPED_TRACE(S.width);
    // SetUp built its window before the model changed, so each size gets a new one. open()
    // presents from the opener member, which is why that is replaced too.
    opener = std::make_shared<RecordingDrawOpener>();
    window = driver.showInWindow(UINavigationController::create(opener));
    auto screen = open(picture(S.width * 2, S.height * 2));
    ASSERT_TRUE(screen);
    // The height ratio is the smaller on both phones: at 320 by 568 the room is 568 - 86 - 49 - 44
    // = 389 high, and 389 / 1136 is about 0.342, giving a canvas of about 219 by 389 with some 50
    // points on either side.
    const double ratio = std::min(S.width / (S.width * 2), (S.height - 86 - 49 - 44) / (S.height * 2));
    const CGSize canvas{S.width * 2 * ratio, S.height * 2 * ratio};
    EXPECT_EQ(screen->drawView()->frame(), (CGRect{{(S.width - canvas.width) / 2, 86}, canvas}));
    EXPECT_EQ(screen->viewTool()->frame(), (CGRect{{0, S.height - 49}, {S.width, 49}}));
    EXPECT_EQ(screen->clearButton()->frame(), (CGRect{{S.width * 3 / 4, 0}, {S.width / 4, 49}}));
    EXPECT_TRUE(driver.saveScreenPNG("scan/doodle-" + std::to_string(static_cast<int>(S.width)) + ".png"));
    ASSERT_TRUE(driver.tap(screen->backBtn()));
    sandbox.runUntilIdle();
  }
}

}  // namespace
