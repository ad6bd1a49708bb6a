/*
 * Checks a table view against a data source held in memory: which cells it makes and reuses, how
 * it measures rows, headers and footers, how updates, selection and scrolling behave, and what it
 * does when an update does not match the data. Most tests fill the source through a helper that
 * reloads and lays out the table, then act on the table or send touches and compare offsets,
 * frames, texts or the source's log. Complaints about mismatched updates go to a handler shared by
 * all tables, which the fixture points at its own list for the length of a test.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITableViewHeaderFooterView.h"
#include "tests/platform/uikit/TableViewFixture.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table->setDataSource(source);
    table->setDelegate(source);
    window->addSubview(table);
    UITableView::setInconsistencyHandler([this](const std::string& reason) { reports.push_back(reason); });
  }
  // The handler is static and holds a pointer to this fixture. It has to be removed before the
  // fixture is destroyed, or a later report would write into a dead object.
  void TearDown() override { UITableView::setInconsistencyHandler(nullptr); }
  // Replaces all rows, then reloads and lays out at once, so the cells exist when it returns.
  // Headers, heights and index titles must be set on the source beforehand to be counted in.
  void show(std::vector<std::vector<std::string>> rows) {
    source->rows = std::move(rows);
    table->reloadData();
    table->layoutIfNeeded();
  }

  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UITableView> table = UITableView::create(CGRectMake(0, 0, 320, 440));
  std::shared_ptr<ListSource> source = std::make_shared<ListSource>();
  // One entry for each reported mismatch; it stays empty while updates agree with the data source.
  std::vector<std::string> reports;
};

TEST_F(TableViewTest, ThousandRowsMakeOnlyTheVisibleCellsAndScrollingHandsBackTheCellThatLeft) {
  show({ListSource::texts(0, 1000)});
  // 1000 rows of 44 points are measured in full, although only ten have cells.
  EXPECT_EQ(table->contentSize(), CGSizeMake(320, 44000));
  EXPECT_EQ(source->cellsMade, 10);  // 440 points of 44-point rows
  EXPECT_EQ(table->visibleCells().size(), 10u);
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath(0, 500)), nullptr);

  auto first = table->cellForRowAtIndexPath(NSIndexPath(0, 0));
  ASSERT_NE(first, nullptr);
  table->setContentOffset({0, 44});  // row 0 leaves, row 10 comes in
  table->layoutIfNeeded();
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath(0, 0)), nullptr);
  // The same object serves the new row, filled again by the data source, which is why the count of
  // cells made stays at 10.
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath(0, 10)), first);
  EXPECT_EQ(first->textLabel()->text(), "s0r10");
  EXPECT_EQ(source->cellsMade, 10);

  // A long fling still makes no more cells than fit (one more while a row straddles the edge).
  table->setContentOffset({0, 30000 + 22});
  table->layoutIfNeeded();
  // At 30022 the first row is 682, which starts at 682 * 44 = 30008. The view ends at 30462,
  // inside row 692, so 682 to 692 makes 11 rows.
  EXPECT_EQ(table->visibleCells().size(), 11u);
  EXPECT_EQ(source->cellsMade, 11);
  EXPECT_EQ(visibleTexts(*table).front(), "s0r682");
}

TEST_F(TableViewTest, HeightsHeadersFootersAndTableViewsMakeTheContentSize) {
  source->headerTitles = {std::string("A"), std::nullopt};
  source->heights[NSIndexPath(0, 1)] = 100;
  // The width of 10 is deliberately wrong: the table keeps the height of its header and footer
  // views but stretches them to its own 320 points.
  auto header = UIView::create(CGRectMake(0, 0, 10, 50));
  auto footer = UIView::create(CGRectMake(0, 0, 10, 30));
  table->setTableHeaderView(header);
  table->setTableFooterView(footer);
  show({ListSource::texts(0, 3), ListSource::texts(1, 2)});

  // 50 header view, section 0: title header 28 + 44 + 100 + 44, section 1: no header + 2 × 44, footer
  // view 30.
  EXPECT_EQ(table->rectForHeaderInSection(0), CGRectMake(0, 50, 320, 28));
  // Row 2 starts after the header view, the title, row 0 and the tall row: 50 + 28 + 44 + 100 =
  // 222.
  EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath(0, 2)), CGRectMake(0, 222, 320, 44));
  // Section 1 has no title and so no header height: its first row begins right where row 2 ends,
  // at 222 + 44 = 266.
  EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath(1, 0)), CGRectMake(0, 266, 320, 44));
  EXPECT_EQ(table->contentSize().height, 50 + 28 + 188 + 88 + 30);
  EXPECT_EQ(header->frame(), CGRectMake(0, 0, 320, 50));
  // The footer view follows the last row: 266 + 2 * 44 = 354.
  EXPECT_EQ(footer->frame(), CGRectMake(0, 354, 320, 30));
  auto title = std::dynamic_pointer_cast<UITableViewHeaderFooterView>(table->headerViewForSection(0));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->textLabel()->text(), "A");
  // Row 1 spans 122 to 222, so y 150 is inside it, while y 20 lies in the header view and belongs
  // to no row.
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 150}), NSIndexPath(0, 1));
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 20}), std::nullopt);
}

TEST_F(TableViewTest, PlainHeadersStayAtTheTopWhileTheirSectionIsInView) {
  source->headerTitles = {std::string("A"), std::string("B")};
  show({ListSource::texts(0, 20), ListSource::texts(1, 20)});
  table->setContentOffset({0, 300});
  table->layoutIfNeeded();
  // The header's own place is y 0. It is moved to the current offset, which keeps it at the top
  // edge of the view.
  EXPECT_EQ(table->headerViewForSection(0)->frame().origin.y, 300);
  // Section 0 ends at 28 + 880 = 908: its header is pushed up by the next one.
  table->setContentOffset({0, 900});
  table->layoutIfNeeded();
  // Pinned at 900, the 28-point header would reach 928 and overlap the next one at 908. It stops
  // at 908 - 28 = 880 instead.
  EXPECT_EQ(table->headerViewForSection(0)->frame().origin.y, 908 - 28);
  EXPECT_EQ(table->headerViewForSection(1)->frame().origin.y, 908);
}

TEST_F(TableViewTest, GroupedTablesTakeZeroHeightsAsTheDefault) {
  auto grouped = UITableView::create(CGRectMake(0, 0, 320, 440), UITableViewStyleGrouped);
  grouped->setDataSource(source);
  grouped->setDelegate(source);
  source->rows = {ListSource::texts(0, 1), ListSource::texts(1, 1)};
  // The height the delegate asks for, then the heights expected for the first section's header and
  // for the second one's.
  struct Case {
    CGFloat asked;
    CGFloat first, second;
  };
  // Automatic and 0 give the same defaults, with a taller first header. A height of 0.1 is taken
  // as it is, so a grouped table needs a tiny value above zero to make a header all but vanish.
  for (const Case& c :
       {Case{UITableViewAutomaticDimension, 35, 17.5}, Case{0, 35, 17.5}, Case{0.1, 0.1, 0.1}}) {
    source->headerHeight = c.asked;
    grouped->reloadData();
    // The rectangles are read straight after the reload, with no layout in between.
    EXPECT_EQ(grouped->rectForHeaderInSection(0).size.height, c.first) << c.asked;
    EXPECT_EQ(grouped->rectForHeaderInSection(1).size.height, c.second) << c.asked;
  }
  // A plain table honours 0.
  source->headerHeight = 0;
  show({ListSource::texts(0, 1)});
  EXPECT_EQ(table->rectForHeaderInSection(0).size.height, 0);
}

TEST_F(TableViewTest, InsertAndDeleteKeepTheRowsInStepWithTheDataSource) {
  show({ListSource::texts(0, 5)});
  auto cellOfR3 = table->cellForRowAtIndexPath(NSIndexPath(0, 3));
  table->selectRowAtIndexPath(NSIndexPath(0, 3), false, UITableViewScrollPositionNone);

  // The source takes out "s0r1" and puts "new" in front, so its count stays at 5. All changes to
  // the data are finished before the table is told about any of them.
  source->rows[0].erase(source->rows[0].begin() + 1);
  source->rows[0].insert(source->rows[0].begin(), "new");
  // The two calls form one batch. The deleted path counts in the old rows and the inserted path in
  // the new ones, so 1 means "s0r1" and 0 means "new". The counts agree: 5 - 1 + 1 = 5.
  table->beginUpdates();
  table->deleteRowsAtIndexPaths({NSIndexPath(0, 1)}, UITableViewRowAnimationFade);
  table->insertRowsAtIndexPaths({NSIndexPath(0, 0)}, UITableViewRowAnimationFade);
  table->endUpdates();

  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(visibleTexts(*table), (std::vector<std::string>{"new", "s0r0", "s0r2", "s0r3", "s0r4"}));
  // The cell and the selection follow their row: old row 3 is still row 3 (one out, one in above).
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath(0, 3)), cellOfR3);
  EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath(0, 3));

  // Insert a section in front: the rows move down a section.
  source->rows.insert(source->rows.begin(), std::vector<std::string>{"top"});
  table->insertSections({0}, UITableViewRowAnimationNone);
  EXPECT_EQ(table->numberOfSections(), 2);
  // The selection moves from section 0 to section 1 with its row, and so does the cell. Neither is
  // made anew.
  EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath(1, 3));
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath(1, 3)), cellOfR3);
  EXPECT_EQ(visibleTexts(*table).front(), "top");
}

TEST_F(TableViewTest, AnUpdateOutOfStepIsReportedAndTheTableShowsTheDataSource) {
  show({ListSource::texts(0, 5)});
  // A name for failure messages, the step that puts table and data out of step, and a phrase the
  // report must contain.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::string reason;
  };
  // The cases build on one another, so their order matters: section 0 starts with 5 rows, has 7
  // after the first case and 6 after the second.
  const Case cases[] = {
      {"row count",
       [&] {
         source->rows[0].push_back("extra");  // two rows more, only one announced
         source->rows[0].push_back("extra2");
         table->insertRowsAtIndexPaths({NSIndexPath(0, 5)}, UITableViewRowAnimationFade);
       },
       "invalid number of rows in section 0"},
      {"row that never was",
       [&] {
         // The table knows 7 rows here, so row 40 does not exist, although the source really did
         // lose one.
         source->rows[0].pop_back();
         table->deleteRowsAtIndexPaths({NSIndexPath(0, 40)}, UITableViewRowAnimationFade);
       },
       "attempt to delete row 40"},
      {"section count",
       [&] {
         // The reload makes the table count two sections. The source then drops back to one
         // without announcing it, and the row deletion that follows brings the mismatch to light.
         source->rows.push_back({"x"});
         table->reloadData();
         source->rows.pop_back();
         table->deleteRowsAtIndexPaths({NSIndexPath(0, 0)}, UITableViewRowAnimationFade);
       },
       "invalid number of sections"},
  };
  for (const auto& c : cases) {
    reports.clear();
    c.act();
    // Exactly one report for each case, so the recovery must not raise a second one. Stopping here
    // on failure also keeps reports[0] from being read when the list is empty.
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_NE(reports[0].find(c.reason), std::string::npos) << reports[0];
    // Never drawn wrong: the table reloaded from the data source.
    EXPECT_EQ(table->numberOfRowsInSection(0), static_cast<NSInteger>(source->rows[0].size())) << c.name;
    // At most ten rows of 44 points fit in 440, so the smaller of ten and the row count is on
    // screen.
    EXPECT_EQ(visibleTexts(*table).size(), std::min<std::size_t>(10, source->rows[0].size())) << c.name;
  }
}

TEST_F(TableViewTest, ReloadingARowHandsItsCellBackToTheDataSource) {
  show({ListSource::texts(0, 3)});
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 1));
  source->rows[0][1] = "changed";
  table->reloadRowsAtIndexPaths({NSIndexPath(0, 1)}, UITableViewRowAnimationNone);
  // The old cell is given back for reuse before the source is asked, so the source receives that
  // very cell and no fourth one is made.
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath(0, 1)), cell);
  EXPECT_EQ(cell->textLabel()->text(), "changed");
  EXPECT_EQ(source->cellsMade, 3);
}

TEST_F(TableViewTest, DequeueWithAnIndexPathNeedsARegisteredIdentifier) {
  show({ListSource::texts(0, 1)});
  // Asking with an index path for an unknown identifier gives no cell and files a report. The
  // fixture's cells use the form without a path, where an empty result just means that a cell must
  // be made.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("nobody", NSIndexPath(0, 0)), nullptr);
  ASSERT_EQ(reports.size(), 1u);
  table->registerClass<UITableViewCell>("registered");
  auto cell = table->dequeueReusableCellWithIdentifier("registered", NSIndexPath(0, 0));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->reuseIdentifier(), "registered");
}

TEST_F(TableViewTest, TapOnACellSelectsItThroughTheDelegate) {
  show({ListSource::texts(0, 5)});
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 2));
  EXPECT_TRUE(TouchDriver::tap(*cell));
  EXPECT_EQ(source->log,
            (std::vector<std::string>{"highlight {0, 2}", "will-select {0, 2}", "did-select {0, 2}"}));
  EXPECT_TRUE(cell->isSelected());
  // The highlight lasts only while the finger is down, whereas the selection stays.
  EXPECT_FALSE(cell->isHighlighted());

  // Another row: single selection deselects the first, telling the delegate.
  source->log.clear();
  // Moves the clock on so that the two taps stand apart in time.
  RunLoop::advance(1);
  TouchDriver::tap(*table->cellForRowAtIndexPath(NSIndexPath(0, 4)));
  // The old row is let go only after the delegate has agreed to the new one, and before it hears
  // that the new one is selected.
  EXPECT_EQ(source->log, (std::vector<std::string>{"highlight {0, 4}", "will-select {0, 4}",
                                                   "did-deselect {0, 2}", "did-select {0, 4}"}));
  EXPECT_FALSE(cell->isSelected());
  table->deselectRowAtIndexPath(NSIndexPath(0, 4), true);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  EXPECT_FALSE(table->cellForRowAtIndexPath(NSIndexPath(0, 4))->isSelected());

  // The delegate may redirect or refuse.
  source->log.clear();
  // The tap lands on row 2, but the path the delegate returns is the one that gets selected.
  source->redirectSelection = NSIndexPath(0, 0);
  RunLoop::advance(1);
  TouchDriver::tap(*cell);
  EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath(0, 0));
  // The redirect is still set, but the source checks for refusal first. The tap on row 3 therefore
  // changes nothing and row 0 stays selected.
  source->refuseSelection = true;
  RunLoop::advance(1);
  TouchDriver::tap(*table->cellForRowAtIndexPath(NSIndexPath(0, 3)));
  EXPECT_EQ(table->indexPathForSelectedRow(), NSIndexPath(0, 0));
}

TEST_F(TableViewTest, ButtonsInACellAndDragsDoNotSelect) {
  show({ListSource::texts(0, 30)});
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 1));
  auto button = UIButton::create(CGRectMake(250, 5, 60, 34));
  int taps = 0;
  button->addAction([&](UIControl&) { ++taps; }, UIControlEventTouchUpInside);
  // The button lies inside the row, so the touch could be claimed by both. The tap has to reach
  // the button and not select the row.
  cell->contentView()->addSubview(button);
  TouchDriver::tap(*button);
  EXPECT_EQ(taps, 1);

  // A drag that starts on a row scrolls, and the row is only highlighted until the scroll takes over.
  TouchDriver::panAt(*window, {100, 200}, {100, 100});
  EXPECT_GT(table->contentOffset().y, 0);
  EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
  // The log has not been cleared since the start, so this covers the button tap as well as the
  // drag. The prefix does not match "did-deselect" entries.
  EXPECT_EQ(std::count_if(source->log.begin(), source->log.end(),
                          [](const std::string& s) { return s.rfind("did-select", 0) == 0; }),
            0);
}

TEST_F(TableViewTest, MultipleSelectionTogglesRows) {
  table->setAllowsMultipleSelection(true);
  show({ListSource::texts(0, 5)});
  // Row 1 is tapped twice, on and then off again, which leaves row 3 as the only selected row.
  for (int row : {1, 3, 1}) {
    RunLoop::advance(1);
    TouchDriver::tap(*table->cellForRowAtIndexPath(NSIndexPath(0, row)));
  }
  EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector<NSIndexPath>{NSIndexPath(0, 3)}));
}

TEST_F(TableViewTest, ScrollToRowAtTopMiddleAndBottom) {
  show({ListSource::texts(0, 100)});
  struct Case {
    UITableViewScrollPosition position;
    NSInteger row;
    CGFloat offset;
  };
  // Row 50 spans 2200 to 2244. Middle puts its centre, 2222, at half the view height: 2222 - 220 =
  // 2002. The last two cases would leave the content and are held at its ends: row 99 wants 4356
  // but gets 3960, and row 0 wants 44 - 440 and gets 0.
  const Case cases[] = {
      {UITableViewScrollPositionTop, 50, 2200},
      {UITableViewScrollPositionMiddle, 50, 2200 + 22 - 220},
      {UITableViewScrollPositionBottom, 50, 2244 - 440},
      {UITableViewScrollPositionTop, 99, 4400 - 440},  // never past the end
      {UITableViewScrollPositionBottom, 0, 0},
  };
  for (const auto& c : cases) {
    table->scrollToRowAtIndexPath(NSIndexPath(0, c.row), c.position, false);
    EXPECT_EQ(table->contentOffset().y, c.offset) << c.row << " at " << c.position;
    // The row's cell must exist right after the call, without a separate layout.
    EXPECT_NE(table->cellForRowAtIndexPath(NSIndexPath(0, c.row)), nullptr);
  }
  // None scrolls only as far as needed.
  table->scrollToRowAtIndexPath(NSIndexPath(0, 3), UITableViewScrollPositionNone, false);
  // The last case left the table at offset 0, where row 3 is already in view, so nothing moves.
  EXPECT_EQ(table->contentOffset().y, 0);
  table->scrollToRowAtIndexPath(NSIndexPath(0, 12), UITableViewScrollPositionNone, false);
  // Row 12 ends at 13 * 44 = 572, below the 440 points in view. The table moves by the missing 132
  // and stops with the row at its bottom edge.
  EXPECT_EQ(table->contentOffset().y, 13 * 44 - 440);
}

TEST_F(TableViewTest, IndexTitlesScrollToTheirSections) {
  // Four index entries for three sections: the search entry has no section, which shifts the
  // letters by one.
  source->indexTitles = {UITableViewIndexSearch, "A", "B", "C"};
  source->headerTitles = {std::string("A"), std::string("B"), std::string("C")};
  show({ListSource::texts(0, 10), ListSource::texts(1, 10), ListSource::texts(2, 10)});
  table->setContentOffset({0, 100});
  table->layoutIfNeeded();
  // The index view is the table's topmost subview, along its right edge.
  auto index = table->subviews().back();
  EXPECT_EQ(index->frame().origin.x, 320 - 16);
  const CGRect b = index->bounds();
  // Titles are 14 points apart, centred as a block.
  const CGFloat top = (b.size.height - 4 * 14) / 2;
  // Each title's centre is 7 points below its top. "B" is the third entry, so it lies at top + 2 *
  // 14 + 7, and the source maps index 2 to section 1.
  TouchDriver::tapAt(*window, index->convertPointToView({8, top + 2 * 14 + 7}, window.get()));
  EXPECT_EQ(table->contentOffset().y, table->rectForSection(1).origin.y);
  // The search title answers "not found": nothing moves.
  RunLoop::advance(1);
  TouchDriver::tapAt(*window, index->convertPointToView({8, top + 7}, window.get()));
  EXPECT_EQ(table->contentOffset().y, table->rectForSection(1).origin.y);
}

TEST_F(TableViewTest, SeparatorsFollowTheTableAndTheCell) {
  table->setSeparatorInset(UIEdgeInsetsMake(0, 70, 0, 0));
  show({ListSource::texts(0, 3)});
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 0));
  // A cell without an inset of its own takes the table's.
  EXPECT_EQ(cell->separatorInset().left, 70);
  // A left inset of 320 equals the table's width and leaves no room for the line.
  cell->setSeparatorInset(UIEdgeInsetsMake(0, 320, 0, 0));  // hides the line, as screens do for the last row
  cell->layoutIfNeeded();
  bool lineVisible = false;
  for (const auto& sub : cell->subviews()) {
    // Recognises a separator by its shape: thinner than a point, at the foot of the 44-point row,
    // and with some width left. A line squeezed to zero width counts as hidden.
    if (sub->frame().size.height < 1 && sub->frame().origin.y > 43 && sub->frame().size.width > 0)
      lineVisible = true;
  }
  EXPECT_FALSE(lineVisible);
}

TEST_F(TableViewTest, ACellTheScreenSlidAsideStaysUntilItsRowMoves) {
  show({ListSource::texts(0, 5)});
  auto cell = table->cellForRowAtIndexPath(NSIndexPath(0, 1));
  CGRect aside = cell->frame();
  // Moves the cell sideways behind the table's back, as a screen with its own slide effect would.
  aside.origin.x = -66;
  cell->setFrame(aside);
  TouchDriver::tap(*table->cellForRowAtIndexPath(NSIndexPath(0, 3)));
  // Both a tap on another row and a forced layout must leave the shifted frame alone, since the
  // cell's own row has not moved.
  table->setNeedsLayout();
  table->layoutIfNeeded();
  EXPECT_EQ(cell->frame().origin.x, -66);
  // A row above goes: the row moves, and the table places its cell again.
  source->rows[0].erase(source->rows[0].begin());
  table->deleteRowsAtIndexPaths({NSIndexPath(0, 0)}, UITableViewRowAnimationNone);
  // The same cell now stands for row 0. Its whole frame is set again, so the sideways shift goes
  // along with the old y position.
  EXPECT_EQ(table->cellForRowAtIndexPath(NSIndexPath(0, 0)), cell);
  EXPECT_EQ(cell->frame(), CGRectMake(0, 0, 320, 44));
}
