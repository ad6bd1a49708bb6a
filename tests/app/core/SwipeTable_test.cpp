/*
 * Drives a left-swipe table with simulated touches and checks how a row opens to show a strip of
 * buttons, how it closes again, and what the table's owner is told. One object acts as button
 * provider, data source and delegate, and writes each swipe callback to a log that the tests
 * compare. The fixture builds window, owner and table together, and its swipe helper runs the loop
 * until idle, so frames are read after the movement has ended. The expected geometry rests on 66
 * points for each visible button.
 */
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/SwipeTableViewDelegate.h"
#include "app/core/UIView_NSIndexPath.h"
#include "app/core/VTLeftSwipeTableView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "platform/uikit/UITableViewDelegate.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/LayoutCheck.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Differs from the strip's resting height of 48, so a test can see the strip take the height of
// the row it opens beside.
constexpr CGFloat kRowHeight = 60;

// The owner of the table: rows of text, which of them can open, and what it was told.
class Owner : public SwipeTableViewDelegate, public UITableViewDataSource, public UITableViewDelegate {
 public:
  std::vector<std::string> titles;
  // The buttons are made once and shared with the table, so a test can read the frames of, or tap,
  // the very objects on screen.
  std::vector<std::shared_ptr<UIButton>> made;
  // Holds eight flags, more than the four rows that build() makes. The table asks by row number,
  // so a longer title list needs a longer vector here.
  std::vector<bool> editable = std::vector<bool>(8, true);
  // Indexes into made of the buttons to hide; the same choice applies to whichever row opens.
  std::vector<std::size_t> hideForEveryRow;
  std::vector<std::string> log;

  explicit Owner(std::vector<std::string> buttonTitles) {
    for (const auto& title : buttonTitles) {
      auto button = UIButton::buttonWithType(UIButtonTypeCustom);
      button->setTitle(title, UIControlStateNormal);
      button->setBackgroundColor(UIColor::redColor());
      made.push_back(button);
    }
  }

  std::vector<std::shared_ptr<UIButton>> swipeTableViewButtons() override { return made; }
  void swipeTableView(VTLeftSwipeTableView&, const std::vector<std::shared_ptr<UIButton>>& buttons,
                      const NSIndexPath& ip) override {
    log.push_back("custom " + ip.description());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      // Sets the flag both ways, so a button hidden for an earlier row shows again once its index
      // leaves the list.
      buttons[i]->setHidden(std::find(hideForEveryRow.begin(), hideForEveryRow.end(), i) != hideForEveryRow.end());
    }
  }
  void swipeTableView(VTLeftSwipeTableView& table, const NSIndexPath& ip, NSInteger index) override {
    // Records whether the table still had an open row at the moment of the call. A test that
    // expects the bare "tap {0, 2} 1" therefore also checks that the row was closed before the
    // owner was told.
    log.push_back("tap " + ip.description() + " " + std::to_string(index) +
                  (table.editingIndexPath() ? " (still open)" : ""));
  }

  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return static_cast<NSInteger>(titles.size()); }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
    auto cell = table.dequeueReusableCellWithIdentifier("row");
    if (!cell) cell = UITableViewCell::create(UITableViewCellStyleDefault, "row");
    cell->textLabel()->setText(titles[ip.row()]);
    return cell;
  }
  bool canEditRowAtIndexPath(UITableView&, const NSIndexPath& ip) override { return editable[ip.row()]; }
  CGFloat heightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
};

// The members are public because the closing cases below reach them through a SwipeTableTest
// reference from inside a derived test class, where protected access would not compile.
class SwipeTableTest : public ::testing::Test {
 public:
  // Declared first, so it is constructed before the window, owner and table and destroyed after
  // them.
  AppSandbox sandbox;
  UIDriver driver;
  std::shared_ptr<UIWindow> window;
  std::shared_ptr<Owner> owner;
  std::shared_ptr<VTLeftSwipeTableView> table;
  // The screen's right edge in portrait, where the strip rests when no row is open.
  CGFloat extent = UIScreen::mainScreen().bounds().size.width;

  // Replaces owner, window and table, so tests that loop over cases call it again to start with an
  // empty log and no open row. The data source is set before reloadData(), which needs it to count
  // the rows.
  void build(std::vector<std::string> buttons) {
    owner = std::make_shared<Owner>(std::move(buttons));
    owner->titles = {"张三", "李四", "王五", "赵六"};
    window = UIWindow::create();
    window->makeKeyAndVisible();
    table = VTLeftSwipeTableView::create(window->bounds(), owner);
    table->setDataSource(owner);
    table->setDelegate(owner);
    window->addSubview(table);
    table->reloadData();
    sandbox.runUntilIdle();
  }

  // Row 2 gives 60 * 2 + 30 = 150. This holds while the table starts at the window's top and is
  // not scrolled.
  CGFloat rowMiddle(NSInteger row) const { return kRowHeight * row + kRowHeight / 2; }
  void swipe(NSInteger row, unsigned direction) {
    // A left swipe starts near the right side and a right swipe near the left, which leaves room
    // to travel. ASSERT_TRUE needs a function returning void, and on failure it leaves only this
    // helper, not the calling test.
    ASSERT_TRUE(TouchDriver::swipeAt(*window, {direction == UISwipeGestureRecognizerDirectionLeft ? 300.0 : 80.0,
                                              rowMiddle(row)},
                                     direction));
    sandbox.runUntilIdle();
  }
  // Zero for a closed row, and minus the strip's width for the open one.
  CGFloat cellX(NSInteger row) const { return table->cellForRowAtIndexPath({0, row})->frame().origin.x; }
  CGRect strip() const { return table->containerView()->frame(); }
};

TEST_F(SwipeTableTest, LeftSwipeSlidesTheRowAsideAndTheStripInBesideIt) {
  build({"置顶", "删除"});
  // Two buttons of 66 points make 132.
  EXPECT_EQ(strip(), CGRectMake(extent, 0, 132, 48));  // at rest past the right edge

  swipe(1, UISwipeGestureRecognizerDirectionLeft);

  ASSERT_TRUE(table->editingIndexPath());
  EXPECT_EQ(*table->editingIndexPath(), NSIndexPath(0, 1));
  EXPECT_EQ(cellX(1), -132);
  // Row 1 starts at y = 60. The strip moves left by its own width, the same distance as the cell,
  // so the two stay edge to edge.
  EXPECT_EQ(strip(), CGRectMake(extent - 132, kRowHeight, 132, kRowHeight));
  EXPECT_EQ(owner->made[0]->frame().origin.x, 0);
  EXPECT_EQ(owner->made[1]->frame().origin.x, 66);
  EXPECT_EQ(owner->made[1]->frame().size.width, 66);
  // The owner is asked once to adjust the buttons, and no tap is reported.
  EXPECT_EQ(owner->log, std::vector<std::string>{"custom {0, 1}"});
  ASSERT_TRUE(UIView_NSIndexPath::indexPath(*table->containerView()));
  EXPECT_EQ(*UIView_NSIndexPath::indexPath(*table->containerView()), NSIndexPath(0, 1));
  // The table stands alone at the window's top, where a screen would have its bar.
  LayoutCheckOptions alone;
  alone.extendsUnderTopBars = true;
  expectCleanLayout(*window, alone);
  // Checks that the picture could be written; its contents are not compared with anything.
  EXPECT_TRUE(window->renderToPNG(testOutputPath("core/swipe-table-open.png"), 2));
}

TEST_F(SwipeTableTest, OpeningAnotherRowClosesTheFirst) {
  build({"删除"});
  swipe(0, UISwipeGestureRecognizerDirectionLeft);
  // No closing gesture comes between the two swipes: the second one alone must close row 0 and
  // open row 2.
  swipe(2, UISwipeGestureRecognizerDirectionLeft);

  EXPECT_EQ(*table->editingIndexPath(), NSIndexPath(0, 2));
  EXPECT_EQ(cellX(0), 0);
  EXPECT_EQ(cellX(2), -66);
  EXPECT_EQ(strip(), CGRectMake(extent - 66, 2 * kRowHeight, 66, kRowHeight));
}

TEST_F(SwipeTableTest, SwipesThatChangeNothing) {
  struct Case {
    const char* name;
    // Row 1 is the one opened beforehand, so a case with row 1 acts on the open row and a case
    // with row 2 on a closed one.
    bool openFirst;
    unsigned direction;
    NSInteger row;
  };
  const Case cases[] = {
      {"left swipe on the open row", true, UISwipeGestureRecognizerDirectionLeft, 1},
      {"right swipe on a closed row", true, UISwipeGestureRecognizerDirectionRight, 2},
      {"right swipe with nothing open", false, UISwipeGestureRecognizerDirectionRight, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build({"删除"});
    if (c.openFirst) swipe(1, UISwipeGestureRecognizerDirectionLeft);
    const auto before = table->editingIndexPath();
    const auto stripBefore = strip();
    // The log's length is compared too, because a repeated swipe that asked the owner for its
    // buttons again would leave the frames unchanged.
    const auto told = owner->log.size();

    swipe(c.row, c.direction);

    EXPECT_EQ(table->editingIndexPath(), before);
    EXPECT_EQ(strip(), stripBefore);
    EXPECT_EQ(owner->log.size(), told);
    // One button is 66 points wide, so row 1 stays at -66 where it was opened and at 0 where it
    // was not.
    EXPECT_EQ(cellX(1), c.openFirst ? -66 : 0);
    EXPECT_EQ(cellX(2), 0);
  }
}

TEST_F(SwipeTableTest, RowsThatCannotEditNeverOpen) {
  build({"删除"});
  owner->editable[3] = false;
  swipe(3, UISwipeGestureRecognizerDirectionLeft);
  EXPECT_FALSE(table->editingIndexPath());
  EXPECT_EQ(cellX(3), 0);
  // A refused row is turned away before the owner is asked to adjust the buttons.
  EXPECT_TRUE(owner->log.empty());
}

TEST_F(SwipeTableTest, RightSwipeOnTheOpenRowClosesIt) {
  build({"删除"});
  swipe(1, UISwipeGestureRecognizerDirectionLeft);
  swipe(1, UISwipeGestureRecognizerDirectionRight);
  EXPECT_FALSE(table->editingIndexPath());
  EXPECT_EQ(cellX(1), 0);
  EXPECT_EQ(strip().origin.x, extent);
}

TEST_F(SwipeTableTest, ButtonTapReachesTheButtonAndTellsRowAndIndex) {
  build({"置顶", "删除"});
  swipe(2, UISwipeGestureRecognizerDirectionLeft);

  ASSERT_TRUE(TouchDriver::tap(*owner->made[1]));
  sandbox.runUntilIdle();

  EXPECT_EQ(owner->log.back(), "tap {0, 2} 1");  // told after the row was closed
  EXPECT_FALSE(table->editingIndexPath());
  EXPECT_EQ(cellX(2), 0);
  // Closing restores the width and the resting height of 48, but the strip keeps the y of the row
  // it last served: 2 * 60 = 120.
  EXPECT_EQ(strip(), CGRectMake(extent, 2 * kRowHeight, 132, 48));
}

// Hidden buttons take no room: the visible ones stand side by side inside the strip, so the last
// one cannot end up past the screen's edge.
TEST_F(SwipeTableTest, HiddenButtonsNarrowTheStripAndTheRestCloseUp) {
  build({"置顶", "标记", "删除"});
  // Hides the middle one of three buttons.
  owner->hideForEveryRow = {1};
  swipe(0, UISwipeGestureRecognizerDirectionLeft);

  // Two visible buttons give 2 * 66 = 132; counting the hidden one would give 198.
  EXPECT_EQ(strip().size.width, 132);
  EXPECT_EQ(strip().origin.x, extent - 132);
  EXPECT_EQ(cellX(0), -132);
  EXPECT_EQ(owner->made[0]->frame().origin.x, 0);
  // The third button takes the second place, at 66 instead of 132.
  EXPECT_EQ(owner->made[2]->frame().origin.x, 66);
  EXPECT_EQ(owner->made[2]->frame().size.height, kRowHeight);

  // The tap still names the button by its place among all the buttons.
  ASSERT_TRUE(TouchDriver::tap(*owner->made[2]));
  sandbox.runUntilIdle();
  EXPECT_EQ(owner->log.back(), "tap {0, 0} 2");
}

TEST_F(SwipeTableTest, TapLongPressReloadAndEndEditingCloseTheOpenRow) {
  struct Case {
    const char* name;
    // Each way of closing gets the fixture as an argument, since build() replaces the table and
    // window before the case runs.
    std::function<void(SwipeTableTest&)> close;
  };
  // The touches land on row 3 while row 1 is open, so closing does not depend on touching the open
  // row.
  const Case cases[] = {
      {"tap", [](SwipeTableTest& t) { TouchDriver::tapAt(*t.window, {100, t.rowMiddle(3)}); }},
      {"long press", [](SwipeTableTest& t) { TouchDriver::longPressAt(*t.window, {100, t.rowMiddle(3)}, 1.0); }},
      {"reload", [](SwipeTableTest& t) { t.table->reloadData(); }},
      // Asked of the table as a plain table, or by the table itself when a setting changes.
      {"reload through the base", [](SwipeTableTest& t) { static_cast<UITableView&>(*t.table).reloadData(); }},
      {"a new row height", [](SwipeTableTest& t) { t.table->setRowHeight(50); }},
      {"end editing", [](SwipeTableTest& t) { t.table->endEditing(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build({"删除"});
    swipe(1, UISwipeGestureRecognizerDirectionLeft);
    ASSERT_TRUE(table->editingIndexPath());

    c.close(*this);
    sandbox.runUntilIdle();

    EXPECT_FALSE(table->editingIndexPath());
    // Strip, cell and index path are checked separately, since a reload could reset the cell's
    // position and still leave the strip on screen.
    EXPECT_EQ(strip().origin.x, extent);
    EXPECT_EQ(cellX(1), 0);
    // Closed, a tap reaches the rows again.
    EXPECT_TRUE(std::none_of(table->gestureRecognizers().begin(), table->gestureRecognizers().end(),
                             [](const auto& r) { return dynamic_cast<UITapGestureRecognizer*>(r.get()); }));
  }
}

TEST_F(SwipeTableTest, TheOpenRowStaysOpenThroughALayoutPass) {
  build({"删除"});
  swipe(1, UISwipeGestureRecognizerDirectionLeft);
  // Marks the layout as stale so that the next call really runs a pass; the pass must leave the
  // row shifted.
  table->setNeedsLayout();
  table->layoutIfNeeded();
  EXPECT_EQ(cellX(1), -66);
  EXPECT_EQ(strip(), CGRectMake(extent - 66, kRowHeight, 66, kRowHeight));
}

// Turned sideways the screen's bounds stay those of portrait, and the table runs along the long side:
// the strip rests past that edge, not over the rows, and opens from it.
TEST_F(SwipeTableTest, SidewaysTheStripRestsPastTheLongEdge) {
  // The orientation belongs to the shared application object. The destructor puts it back however
  // the test body ends, so later tests start in portrait.
  struct Upright {
    ~Upright() { UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationPortrait, false); }
  } upright;
  build({"删除"});
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationLandscapeRight, false);
  const CGSize screen = UIScreen::mainScreen().bounds().size;
  // Width and height are swapped, because the screen's bounds are still those of portrait.
  table->setFrame(CGRectMake(0, 0, screen.height, screen.width));
  table->layoutIfNeeded();
  EXPECT_EQ(strip().origin.x, screen.height);

  swipe(1, UISwipeGestureRecognizerDirectionLeft);
  EXPECT_EQ(strip(), CGRectMake(screen.height - 66, kRowHeight, 66, kRowHeight));
  table->endEditing();
  sandbox.runUntilIdle();
  EXPECT_EQ(strip().origin.x, screen.height);

  // Upright again, it rests past the short edge.
  UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationPortrait, false);
  // The frame is set after the orientation, as in the turn to landscape, and the layout pass that
  // follows moves the strip.
  table->setFrame(window->bounds());
  table->layoutIfNeeded();
  EXPECT_EQ(strip().origin.x, extent);
}

TEST_F(SwipeTableTest, TypeOneMakesAGroupedTable) {
  // The second argument is the owner, given empty here. The optional third one picks the style: of
  // the values tried, only 1 gives a grouped table, while 2 falls back to plain.
  auto plain = VTLeftSwipeTableView::create(CGRectMake(0, 0, 320, 480), {});
  auto grouped = VTLeftSwipeTableView::create(CGRectMake(0, 0, 320, 480), {}, 1);
  auto other = VTLeftSwipeTableView::create(CGRectMake(0, 0, 320, 480), {}, 2);
  EXPECT_EQ(plain->style(), UITableViewStylePlain);
  EXPECT_EQ(grouped->style(), UITableViewStyleGrouped);
  EXPECT_EQ(other->style(), UITableViewStylePlain);
  EXPECT_TRUE(grouped->buttons().empty());  // no owner: no buttons, an empty strip
}

}  // namespace
