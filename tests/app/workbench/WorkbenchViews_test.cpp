// The workbench's cards, tiles and bar.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/workbench/AppCenterCell.h"
#include "app/workbench/AppItemView.h"
#include "app/workbench/NaView.h"
#include "platform/foundation/Value.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITapGestureRecognizer.h"
#include "platform/uikit/UIViewController.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Builds the workbench's cards, tiles, top bar and pull header and checks their frames, tags,
// texts, pictures and reaction to touch. A test fills a card with data, collects the tiles from
// its background view with `tilesOf`, and touches them through the drivers; taps come back through
// the delegate, which records tag, type and position. Frames derive from the main screen's width,
// so the screen model has to be set before a view is created. That model is shared by the whole
// process, and TearDown puts it back.
struct Taps : AppItemViewDelegate {
  // Holds copies of what the call carried, since the recogniser and the index path are just
  // borrowed for its duration.
  struct Tap {
    long tag;
    NSInteger type;
    NSIndexPath indexPath;
  };
  void appItemClick(UITapGestureRecognizer& tap, NSInteger type, const NSIndexPath& indexPath) override {
    taps.push_back({tap.view()->tag(), type, indexPath});
  }
  std::vector<Tap> taps;
};

// Codes, names and icon addresses are numbered from 0, so `apps(5)` runs from a0 to a4 and a
// tile's text tells which item it shows. The icons point at the local machine, so no picture is
// fetched from outside.
Value apps(int count) {
  Value items = Value::array();
  for (int i = 0; i < count; ++i) {
    items.push_back({{"app_code", "a" + std::to_string(i)},
                     {"app_name", "应用" + std::to_string(i)},
                     {"app_icon_url", "http://127.0.0.1:1/i" + std::to_string(i) + ".png"}});
  }
  return items;
}

// Picks the tiles by type, since the background view may hold other subviews too, and keeps their
// order there. The result shares ownership, so a tile stays valid even if its card is filled anew.
std::vector<std::shared_ptr<AppItemView>> tilesOf(const AppCenterCell& cell) {
  std::vector<std::shared_ptr<AppItemView>> tiles;
  for (const auto& sub : cell.viewBg()->subviews()) {
    if (auto tile = std::dynamic_pointer_cast<AppItemView>(sub)) tiles.push_back(tile);
  }
  return tiles;
}

class WorkbenchViews : public AppSandboxTest {
 protected:
  // Tests change the model in the middle of their run, and a failed ASSERT could skip a reset at
  // their end; TearDown runs either way.
  void TearDown() override { UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667); }

  // The cell shown in a window of its own, as wide as the screen, with room for `rows` rows.
  std::shared_ptr<AppCenterCell> shownCell(int rows) {
    auto cell = AppCenterCell::create();
    auto holder = UIViewController::create();
    driver.showInWindow(holder);
    const CGFloat width = UIScreen::mainScreen().bounds().size.width;
    // Tiles outside the cell's bounds would get no touches, so the height has to cover the rows.
    // With the first row at 34 and tiles 104 high, as the grid test expects, two rows come to 34 +
    // 208 + 20 = 262.
    cell->setFrame({{0, 80}, {width, AppCenterCell::kFirstRowTop + rows * AppCenterCell::kTileHeight + 20}});
    holder->view()->addSubview(cell);
    driver.settle();
    return cell;
  }

  UIDriver driver;
  // Shared, so that a test can drop it and see what the tiles do once their delegate is gone.
  std::shared_ptr<Taps> taps = std::make_shared<Taps>();
};

TEST_F(WorkbenchViews, TilesFollowTheFourColumnGridOfTheScreenWidth) {
  const struct {
    UIScreenModel model;
    // A quarter of the screen width less 24 points: (320 - 24) / 4 = 74, (375 - 24) / 4 = 87.75
    // and (414 - 24) / 4 = 97.5.
    CGFloat tileWidth;
  } cases[] = {
      {UIScreenModel::Phone320x568, 74},
      {UIScreenModel::Phone375x667, 87.75},
      {UIScreenModel::Phone414x736, 97.5},
  };
  for (const auto& c : cases) {
    UIScreen::mainScreen().setModel(c.model);
    SCOPED_TRACE(c.tileWidth);
    // Index 4 opens the second row: column 4 % 4 = 0, row 4 / 4 = 1, so y is 34 + 104 = 138. Index
    // 7 below is the last column of that same row.
    const CGRect fifth = AppCenterCell::frameOfItem(4);
    EXPECT_EQ(fifth.origin.x, 0);
    EXPECT_EQ(fifth.origin.y, 138);
    EXPECT_EQ(fifth.size.width, c.tileWidth);
    EXPECT_EQ(fifth.size.height, 104);
    const CGRect eighth = AppCenterCell::frameOfItem(7);
    EXPECT_EQ(eighth.origin.x, 3 * c.tileWidth);
    EXPECT_EQ(eighth.origin.y, 138);
    auto tile = AppCenterCell::getAppItem(1);
    EXPECT_EQ(tile->frame().origin.x, c.tileWidth);
    EXPECT_EQ(tile->frame().origin.y, 34);
    // The 45 point icon is centred across the tile. The widths are exact binary fractions, which
    // is why plain equality works on them.
    EXPECT_EQ(tile->iconImageView()->frame(), CGRectMake((c.tileWidth - 45) / 2, 20, 45, 45));
    // The two pictures lie on top of each other, so a tile has to hide one when it shows the
    // other.
    EXPECT_EQ(tile->iconImgViewAdd()->frame(), tile->iconImageView()->frame());
    // The icon ends at 20 + 45 = 65, which leaves 8 points above the title.
    EXPECT_EQ(tile->titleLabel()->frame(), CGRectMake(0, 73, c.tileWidth, 20));
    EXPECT_EQ(tile->iconImageView()->layer().cornerRadius(), 10);
  }
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  // The same centring in plain numbers: (87.75 - 45) / 2 = 21.375.
  EXPECT_EQ(AppCenterCell::getAppItem(0)->iconImageView()->frame().origin.x, 21.375);
}

TEST_F(WorkbenchViews, CardsTagTheirTilesAndPassTapsWithTypeAndPosition) {
  // Five apps fill one row of four and put the fifth on a second row, hence room for two.
  auto group = shownCell(2);
  group->setDataApp({{"group_name", "办公"}, {"group_icon", ""}, {"items", apps(5)}},
                    NSIndexPath::indexPathForRow(0, 2), taps);
  EXPECT_EQ(group->lblTitle()->text(), "办公");
  EXPECT_TRUE(group->viewBg()->layer().shadowOpacity() > 0);
  const auto appTiles = tilesOf(*group);
  ASSERT_EQ(appTiles.size(), 5u);
  EXPECT_EQ(appTiles[4]->frame().origin.y, 138);
  // The tag carries the position within the card, so the fifth app has 404. In the often-used card
  // below, the third tile has 102.
  for (std::size_t i = 0; i < appTiles.size(); ++i) EXPECT_EQ(appTiles[i]->tag(), 400 + static_cast<long>(i));
  EXPECT_EQ(appTiles[3]->titleLabel()->text(), "应用3");
  group->setDataApp(Value::array({"办公"}), NSIndexPath::indexPathForRow(0, 2), taps);  // not a group: no change
  EXPECT_EQ(group->lblTitle()->text(), "办公");
  EXPECT_EQ(tilesOf(*group).size(), 5u);

  auto often = AppCenterCell::create();
  // A function, the "more" tile and a filler. The filler gets a tile as well, so three items make
  // three tiles.
  const Value items = Value::array({{{"id", "1"}, {"module_name", "审批"}, {"icon_url", ""}},
                                    {{"module_name", "更多"}, {"icon_url", "icon_more_often"}, {"is_more_item", true}},
                                    {{"null_cell", true}}});
  often->setDataOften(items, NSIndexPath::indexPathForRow(0, 0), taps);
  EXPECT_EQ(often->lblTitle()->text(), "常用功能");
  const auto oftenTiles = tilesOf(*often);
  ASSERT_EQ(oftenTiles.size(), 3u);
  EXPECT_EQ(oftenTiles[2]->tag(), 102);
  EXPECT_EQ(oftenTiles[2]->appItemType(), AppItemView::kTypeOftenUsed);

  ASSERT_TRUE(driver.tap(appTiles[4]));
  ASSERT_EQ(taps->taps.size(), 1u);
  // Tag, type and section together tell the delegate which card and which item was tapped.
  EXPECT_EQ(taps->taps[0].tag, 404);
  EXPECT_EQ(taps->taps[0].type, AppItemView::kTypeApp);
  EXPECT_EQ(taps->taps[0].indexPath.section(), 2);

  std::filesystem::create_directories(sandbox.path("png"));
  EXPECT_TRUE(driver.saveScreenPNG(sandbox.path("png/card.png")));

  // A delegate that has gone away hears nothing.
  taps.reset();
  // The tap still lands on the tile. The reset above dropped the test's own reference, and the
  // tile must not keep the delegate alive or call it.
  EXPECT_TRUE(driver.tap(appTiles[0]));
}

TEST_F(WorkbenchViews, TilesShowAFunctionTheMoreTileAFillerOrAnApp) {
  // One tile is given three kinds of data in turn, so each call also has to undo what the one
  // before it hid or showed.
  auto tile = AppCenterCell::getAppItem(0);
  tile->setOftenData({{"module_name", "更多"}, {"icon_url", "icon_more_often"}, {"is_more_item", true}});
  EXPECT_TRUE(tile->iconImageView()->isHidden());
  EXPECT_FALSE(tile->iconImgViewAdd()->isHidden());
  // For the "more" tile `icon_url` holds the name of a bundled picture, not an address.
  EXPECT_TRUE(tile->iconImgViewAdd()->image());
  EXPECT_EQ(tile->titleLabel()->text(), "更多");

  tile->setOftenData({{"module_name", "审批"}, {"icon_url", "http://127.0.0.1:1/s.png"}});
  EXPECT_FALSE(tile->iconImageView()->isHidden());
  EXPECT_TRUE(tile->iconImgViewAdd()->isHidden());
  EXPECT_EQ(UIImageView_WebCache::imageURL(*tile->iconImageView()), "http://127.0.0.1:1/s.png");
  EXPECT_TRUE(tile->iconImageView()->image());  // the placeholder until the picture comes

  // The filler wins over the name "x" that comes with it: the title ends up hidden and empty, and
  // the earlier picture is cleared.
  tile->setOftenData({{"null_cell", true}, {"module_name", "x"}});
  EXPECT_TRUE(tile->iconImageView()->isHidden());
  EXPECT_TRUE(tile->iconImgViewAdd()->isHidden());
  EXPECT_TRUE(tile->titleLabel()->isHidden());
  EXPECT_FALSE(tile->iconImageView()->image());
  EXPECT_EQ(tile->titleLabel()->text(), "");

  auto app = AppCenterCell::getAppItem(0);
  app->setMineData({{"app_name", "无图标"}});
  EXPECT_FALSE(app->iconImageView()->isHidden());
  EXPECT_TRUE(app->iconImageView()->image());
  // Without an icon address the tile still shows a picture, the placeholder, but has no address to
  // load from.
  EXPECT_EQ(UIImageView_WebCache::imageURL(*app->iconImageView()), "");
  EXPECT_EQ(app->titleLabel()->text(), "无图标");
  // Here the flag is the number 1, where the filler above has true; both make a filler.
  app->setMineData({{"null_cell", 1}});
  EXPECT_TRUE(app->titleLabel()->isHidden());
  EXPECT_FALSE(app->iconImageView()->image());
}

TEST_F(WorkbenchViews, ATouchDimsTheTileUntilItMovesEndsOrIsCancelled) {
  auto cell = shownCell(1);
  cell->setDataApp({{"group_name", "g"}, {"items", apps(1)}}, NSIndexPath::indexPathForRow(0, 1), taps);
  auto tile = tilesOf(*cell)[0];
  UIView& root = TouchDriver::rootOf(*tile);
  {
    // The finger goes down as it is created, so the dimming is checked before any other event.
    TouchDriver::Finger finger(root, TouchDriver::centerInRoot(*tile));
    EXPECT_EQ(tile->titleLabel()->alpha(), 0.7);
    EXPECT_EQ(tile->iconImageView()->alpha(), 0.7);
    CGPoint moved = TouchDriver::centerInRoot(*tile);
    // A shift of 2 points is already enough to end the dimming.
    moved.x += 2;
    finger.moveTo(moved);
    EXPECT_EQ(tile->titleLabel()->alpha(), 1.0);
    finger.cancel();
  }
  {
    TouchDriver::Finger finger(root, TouchDriver::centerInRoot(*tile));
    EXPECT_EQ(tile->iconImageView()->alpha(), 0.7);
    finger.cancel();
    EXPECT_EQ(tile->iconImageView()->alpha(), 1.0);
  }
  {
    // Two fingers are no tap: the touches end on the tile itself, which must not stay dimmed.
    TouchDriver::Finger first(root, TouchDriver::centerInRoot(*tile));
    TouchDriver::Finger second(root, TouchDriver::centerInRoot(*tile));
    second.up();
    first.up();
    EXPECT_EQ(tile->iconImageView()->alpha(), 1.0);
    EXPECT_EQ(tile->titleLabel()->alpha(), 1.0);
  }
  // Neither the moved, the cancelled nor the two-finger touch may count as a tap.
  EXPECT_TRUE(taps->taps.empty());
  {
    // A tap: recognised, and the tile is no longer dimmed when the app has opened.
    TouchDriver::Finger finger(root, TouchDriver::centerInRoot(*tile));
    finger.up();
  }
  // Drains the loop before counting, so a tap that is delivered late is still seen.
  sandbox.runUntilIdle();
  EXPECT_EQ(taps->taps.size(), 1u);
  EXPECT_EQ(tile->iconImageView()->alpha(), 1.0);
  EXPECT_EQ(tile->titleLabel()->alpha(), 1.0);
}

// Answers the left button alone, so a tap on the right one finds a delegate with nothing of its
// own to say to it.
struct LeftOnly : NaViewDelegate {
  void NaLeft() override { ++left; }
  int left = 0;
};

TEST_F(WorkbenchViews, TheBarLaysOutItsControlsAndSendsOnlyWhatTheDelegateAnswers) {
  for (auto model : {UIScreenModel::Phone375x667, UIScreenModel::Phone375x812}) {
    UIScreen::mainScreen().setModel(model);
    // The height of the status area, 44 on the taller phone and 20 on the other, which makes the
    // bar 88 or 64 high.
    const CGFloat top = model == UIScreenModel::Phone375x812 ? 44 : 20;
    auto bar = NaView::create({{0, 0}, {375, top + 44}});
    EXPECT_EQ(bar->leftBt()->frame(), CGRectMake(5, top, 44, 44));
    // The title leaves 44 points free on both sides: 375 - 2 * 44 = 287.
    EXPECT_EQ(bar->label()->frame(), CGRectMake(44, top, 287, 44));
    // Below the status area on every phone (at 30 it lay 14 points under the taller one).
    EXPECT_EQ(bar->rightBt()->frame(), CGRectMake(329, top + 10, 30, 30));
    EXPECT_EQ(bar->headBackView()->frame(), CGRectMake(0, 0, 375, top + 44));
    EXPECT_EQ(bar->headBackView()->alpha(), 0);
  }
  UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
  auto holder = UIViewController::create();
  driver.showInWindow(holder);
  auto bar = NaView::create({{0, 0}, {375, 64}});
  holder->view()->addSubview(bar);
  bar->setTitle("工作台");
  bar->setColor(UIColor::whiteColor());
  bar->setLeft_bt_Image("app_center_left_white");
  bar->setRight_bt_Image("icon_more_often");
  EXPECT_EQ(bar->label()->text(), "工作台");
  EXPECT_EQ(bar->left_bt_Image(), "app_center_left_white");
  LeftOnly delegate;
  bar->setDelegate(&delegate);
  ASSERT_TRUE(driver.tap(bar->leftBt()));
  // The right button takes the tap, yet the left count stays at 1.
  EXPECT_TRUE(driver.tap(bar->rightBt()));
  EXPECT_EQ(delegate.left, 1);
  // The delegate is a local declared after the bar, so it is destroyed first; clearing it keeps
  // the bar from holding a dangling pointer.
  bar->setDelegate(nullptr);
}

}  // namespace

namespace {

// Looks at direct subviews and returns the first image view that is not hidden, or null when there
// is none.
std::shared_ptr<UIImageView> shownPictures(const UIView& header) {
  for (const auto& sub : header.subviews()) {
    auto pictures = std::dynamic_pointer_cast<UIImageView>(sub);
    if (pictures && !pictures->isHidden()) return pictures;
  }
  return nullptr;
}

TEST_F(WorkbenchViews, ThePullHeaderShowsTheFiveFramesInOrder) {
  auto scroll = UIScrollView::create({{0, 0}, {375, 600}});
  auto header = MJChiBaoZiHeader::headerWithRefreshingBlock([] {});
  scroll->addSubview(header);
  auto idle = shownPictures(*header);
  ASSERT_TRUE(idle);
  // Pointers are compared here, so this counts on `imageNamed` giving the same object for the same
  // name.
  EXPECT_EQ(idle->image(), UIImage::imageNamed("vantrel_anim_0"));

  header->beginRefreshing();
  auto refreshing = shownPictures(*header);
  ASSERT_TRUE(refreshing);
  std::vector<std::shared_ptr<UIImage>> expected;
  for (int i = 0; i < 5; ++i) expected.push_back(UIImage::imageNamed("vantrel_anim_" + std::to_string(i)));
  EXPECT_EQ(refreshing->animationImages(), expected);
  // If the pictures were not found, both lists could hold nulls and still be equal; this shows
  // that the last frame really exists.
  EXPECT_TRUE(expected.back());
  header->endRefreshing();
}

}  // namespace
