/*
 * Checks how a collection view with a flow layout places items, creates and reuses cells, and
 * reports taps. Grid is data source and delegate at once: a test changes its counts and sizes, and
 * it notes the cells made and the selections told. The fixture registers the reusable views and
 * puts the collection view in a window, and a test then adjusts the layout and asks for a layout
 * pass. After that it compares frames, offsets and live cells with numbers worked out from the 320
 * by 200 view. Once data has been laid out, a change to it needs reloadData and another pass.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UICollectionViewCell.h"
#include "platform/uikit/UICollectionViewDataSource.h"
#include "platform/uikit/UICollectionViewDelegateFlowLayout.h"
#include "platform/uikit/UICollectionViewFlowLayout.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/ui/TouchDriver.h"

namespace {
class Grid : public UICollectionViewDataSource, public UICollectionViewDelegateFlowLayout {
 public:
  // One entry for each section, holding its number of items.
  std::vector<NSInteger> counts{10};
  std::map<NSIndexPath, CGSize> sizes;
  int made = 0;
  std::vector<std::string> log;

  NSInteger numberOfSectionsInCollectionView(UICollectionView&) override {
    return static_cast<NSInteger>(counts.size());
  }
  NSInteger numberOfItemsInSection(UICollectionView&, NSInteger s) override { return counts[s]; }
  std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView& view,
                                                               const NSIndexPath& ip) override {
    auto cell = view.dequeueReusableCellWithReuseIdentifier("tile", ip);
    // A new cell has tag 0 and gets the next number here; a reused one keeps the number it has. So
    // made counts distinct cells, and a tag shows which cell came back.
    if (cell && cell->tag() == 0) cell->setTag(++made);
    return cell;
  }
  std::shared_ptr<UICollectionReusableView> viewForSupplementaryElementOfKind(
      UICollectionView& view, const std::string& kind, const NSIndexPath& ip) override {
    return view.dequeueReusableSupplementaryViewOfKind(kind, "band", ip);
  }
  CGSize sizeForItemAtIndexPath(UICollectionView&, UICollectionViewLayout&, const NSIndexPath& ip) override {
    const auto it = sizes.find(ip);
    // The negative size means the item has none of its own, and the layout's item size applies.
    return it == sizes.end() ? CGSize{-1, -1} : it->second;
  }
  void didSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) override {
    log.push_back("select " + ip.description());
  }
  void didDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath& ip) override {
    log.push_back("deselect " + ip.description());
  }
};

// The index path must name an existing item, as the result is dereferenced without a check.
CGRect frameOf(UICollectionView& view, NSInteger section, NSInteger item) {
  return view.layoutAttributesForItemAtIndexPath(NSIndexPath(section, item))->frame();
}
}  // namespace

class CollectionViewTest : public ::testing::Test {
 protected:
  // Grid dequeues by the identifiers "tile" and "band", so they are registered before any layout
  // can ask for a cell. "band" is registered once for each kind, header and footer.
  void SetUp() override {
    layout->setItemSize({70, 70});
    view = UICollectionView::create(CGRectMake(0, 0, 320, 200), layout);
    view->registerClass<UICollectionViewCell>("tile");
    view->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(
        UICollectionElementKindSectionHeader, "band");
    view->registerClassForSupplementaryViewOfKind<UICollectionReusableView>(
        UICollectionElementKindSectionFooter, "band");
    view->setDataSource(grid);
    view->setDelegate(grid);
    window->addSubview(view);
  }
  // Declared first, so it is built before the window and the views and destroyed after them.
  ManualTime time;
  std::shared_ptr<TestWindow> window = TestWindow::create(CGRectMake(0, 0, 320, 480));
  std::shared_ptr<UICollectionViewFlowLayout> layout = UICollectionViewFlowLayout::create();
  std::shared_ptr<Grid> grid = std::make_shared<Grid>();
  std::shared_ptr<UICollectionView> view;
};

TEST_F(CollectionViewTest, VerticalFlowSpreadsFullLinesAndKeepsTheirColumnsOnTheLast) {
  layout->setItemSize({60, 60});
  layout->setSectionInset(UIEdgeInsetsMake(5, 10, 5, 10));
  // Only the height counts when scrolling vertically: the header's width is 0 here, yet its frame
  // below is 320 wide.
  layout->setHeaderReferenceSize({0, 30});
  layout->setFooterReferenceSize({0, 20});
  view->layoutIfNeeded();
  // 300 points across: four 60-point items; the 30 points left over widen the three gaps to 20.
  for (NSInteger i = 0; i < 4; ++i)
    EXPECT_EQ(frameOf(*view, 0, i), CGRectMake(10 + 80.0 * i, 35, 60, 60)) << i;
  EXPECT_EQ(frameOf(*view, 0, 4).origin.y, 35 + 60 + 10);
  // The last line (items 8 and 9) keeps the columns.
  EXPECT_EQ(frameOf(*view, 0, 9), CGRectMake(90, 35 + 140, 60, 60));
  // Header 30, inset 5, three lines of 60 with two gaps of 10, inset 5, footer 20.
  EXPECT_EQ(view->contentSize(), CGSizeMake(320, 30 + 5 + 200 + 5 + 20));
  auto header =
      view->supplementaryViewForElementKind(UICollectionElementKindSectionHeader, NSIndexPath(0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->frame(), CGRectMake(0, 0, 320, 30));
  // The footer lies below the 200 points in view: laid out, but without a view until it scrolls in.
  EXPECT_EQ(layout
                ->layoutAttributesForSupplementaryViewOfKind(UICollectionElementKindSectionFooter,
                                                             NSIndexPath(0, 0))
                ->frame(),
            CGRectMake(0, 240, 320, 20));
  EXPECT_EQ(view->supplementaryViewForElementKind(UICollectionElementKindSectionFooter, NSIndexPath(0, 0)),
            nullptr);
  // The view now shows 60 to 260, which takes in the footer at 240 to 260.
  view->setContentOffset({0, 60});
  EXPECT_NE(view->supplementaryViewForElementKind(UICollectionElementKindSectionFooter, NSIndexPath(0, 0)),
            nullptr);

  // A section of one item centres it; a taller item sets its line's height and the others sit in its middle.
  grid->counts = {1, 3};
  grid->sizes[NSIndexPath(1, 1)] = {70, 100};
  view->reloadData();
  view->layoutIfNeeded();
  // The item starts at 10 + 120 = 130, which leaves equal space on both sides of it.
  EXPECT_EQ(frameOf(*view, 0, 0).origin.x, 10 + (300 - 60) / 2);
  const CGRect tall = frameOf(*view, 1, 1);
  const CGRect small = frameOf(*view, 1, 0);
  // The line is 100 high, so the 60-point item starts 20 below its top and the two middles agree.
  EXPECT_EQ(CGRectGetMidY(tall), CGRectGetMidY(small));
}

TEST_F(CollectionViewTest, HorizontalFlowFillsColumnsAndPages) {
  layout->setScrollDirection(UICollectionViewScrollDirectionHorizontal);
  layout->setItemSize({80, 100});
  layout->setMinimumLineSpacing(0);
  layout->setMinimumInteritemSpacing(0);
  grid->counts = {12};
  view->setPagingEnabled(true);
  view->layoutIfNeeded();
  // Two items per column (200 high), columns 80 wide: six columns, 480 wide.
  EXPECT_EQ(frameOf(*view, 0, 1), CGRectMake(0, 100, 80, 100));
  // Items run down a column before they move right, so item 2 starts the second column.
  EXPECT_EQ(frameOf(*view, 0, 2), CGRectMake(80, 0, 80, 100));
  EXPECT_EQ(view->contentSize(), CGSizeMake(480, 200));

  // The drag turns the page, but a full page of 320 would pass the end: 480 of content less 320 in
  // view leaves 160 as the furthest offset.
  TouchDriver::panAt(*window, {300, 100}, {200, 100}, 0.1);
  EXPECT_EQ(view->contentOffset(), CGPointMake(160, 0));  // the last page ends at the content's end
}

TEST_F(CollectionViewTest, OnlyVisibleItemsGetCellsAndTheCellThatLeftComesBack) {
  grid->counts = {400};
  view->layoutIfNeeded();
  // 70-point items, 4 per line (320 wide), lines 80 apart; 200 points show three lines.
  EXPECT_EQ(view->visibleCells().size(), 12u);
  EXPECT_EQ(grid->made, 12);
  // Collects the tags of four items as a set, because which reused cell lands in which column does
  // not matter.
  auto tagsOf = [&](NSInteger from) {
    std::set<long> tags;
    for (NSInteger i = from; i < from + 4; ++i)
      tags.insert(view->cellForItemAtIndexPath(NSIndexPath(0, i))->tag());
    return tags;
  };
  const auto firstLine = tagsOf(0);
  view->setContentOffset({0, 80});  // the first line leaves, the fourth comes in
  view->layoutIfNeeded();
  EXPECT_EQ(view->cellForItemAtIndexPath(NSIndexPath(0, 0)), nullptr);
  // Items 12 to 15 carry the tags of the first line: its cells were reused, and made stays at 12.
  EXPECT_EQ(tagsOf(12), firstLine);
  EXPECT_EQ(grid->made, 12);

  view->scrollToItemAtIndexPath(NSIndexPath(0, 201), UICollectionViewScrollPositionCenteredVertically, false);
  const CGRect f = frameOf(*view, 0, 201);
  EXPECT_EQ(view->contentOffset().y, CGRectGetMidY(f) - 100);
  EXPECT_NE(view->cellForItemAtIndexPath(NSIndexPath(0, 201)), nullptr);
}

TEST_F(CollectionViewTest, TapSelectsThroughTheDelegate) {
  // The cells to tap exist only after a layout pass.
  view->layoutIfNeeded();
  TouchDriver::tap(*view->cellForItemAtIndexPath(NSIndexPath(0, 2)));
  RunLoop::advance(1);
  TouchDriver::tap(*view->cellForItemAtIndexPath(NSIndexPath(0, 5)));
  // One item is selected at a time: the second tap first reports the old item as deselected, then
  // the new one as selected.
  EXPECT_EQ(grid->log, (std::vector<std::string>{"select {0, 2}", "deselect {0, 2}", "select {0, 5}"}));
  EXPECT_TRUE(view->cellForItemAtIndexPath(NSIndexPath(0, 5))->isSelected());
  EXPECT_EQ(view->indexPathsForSelectedItems(), (std::vector<NSIndexPath>{NSIndexPath(0, 5)}));
  EXPECT_EQ(view->indexPathForItemAtPoint({5, 5}), NSIndexPath(0, 0));
  // Items are 70 wide with gaps of 40 / 3, so x = 75 lies between the first, ending at 70, and the
  // second, starting past 83.
  EXPECT_EQ(view->indexPathForItemAtPoint({75, 5}), std::nullopt);  // in the gap between two items
}

TEST_F(CollectionViewTest, AnUnregisteredIdentifierGivesNoCell) {
  // An unknown identifier gives null rather than an error, which is why Grid checks a cell before
  // it tags it.
  EXPECT_EQ(view->dequeueReusableCellWithReuseIdentifier("unknown", NSIndexPath(0, 0)), nullptr);
}
