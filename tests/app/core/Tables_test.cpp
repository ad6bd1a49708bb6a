/*
 * Checks table helpers: whether a table is scrolled to its end, a picture laid behind the rows,
 * and a watermark as a cell's background. A small data source supplies clear cells to a 320 by 200
 * table with 44-point rows, so the content height is the row count times 44 and whatever lies
 * behind the cells shows in a snapshot.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITableViewCell.h"
#include "platform/uikit/UITableViewDataSource.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

class Rows final : public UITableViewDataSource {
 public:
  explicit Rows(NSInteger count) : count_(count) {}
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override { return count_; }
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView&, const NSIndexPath&) override {
    auto cell = UITableViewCell::create(UITableViewCellStyleDefault, "row");
    // An opaque cell would cover the picture that the layer test looks for.
    cell->setBackgroundColor(UIColor::clearColor());
    return cell;
  }

 private:
  NSInteger count_;
};

class TablesTest : public AppSandboxTest {
 protected:
  std::shared_ptr<UITableView> table(NSInteger rows) {
    // The fixture holds the data source, so it stays alive for the test whatever kind of reference
    // the table keeps. A second call replaces it.
    rows_ = std::make_shared<Rows>(rows);
    auto view = UITableView::create({0, 0, 320, 200});
    view->setRowHeight(44);
    view->setBackgroundColor(UIColor::clearColor());
    view->setDataSource(rows_);
    view->reloadData();
    view->layoutIfNeeded();
    return view;
  }
  std::shared_ptr<Rows> rows_;
};

TEST_F(TablesTest, TheBottomIsReachedWhenTheContentEndsWithinOnePoint) {
  EXPECT_TRUE(Utility::isTableBottom(*table(2)));  // 88 points of content in a 200-point table

  auto long_ = table(20);  // 880 points
  ASSERT_EQ(long_->contentSize().height, 880);
  const struct {
    CGFloat offset;
    bool bottom;
  } cases[] = {{0, false}, {678, false}, {679.5, true}, {680, true}};
  // The visible bottom is the offset plus 200. At 678 it is 878, two points short of 880; at 679.5
  // it is 879.5, within one point, and counts as the bottom.
  for (const auto& c : cases) {
    long_->setContentOffset({0, c.offset});
    EXPECT_EQ(Utility::isTableBottom(*long_), c.bottom) << c.offset;
  }
}

TEST_F(TablesTest, ALayerPictureLiesBehindTheRowsAndScrollsWithThem) {
  // Scale 1 makes one pixel one point, so the colour change lies exactly at y = 50.
  UIGraphicsBeginImageContextWithOptions({320, 100}, true, 1);
  CGContextRef ctx = UIGraphicsGetCurrentContext();
  CGContextSetFillColorWithColor(ctx, UIColor::redColor());
  CGContextFillRect(ctx, {0, 0, 320, 50});
  CGContextSetFillColorWithColor(ctx, UIColor::blueColor());
  CGContextFillRect(ctx, {0, 50, 320, 50});
  const auto picture = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();

  auto view = table(20);
  Utility::addTableLayerWithFrame({0, 0, 320, 100}, picture, *view);
  ASSERT_EQ(view->layer().sublayers().size(), 1u);
  // A negative z position draws the layer before siblings at the default of 0, and so behind the
  // cells.
  EXPECT_EQ(view->layer().sublayers()[0]->zPosition(), -1);
  EXPECT_EQ(view->snapshotImage(1)->colorAtPixel(10, 10), UIColor::redColor());
  view->setContentOffset({0, 50});
  // With an offset of 50, pixel row 10 shows content at y = 60, in the blue half. A picture fixed
  // to the view would still show red here.
  EXPECT_EQ(view->snapshotImage(1)->colorAtPixel(10, 10), UIColor::blueColor());
}

TEST_F(TablesTest, AWatermarkedCellBackgroundHasTheCellsSize) {
  VTSessionManager::sharedInstance().setLoginUserInfo({{"name", "李四"}});
  auto cell = UITableViewCell::create(UITableViewCellStyleDefault, "row");
  cell->setFrame({0, 0, 320, 60});
  Utility::setWatermarkForCell(*cell);
  // The cast gives null for any other kind of background view, which the next assertion catches
  // before the image is read.
  auto background = std::dynamic_pointer_cast<UIImageView>(cell->backgroundView());
  ASSERT_TRUE(background);
  ASSERT_TRUE(background->image());
  EXPECT_EQ(background->image()->size(), (CGSize{320, 60}));
}

}  // namespace
