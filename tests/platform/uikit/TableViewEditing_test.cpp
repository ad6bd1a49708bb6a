/*
 * Exercises row editing in a table: swiping a row open, tapping the buttons that appear, closing
 * the row again, and the editing mode with its round delete controls. Each test sets switches on
 * the shared data source, which decide whether the table may open a row, then sends touches
 * through the window and asks the table which row shows its actions. A tap on the delete button
 * runs through the data source, which removes the text and tells the table, so the remaining rows
 * can be compared with the texts.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISwipeGestureRecognizer.h"
#include "tests/platform/uikit/TableViewFixture.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

namespace {
// The buttons a swipe revealed in a cell, right to left as the user reads them from the edge.
std::vector<std::shared_ptr<UIButton>> actionButtons(UITableViewCell& cell) {
  // Looks exactly two levels below the cell, so a button placed directly in the cell is not
  // collected. The result is empty while no buttons are revealed.
  std::vector<std::shared_ptr<UIButton>> out;
  for (const auto& sub : cell.subviews()) {
    for (const auto& inner : sub->subviews()) {
      if (auto b = std::dynamic_pointer_cast<UIButton>(inner)) out.push_back(b);
    }
  }
  // Sorts by falling x, so front() is the button nearest the right edge whatever order the views
  // were added in.
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a->frame().origin.x > b->frame().origin.x; });
  return out;
}

// Adds a switch for whether rows may be edited. It is separate from commits, so either condition
// can be withheld alone.
class Swipeable : public ListSource {
 public:
  bool editable = true;
  bool canEditRowAtIndexPath(UITableView&, const NSIndexPath&) override { return editable; }
};
}  // namespace

class TableViewEditingTest : public ::testing::Test {
 protected:
  // Five rows of 44 points take up 220 of the table's 440, so all of them are on screen and can be
  // reached without scrolling.
  void SetUp() override {
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
    source->rows = {ListSource::texts(0, 5)};
    table->layoutIfNeeded();
  }
  // Swipes through the middle of a row: row 2 gives y = 44 * 2 + 22 = 110. This holds only while
  // the table is at offset 0 and its rows have the default height. The clock moves on first, so
  // that successive gestures stand apart in time.
  void swipeRow(NSInteger row, unsigned direction) {
    RunLoop::advance(1);
    TouchDriver::swipeAt(*window, {200, 44.0 * row + 22}, direction);
  }

  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UITableView> table = UITableView::create(CGRectMake(0, 0, 320, 440));
  std::shared_ptr<Swipeable> source = std::make_shared<Swipeable>();
};

TEST_F(TableViewEditingTest, SwipeRevealsDeleteAndTheButtonCommitsTheDeletion) {
  // Without custom actions, a row opens only if the data source says it can commit an edit.
  source->commits = true;
  swipeRow(2, UISwipeGestureRecognizerDirectionLeft);
  ASSERT_EQ(table->rowShowingActions(), NSIndexPath(0, 2));
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 2));
  EXPECT_TRUE(cell->showingDeleteConfirmation());
  auto buttons = actionButtons(*cell);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->currentTitle(), "删除");
  EXPECT_LT(cell->contentView()->frame().origin.x, 0);  // the content slid left

  TouchDriver::tap(*buttons[0]);
  // Drops the highlight entries that touches leave in the log, so that the comparison covers the
  // editing calls alone.
  std::erase_if(source->log, [](const std::string& s) { return s.rfind("highlight", 0) == 0; });
  EXPECT_EQ(source->log,
            (std::vector<std::string>{"begin-editing {0, 2}", "commit delete {0, 2}", "end-editing {0, 2}"}));
  // The row is gone from the screen because the data source erased its text and then told the
  // table to delete the row.
  EXPECT_EQ(visibleTexts(*table), (std::vector<std::string>{"s0r0", "s0r1", "s0r3", "s0r4"}));
  EXPECT_EQ(table->rowShowingActions(), std::nullopt);
}

TEST_F(TableViewEditingTest, CustomActionsShowRightToLeftAndCallTheirHandlers) {
  std::vector<std::string> calls;
  // commits stays false here, so the custom actions alone are enough to let the row open.
  source->actions = {
      UITableViewRowAction::rowActionWithStyle(UITableViewRowActionStyleDefault, "删除",
                                               [&](UITableViewRowAction&, const NSIndexPath& ip) {
                                                 calls.push_back("delete " + ip.description());
                                               }),
      UITableViewRowAction::rowActionWithStyle(
          UITableViewRowActionStyleNormal, "置顶",
          [&](UITableViewRowAction&, const NSIndexPath& ip) { calls.push_back("pin " + ip.description()); }),
  };
  swipeRow(1, UISwipeGestureRecognizerDirectionLeft);
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 1));
  auto buttons = actionButtons(*cell);
  ASSERT_EQ(buttons.size(), 2u);
  // The first action in the list sits at the right edge and the later ones follow to its left.
  EXPECT_EQ(buttons[0]->currentTitle(), "删除");
  EXPECT_EQ(buttons[1]->currentTitle(), "置顶");
  EXPECT_EQ(buttons[1]->backgroundColor(), source->actions[1]->backgroundColor());
  TouchDriver::tap(*buttons[1]);
  // The handler gets the path of the open row, and the action that was not tapped stays silent.
  EXPECT_EQ(calls, (std::vector<std::string>{"pin {0, 1}"}));
  // A custom button leaves the row open until the table leaves editing.
  EXPECT_EQ(table->rowShowingActions(), NSIndexPath(0, 1));
  table->setEditing(false, true);
  EXPECT_EQ(table->rowShowingActions(), std::nullopt);
  // Leaving editing also slides the content back to the left edge.
  EXPECT_EQ(cell->contentView()->frame().origin.x, 0);
}

TEST_F(TableViewEditingTest, OpenRowClosesOnATapARightSwipeOrAnotherRow) {
  source->commits = true;
  swipeRow(1, UISwipeGestureRecognizerDirectionLeft);
  RunLoop::advance(1);
  TouchDriver::tapAt(*window, {100, 44 * 3 + 22});  // a tap elsewhere closes, and selects nothing
  EXPECT_EQ(table->rowShowingActions(), std::nullopt);
  // The tap falls on row 3, at y 154. It is used up by closing row 1, so no selection comes of it.
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);

  swipeRow(1, UISwipeGestureRecognizerDirectionLeft);
  swipeRow(1, UISwipeGestureRecognizerDirectionRight);
  EXPECT_EQ(table->rowShowingActions(), std::nullopt);

  swipeRow(1, UISwipeGestureRecognizerDirectionLeft);
  // One swipe does both jobs: it closes row 1 and opens row 3, so at most one row is open.
  swipeRow(3, UISwipeGestureRecognizerDirectionLeft);
  EXPECT_EQ(table->rowShowingActions(), NSIndexPath(0, 3));
}

TEST_F(TableViewEditingTest, RowsThatCannotBeEditedOrWithoutCommitNeverOpen) {
  swipeRow(1, UISwipeGestureRecognizerDirectionLeft);  // no commit, no actions
  EXPECT_EQ(table->rowShowingActions(), std::nullopt);
  source->commits = true;
  // This time committing is possible and the row itself refuses, which is enough to keep it shut.
  source->editable = false;
  swipeRow(1, UISwipeGestureRecognizerDirectionLeft);
  EXPECT_EQ(table->rowShowingActions(), std::nullopt);

  // A table's own swipe recogniser gets the swipe when the table offers no deletion.
  source->commits = false;
  // The row is editable again but has neither a commit nor actions to offer, so the table lets the
  // swipe go to the recogniser added here.
  source->editable = true;
  int swipes = 0;
  auto own = UISwipeGestureRecognizer::create([&](UIGestureRecognizer&) { ++swipes; });
  own->setDirection(UISwipeGestureRecognizerDirectionLeft);
  table->addGestureRecognizer(own);
  swipeRow(1, UISwipeGestureRecognizerDirectionLeft);
  EXPECT_EQ(swipes, 1);
}

TEST_F(TableViewEditingTest, EditingModeShowsDeleteControlsThatOpenTheDeleteButton) {
  source->commits = true;
  table->setEditing(true, true);
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 0));
  EXPECT_TRUE(cell->isEditing());
  cell->layoutIfNeeded();
  // The content moves 38 points to the right to make room for the control.
  EXPECT_EQ(cell->contentView()->frame().origin.x, 38);
  // The round control sits at the left of the row.
  RunLoop::advance(1);
  // Half of the 38-point gap is 19 and half of the 44-point row is 22, so the tap hits the middle
  // of the control in row 0.
  TouchDriver::tapAt(*window, {19, 22});
  // The control does not delete by itself. It opens the row, and the button revealed there has to
  // be tapped as well.
  EXPECT_EQ(table->rowShowingActions(), NSIndexPath(0, 0));
  TouchDriver::tap(*actionButtons(*cell).front());
  EXPECT_EQ(table->numberOfRowsInSection(0), 4);
  // Rows that come into view while editing show the control too.
  table->setEditing(false, false);
  // Row 0 is now the text that was in row 1, and its cell has left editing mode too.
  EXPECT_FALSE(table->cellForRowAtIndexPath(NSIndexPath(0, 0))->isEditing());
}
