// The editable launcher grid: hold to edit, drag to reorder, delete, the reported order and the
// press flag shared by the tiles.
#include "app/workbench/NAMenuView.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/contacts/VTContactManager.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

using Ids = std::vector<std::string>;

// Records each delegate call in the order it arrives, so a test compares whole lists and notices a
// missing, repeated or unexpected report.
struct Host : NAMenuViewControllerDelegate {
  void respondsToTapOnNAMenuViewController(const std::string& id) override { selected.push_back(id); }
  void btnDeleteClick(const std::string& id) override { deleted.push_back(id); }
  void sortAppByAppids(const Ids& ids) override { orders.push_back(ids); }
  void beginEdit() override { ++edits; }
  Ids selected, deleted;
  std::vector<Ids> orders;
  int edits = 0;
};

// The host's entry list: the apps, the add tile, fillers to a multiple of four.
std::vector<std::shared_ptr<NAMenuItem>> entries(const Ids& apps) {
  // Six apps and the add tile make seven, so one filler completes two rows. Three apps and the add
  // tile make four and need none.
  std::vector<std::shared_ptr<NAMenuItem>> list;
  for (const auto& id : apps) {
    list.push_back(std::make_shared<NAMenuItem>(Value{{"id", id}, {"module_name", "应用" + id}, {"icon_url", ""}}));
  }
  list.push_back(std::make_shared<NAMenuItem>(Value{{"id", NAMenuItem::kAddId}, {"module_name", "添加"}}));
  while (list.size() % 4 != 0) list.push_back(std::make_shared<NAMenuItem>(Value{{"id", NAMenuItem::kEmptyId}}));
  return list;
}

class LauncherGrid : public AppSandboxTest {
 protected:
  void SetUp() override {
    // The press flag lives in a singleton that outlasts a test. Left set by an earlier test, it
    // would block the first tap here.
    VTContactManager::sharedInstance().setIsClicking(false);
    auto holder = UIViewController::create();
    driver.showInWindow(holder);
    // A 300 high table over 1000 points of content leaves 700 points to scroll, which the
    // scrolling test counts on.
    table = UITableView::create({{0, 64}, {375, 300}});
    auto footer = UIView::create();
    footer->setFrame({{0, 0}, {375, 1000}});
    table->setTableFooterView(footer);  // content 1000 high
    holder->view()->addSubview(table);
    menu = NAMenuViewController::create();
    menu->setDelegateNaMenuVC(host);
    load({"a", "b", "c", "d", "e", "f"});
    grid = menu->menuView();
    // The six apps loaded above give eight tiles with the add tile and a filler, hence two rows of
    // 104.
    grid->setFrame({{0, 0}, {375, 2 * 104}});
    table->addSubview(grid);
    driver.settle();
  }
  void load(const Ids& apps) {
    // The entries go in before the reload, because the grid asks the controller for them.
    menu->setMenuItems(entries(apps));
    menu->reloadMenuView();
  }
  Ids order() const {
    Ids ids;
    for (const auto& tile : grid->itemViews()) ids.push_back(tile->appid());
    return ids;
  }
  // Gives null for an id the grid does not show. at() and most tests dereference the result
  // directly, so they must pass an id that is in the grid at that moment.
  std::shared_ptr<MyLauncherItem> tile(const std::string& id) const {
    for (const auto& t : grid->itemViews()) {
      if (t->appid() == id) return t;
    }
    return nullptr;
  }
  UIView& root() { return TouchDriver::rootOf(*grid); }
  static double distance(const CGPoint& a, const CGPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }
  // Measured anew on each call: a lifted or animated tile gives a different point later.
  CGPoint at(const std::string& id) { return TouchDriver::centerInRoot(*tile(id)); }
  // The middle of grid position `index`, in window points.
  CGPoint slot(int index) {
    // Tiles are 94 by 104 but start 93 and 103 apart, since neighbours share an edge; 47 and 52
    // are half a tile. Position 5 is column 1, row 1, so its middle is (140, 155) in the grid. The
    // null view turns that into window points.
    return grid->convertPointToView({(index % 4) * 93.0 + 47, (index / 4) * 103.0 + 52}, nullptr);
  }
  // Holds `id` for a second: the edit mode with that tile lifted, the finger still down.
  std::unique_ptr<TouchDriver::Finger> holdToEdit(const std::string& id) {
    // The finger is handed to the caller because the drag lasts only while it is down. Keep it in
    // a variable to go on dragging, then end it with up() or cancel().
    auto finger = std::make_unique<TouchDriver::Finger>(root(), at(id));
    finger->hold(1.0);
    return finger;
  }

  UIDriver driver;
  std::shared_ptr<UITableView> table;
  std::shared_ptr<NAMenuViewController> menu;
  std::shared_ptr<NAMenuView> grid;
  std::shared_ptr<Host> host = std::make_shared<Host>();
};

TEST_F(LauncherGrid, TilesShareTheirEdgesInFourColumns) {
  EXPECT_EQ(grid->itemWidth(), 94);
  EXPECT_EQ(grid->itemHeight(), 104);
  EXPECT_EQ(order(), (Ids{"a", "b", "c", "d", "e", "f", NAMenuItem::kAddId, NAMenuItem::kEmptyId}));
  const auto& tiles = grid->itemViews();
  EXPECT_EQ(tiles[1]->frame(), CGRectMake(93, 0, 94, 104));
  // The third column starts at 2 * 93 = 186 but is 96 wide, so itemWidth() does not give the width
  // of every column.
  EXPECT_EQ(tiles[2]->frame(), CGRectMake(186, 0, 96, 104));
  EXPECT_EQ(tiles[4]->frame(), CGRectMake(0, 103, 94, 104));
  EXPECT_EQ(grid->addItemView()->label()->text(), "添加");
  EXPECT_TRUE(grid->addItemView()->btnDel()->isHidden());
  EXPECT_TRUE(grid->arr_emptyBox()[0]->imageView()->isHidden());
  // A reload keeps the tiles of the ids it still has.
  const auto kept = tile("c");
  load({"c", "x"});
  driver.settle();
  // Compares pointers, not contents: the reload must reuse the same tile object although its
  // position changed from 2 to 0.
  EXPECT_EQ(tile("c"), kept);
  EXPECT_EQ(order(), (Ids{"c", "x", NAMenuItem::kAddId, NAMenuItem::kEmptyId}));
}

TEST_F(LauncherGrid, HoldingAnAppEntersTheEditModeWithOnlyTheAppsAndItsTileLifted) {
  auto finger = holdToEdit("b");
  EXPECT_TRUE(grid->isEdit());
  EXPECT_EQ(host->edits, 1);
  EXPECT_EQ(order(), (Ids{"a", "b", "c", "d", "e", "f"}));
  // The add tile is taken out of the view tree but stays reachable through addItemView(), so it
  // can be put back when editing ends.
  EXPECT_FALSE(grid->addItemView()->superview());
  EXPECT_EQ(grid->draggingItem(), tile("b"));
  EXPECT_FALSE(table->isScrollEnabled());
  for (const auto& t : grid->itemViews()) EXPECT_FALSE(t->btnDel()->isHidden());
  std::filesystem::create_directories(sandbox.path("png"));
  EXPECT_TRUE(driver.saveScreenPNG(sandbox.path("png/editing.png")));
  // Lifting the finger ends the drag and gives scrolling back to the table, and the long hold does
  // not count as a tap on the tile.
  finger->up();
  EXPECT_FALSE(grid->draggingItem());
  EXPECT_TRUE(table->isScrollEnabled());
  EXPECT_TRUE(host->selected.empty());

  // Leaving the edit mode is what reports the order, once, even when no tile has moved.
  menu->endEdit();
  // ASSERT stops the test here if nothing was reported; the next line would otherwise read from an
  // empty vector.
  ASSERT_EQ(host->orders.size(), 1u);
  EXPECT_EQ(host->orders[0], (Ids{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(grid->addItemView()->superview(), grid);
  EXPECT_TRUE(tile("a")->btnDel()->isHidden());
}

TEST_F(LauncherGrid, HoldingTheAddTileOrAFillerDoesNotEdit) {
  for (const auto& t : {grid->addItemView(), grid->arr_emptyBox()[0]}) {
    TouchDriver::Finger finger(root(), TouchDriver::centerInRoot(*t));
    finger.hold(1.0);
    finger.up();
    EXPECT_FALSE(grid->isEdit());
  }
  // The add tile is selected like an app; the filler is inert.
  EXPECT_EQ(host->selected, Ids{NAMenuItem::kAddId});
  // An app still reacts after both holds, so neither of them left the shared press flag set.
  ASSERT_TRUE(TouchDriver::tap(*tile("e")));
  EXPECT_EQ(host->selected, (Ids{NAMenuItem::kAddId, "e"}));
}

TEST_F(LauncherGrid, ATileDraggedAcrossRowsTakesThePlaceItIsDroppedOn) {
  auto finger = holdToEdit("a");
  finger->moveTo(slot(5), 0.3, 6);
  // The reorder is tied to this time, so the clock moves on with the finger at rest before the
  // order is read.
  sandbox.advance(NAMenuView::kReorderSeconds);
  EXPECT_EQ(order(), (Ids{"b", "c", "d", "e", "f", "a"}));
  // Still the same drag: from position 5 the tile goes back to 1, so b stays first and the others
  // move up behind it.
  finger->moveTo(slot(1), 0.3, 6);
  sandbox.advance(NAMenuView::kReorderSeconds);
  finger->up();
  EXPECT_EQ(order(), (Ids{"b", "a", "c", "d", "e", "f"}));
  // The edit mode goes on: a touch down drags at once, and a drop past the last tile puts it last.
  TouchDriver::Finger second(root(), at("c"));
  EXPECT_EQ(grid->draggingItem(), tile("c"));
  // Only positions 0 to 5 hold apps in the edit mode. Position 7 lies beyond them, and the tile
  // lands at index 5.
  second.moveTo(slot(7), 0.3, 6);
  sandbox.advance(NAMenuView::kReorderSeconds);
  second.up();
  menu->endEdit();
  // Two drags, one report: a drop changes the grid, while the host hears of the order only at
  // endEdit().
  ASSERT_EQ(host->orders.size(), 1u);
  EXPECT_EQ(host->orders[0], (Ids{"b", "a", "d", "e", "f", "c"}));
}

TEST_F(LauncherGrid, AFingerAboveTheGridEndsTheDrag) {
  auto finger = holdToEdit("f");
  // Half a point under the top edge already counts as above the grid, so the drag ends before the
  // finger has left the bounds.
  CGPoint above = grid->convertPointToView({40, 0.5}, nullptr);
  finger->moveTo(above);
  EXPECT_FALSE(grid->isDragging());
  EXPECT_FALSE(grid->draggingItem());
  EXPECT_TRUE(grid->isEdit());
}

// A drag whose touch the system takes away (a gesture of the screen, an alert) is set down: else the
// tile stays lifted, the table cannot scroll and the next finger moves the old tile.
TEST_F(LauncherGrid, ADragWhoseTouchIsCancelledSetsTheTileDown) {
  // The returned finger is a temporary that is gone after this statement, so the cancel has to be
  // part of it.
  holdToEdit("b")->cancel();
  EXPECT_FALSE(grid->isDragging());
  EXPECT_FALSE(grid->draggingItem());
  EXPECT_TRUE(table->isScrollEnabled());
  EXPECT_TRUE(grid->isEdit());
  // The lifted look fades back over an animation, so the alpha is read after its full length.
  sandbox.advance(NAMenuView::kAnimationSeconds);
  EXPECT_DOUBLE_EQ(tile("b")->alpha(), 1);
  // The next touch drags the tile under it.
  TouchDriver::Finger next(root(), at("d"));
  EXPECT_EQ(grid->draggingItem(), tile("d"));
  next.up();
  menu->endEdit();
  ASSERT_EQ(host->orders.size(), 1u);
  EXPECT_EQ(host->orders[0], (Ids{"a", "b", "c", "d", "e", "f"}));
}

TEST_F(LauncherGrid, DeletingReportsTheIdAndClosesTheGap) {
  holdToEdit("a")->up();
  // The delete button shows only in the edit mode, which the hold above has entered and the lifted
  // finger has not left.
  ASSERT_TRUE(driver.tap(tile("c")->btnDel()));
  EXPECT_EQ(host->deleted, Ids{"c"});
  EXPECT_EQ(order(), (Ids{"a", "b", "d", "e", "f"}));
  sandbox.advance(NAMenuView::kAnimationSeconds);
  // With c gone, d slides from index 3 to index 2, which starts at 2 * 93 = 186. The order changes
  // at once, the frame only with the animation.
  EXPECT_EQ(tile("d")->frame().origin.x, 186);
}

TEST_F(LauncherGrid, APressElsewhereBlocksATileAndACancelledPressEndsIt) {
  {
    TouchDriver::Finger first(root(), at("a"));
    // The tap is delivered and returns true, yet b must not be selected while the first finger
    // rests on a. The result tells of the touch, not of a selection.
    ASSERT_TRUE(TouchDriver::tap(*tile("b")));
    first.cancel();
  }
  EXPECT_TRUE(host->selected.empty());
  EXPECT_FALSE(VTContactManager::sharedInstance().isClicking());
  EXPECT_FALSE(grid->isTouchDown());
  ASSERT_TRUE(TouchDriver::tap(*tile("b")));
  EXPECT_EQ(host->selected, Ids{"b"});
}

TEST_F(LauncherGrid, AFingerStillInTheBottomZoneScrollsOneTileOnceAndNotPastTheEnd) {
  auto finger = holdToEdit("a");
  // The table ends at 64 + 300 = 364 in its parent, so this point is 10 points inside its lower
  // edge.
  const CGPoint bottom = table->superview()->convertPointToView({100, 64 + 300 - 10}, nullptr);
  finger->moveTo(bottom);
  // The lifted tile moves with the content, so it stays under the finger while the table scrolls.
  const CGPoint lifted = at("a");
  sandbox.advance(NAMenuView::kScrollSeconds);
  sandbox.runUntilIdle();
  EXPECT_EQ(table->contentOffset().y, 104);
  EXPECT_LT(distance(at("a"), lifted), 0.01);
  // A second wait without any movement must not scroll again: one arrival in the zone is worth one
  // tile height.
  sandbox.advance(NAMenuView::kScrollSeconds);
  EXPECT_EQ(table->contentOffset().y, 104);
  // Moving sideways by a point lets the table scroll again. From 104 to the end are 596 points,
  // five full steps of 104 and a shorter one of 76, so ten rounds are more than enough to run into
  // the limit.
  for (int step = 0; step < 10; ++step) {
    finger->moveTo({bottom.x + (step % 2), bottom.y});
    const CGPoint before = at("a");
    sandbox.advance(NAMenuView::kScrollSeconds);
    sandbox.runUntilIdle();
    EXPECT_LT(distance(at("a"), before), 0.01) << "step " << step;
  }
  EXPECT_EQ(table->contentOffset().y, 1000 - 300);
}

TEST(LauncherGridController, AskingBeforeTheEntriesAreSetIsAProgrammingError) {
  auto menu = NAMenuViewController::create();
  auto grid = menu->menuView();
  // Without entries the count is a plain zero, but asking for an item throws, so a caller has to
  // check the count first.
  EXPECT_EQ(menu->menuViewNumberOfItems(*grid), 0u);
  EXPECT_THROW(menu->itemForIndex(*grid, 0), std::logic_error);
}

}  // namespace
