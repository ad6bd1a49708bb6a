/*
 * Draws on the doodle screen with simulated finger strokes and judges the result by its colour at
 * chosen points, read either from the live canvas or from the picture handed to the opener. The
 * test picture is one flat grey, so what differs from it was drawn, and what matches it is
 * untouched or undone. Finishing and leaving are checked through the opener's list after the queue
 * has run dry, because the answer comes once the screen has gone.
 */
#include "app/core/UIColor_HexRGB.h"
#include "app/scan/DrawToolbar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "tests/app/scan/DrawScreenFixture.h"

namespace {

UIColor hex(const char* text) { return UIColor_HexRGB::colorFromHexRGB(Value(text)); }

// 175 by 100 fits the room as it is: the canvas stands at x 100, y 86.
constexpr double kWidth = 175;
constexpr double kHeight = 100;

TEST_F(DrawScreenTest, AStrokeAppearsInThePenColourWhereTheFingerWent) {
  struct Case {
    const char* name;
    const char* color;
  };
  // Case i is the pen of tag i; red is chosen at the start, so its case taps nothing.
  const Case cases[] = {
      {"red", DrawViewController::kRedPenColor},
      {"green", DrawViewController::kGreenPenColor},
      {"blue", DrawViewController::kBluePenColor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder lives through all three cases; a leftover entry would break the comparison of
    // the calls and make front() the previous pen's picture.
    opener->calls.clear();
    opener->pictures.clear();
    auto screen = open(picture(kWidth, kHeight));
    ASSERT_TRUE(screen);
    const std::shared_ptr<UIButton> pens[] = {screen->redPenButton(), screen->greenPenButton(),
                                              screen->bluePenButton()};
    const long chosen = &c - cases;
    if (chosen != DrawViewController::RedPen) {
      ASSERT_TRUE(driver.tap(pens[chosen]));
    }
    for (long i = 0; i < 3; ++i) EXPECT_EQ(pens[i]->isSelected(), i == chosen) << i;

    stroke(onCanvas(*screen, 20, 50), onCanvas(*screen, 150, 50));
    ASSERT_TRUE(driver.tapText(DrawViewController::kDefaultRightTitle));
    sandbox.runUntilIdle();

    ASSERT_EQ(opener->calls, std::vector<std::string>{"draw_done picture"});
    const auto& result = opener->pictures.front();
    EXPECT_EQ(result->size(), (CGSize{kWidth, kHeight}));
    // The stroke runs from x 20 to 150; the samples keep 10 points inside its ends, clear of how
    // the tips are drawn.
    for (double x : {30.0, 85.0, 140.0}) {
      EXPECT_TRUE(near(colorAt(result, x, 50), hex(c.color)))
          << x << " " << colorAt(result, x, 50).description();
    }
    // The pen is 2 points wide: 2 points off the line is picture again, as is everything beyond the ends.
    for (auto [x, y] : {std::pair{85.0, 47.5}, {85.0, 52.5}, {10.0, 50.0}, {160.0, 50.0}, {85.0, 10.0}}) {
      // Centred on y 50, the line covers 49 to 51, so samples at 47.5 and 52.5 also leave room for
      // a softened edge.
      EXPECT_TRUE(near(colorAt(result, x, y), kPictureColor)) << x << "," << y;
    }
  }
}

TEST_F(DrawScreenTest, PensSwitchColourAndKeepTheWidthAnUnknownTagChangesNothing) {
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  // Another width is set first, so that reading kLineWidth afterwards proves the pen button set it
  // again.
  screen->drawView()->setLineWidth(9);
  ASSERT_TRUE(driver.tap(screen->bluePenButton()));
  EXPECT_EQ(screen->drawView()->lineColor(), hex(DrawViewController::kBluePenColor));
  EXPECT_EQ(screen->drawView()->lineWidth(), DrawViewController::kLineWidth);

  auto stray = UIButton::create();
  // No pen has this tag. The call still takes the selection off all three buttons, while the
  // canvas goes on drawing in blue.
  stray->setTag(7);
  screen->selectColor(*stray);
  EXPECT_EQ(screen->drawView()->lineColor(), hex(DrawViewController::kBluePenColor))
      << "the colour as it was";
  for (const auto& pen : {screen->redPenButton(), screen->greenPenButton(), screen->bluePenButton()}) {
    EXPECT_FALSE(pen->isSelected());
  }
}

TEST_F(DrawScreenTest, UndoTakesBackTheLatestStrokeAndTheItemFollowsWhatIsLeft) {
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  auto item = screen->undoItem();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->title(), "");
  EXPECT_FALSE(item->isEnabled());

  stroke(onCanvas(*screen, 20, 30), onCanvas(*screen, 150, 30));
  EXPECT_EQ(item->title(), DrawViewController::kUndoTitle);
  EXPECT_TRUE(item->isEnabled());
  // A second colour on a second line tells which of the two strokes an undo removed.
  ASSERT_TRUE(driver.tap(screen->bluePenButton()));
  stroke(onCanvas(*screen, 20, 70), onCanvas(*screen, 150, 70));

  ASSERT_TRUE(driver.tap(screen->toolbar()->viewForItem(item)));
  auto canvas = screen->drawView()->image();
  EXPECT_TRUE(near(colorAt(canvas, 85, 30), hex(DrawViewController::kRedPenColor))) << "the first stays";
  EXPECT_TRUE(near(colorAt(canvas, 85, 70), kPictureColor)) << "the latest goes";
  EXPECT_EQ(item->title(), DrawViewController::kUndoTitle);

  ASSERT_TRUE(driver.tap(screen->toolbar()->viewForItem(item)));
  EXPECT_TRUE(near(colorAt(screen->drawView()->image(), 85, 30), kPictureColor));
  EXPECT_EQ(item->title(), "");
  EXPECT_FALSE(item->isEnabled());
  // Passes whether the disabled item refuses the tap or takes it without effect; it fails when the
  // tap is taken and a stroke is still there to undo.
  EXPECT_FALSE(driver.tap(screen->toolbar()->viewForItem(item)) && screen->drawView()->canUndo());
}

TEST_F(DrawScreenTest, BackUndoesWithoutRefreshingTheUndoItem) {
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  stroke(onCanvas(*screen, 20, 30), onCanvas(*screen, 150, 30));
  // Called directly and not through the item: the stroke goes but the title stays, so after back()
  // the item is no sign that strokes remain.
  screen->back();
  EXPECT_FALSE(screen->drawView()->canUndo());
  EXPECT_TRUE(near(colorAt(screen->drawView()->image(), 85, 30), kPictureColor));
  EXPECT_EQ(screen->undoItem()->title(), DrawViewController::kUndoTitle);
  EXPECT_TRUE(opener->calls.empty()) << "the screen stays";
}

TEST_F(DrawScreenTest, ClearRemovesEveryStrokeAndKeepsThePicture) {
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  stroke(onCanvas(*screen, 20, 30), onCanvas(*screen, 150, 30));
  ASSERT_TRUE(driver.tap(screen->greenPenButton()));
  stroke(onCanvas(*screen, 20, 70), onCanvas(*screen, 150, 70));

  ASSERT_TRUE(driver.tap(screen->clearButton()));
  EXPECT_FALSE(screen->drawView()->canUndo());
  // The same object as before: clearing drops the strokes and leaves the shrunken picture in place
  // as the background.
  EXPECT_EQ(screen->drawView()->backgroundImage(), screen->imgCompress());
  auto canvas = screen->drawView()->image();
  for (double y : {30.0, 70.0}) EXPECT_TRUE(near(colorAt(canvas, 85, y), kPictureColor)) << y;

  // The pen chosen before stays, and drawing goes on.
  stroke(onCanvas(*screen, 20, 50), onCanvas(*screen, 150, 50));
  EXPECT_TRUE(near(colorAt(screen->drawView()->image(), 85, 50), hex(DrawViewController::kGreenPenColor)));
  EXPECT_EQ(screen->undoItem()->title(), DrawViewController::kUndoTitle);
}

TEST_F(DrawScreenTest, FinishingUntouchedGivesTheScaledPictureLeavingGivesNothing) {
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  ASSERT_TRUE(driver.tapText(DrawViewController::kDefaultRightTitle));
  sandbox.runUntilIdle();
  ASSERT_EQ(opener->calls, std::vector<std::string>{"draw_done picture"});
  // The recorder noted inside draw_done whether it was still presenting, so this checks the order:
  // first the dismissal, then the answer.
  EXPECT_FALSE(opener->presentingAtDrawDone) << "told once the screen has gone";
  const auto& result = opener->pictures.front();
  const auto& scaled = screen->imgCompress();
  ASSERT_EQ(result->pixelWidth(), scaled->pixelWidth());
  ASSERT_EQ(result->pixelHeight(), scaled->pixelHeight());
  // Steps of 17 and 13 pixels lay a coarse grid over the picture. The colours must be equal and
  // not just near, since nothing was drawn.
  for (int y = 0; y < result->pixelHeight(); y += 17) {
    for (int x = 0; x < result->pixelWidth(); x += 13) {
      ASSERT_EQ(result->colorAtPixel(x, y), scaled->colorAtPixel(x, y)) << x << "," << y;
    }
  }

  opener->calls.clear();
  screen = open(picture(kWidth, kHeight));
  stroke(onCanvas(*screen, 20, 50), onCanvas(*screen, 150, 50));
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  sandbox.runUntilIdle();
  EXPECT_EQ(opener->calls, std::vector<std::string>{"draw_done nothing"});
  EXPECT_FALSE(opener->presentedViewController());
}

TEST_F(DrawScreenTest, TheOpenerHearsOnceHoweverOftenTheButtonsArePressed) {
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  // All three calls come before the queue is run; the first answer stands, and the later presses
  // add neither a second picture nor an empty one.
  screen->send_click();
  screen->send_click();
  screen->backVC();
  sandbox.runUntilIdle();
  EXPECT_EQ(opener->calls, std::vector<std::string>{"draw_done picture"});
}

TEST_F(DrawScreenTest, ADelegateLackingAnOperationIsNotCalled) {
  // The recorder still has both methods and would write a call down, so an empty list shows that
  // respondsToDrawOperation was heeded.
  opener->answers.clear();
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  stroke(onCanvas(*screen, 20, 50), onCanvas(*screen, 150, 50));
  ASSERT_TRUE(driver.tapText(DrawViewController::kDefaultRightTitle));
  sandbox.runUntilIdle();
  EXPECT_TRUE(opener->calls.empty());
  EXPECT_FALSE(opener->presentedViewController()) << "the screen still goes";

  // An opener that has gone away hears nothing either.
  screen = open(picture(kWidth, kHeight));
  // open() sets the delegate, so the empty weak pointer, which locks to null like that of a
  // destroyed opener, has to go in afterwards.
  screen->setDelegate_draw(std::weak_ptr<DrawViewDelegate>());
  ASSERT_TRUE(driver.tap(screen->backBtn()));
  sandbox.runUntilIdle();
  EXPECT_FALSE(opener->presentedViewController());
}

TEST_F(DrawScreenTest, CancelOnlyAnnouncesItself) {
  auto screen = open(picture(kWidth, kHeight));
  ASSERT_TRUE(screen);
  stroke(onCanvas(*screen, 20, 50), onCanvas(*screen, 150, 50));
  int posted = 0;
  // Just an address to register under. The block refers to the local count, so it has to leave the
  // shared centre before the test returns.
  auto observer = std::make_shared<int>();
  NSNotificationCenter::defaultCenter().addObserver(observer.get(),
                                                    DrawViewController::kCancelPaintNotification,
                                                    [&posted](const NSNotification&) { ++posted; });
  screen->cancel();
  NSNotificationCenter::defaultCenter().removeObserver(observer.get());
  // The block has run by the time cancel() returns, so the count can be read at once; the stroke
  // stays and the opener hears nothing.
  EXPECT_EQ(posted, 1);
  EXPECT_TRUE(screen->drawView()->canUndo());
  EXPECT_TRUE(opener->calls.empty());
}

}  // namespace
