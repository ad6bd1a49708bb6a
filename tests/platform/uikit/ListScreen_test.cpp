/*
 * Renders a full list screen to a PNG that a person can look at, after an automatic check of its
 * layout. A data source varies cell style, picture and accessory by row number, so a handful of
 * rows covers many combinations. The test stacks a search bar, a refresh header, a selected row
 * and a toast on top of that, lays everything out, and only then checks and renders it.
 */
#include <gtest/gtest.h>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/BadgeView.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UISearchBar.h"
#include "tests/platform/uikit/TableViewFixture.h"
#include "tests/platform/uikit/TestWindow.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/foundation/TestOutput.h"
#include "tests/support/ui/LayoutCheck.h"

namespace {
class StyledSource : public ListSource {
 public:
  std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
    static const UITableViewCellStyle styles[] = {UITableViewCellStyleDefault, UITableViewCellStyleValue1,
                                                  UITableViewCellStyleValue2, UITableViewCellStyleSubtitle};
    const auto style = styles[ip.row() % 4];
    // The style is part of the reuse identifier because it is chosen when a cell is created. With
    // one shared identifier, a row could be handed a cell of the wrong style.
    const std::string id = "style" + std::to_string(style);
    auto cell = table.dequeueReusableCellWithIdentifier(id);
    if (!cell) cell = UITableViewCell::create(style, id);
    cell->textLabel()->setText(rows[ip.section()][ip.row()]);
    // Not every style has a detail label, so the pointer is tested before use.
    if (auto detail = cell->detailTextLabel()) detail->setText("详情 " + std::to_string(ip.row()));
    // Even rows set a null image explicitly, which clears the picture a reused cell may still
    // carry.
    cell->imageView()->setImage(ip.row() % 2 ? UIImage::imageWithColor(UIColor::orangeColor(), {30, 30})
                                             : nullptr);
    static const UITableViewCellAccessoryType accessories[] = {
        UITableViewCellAccessoryDisclosureIndicator, UITableViewCellAccessoryCheckmark,
        UITableViewCellAccessoryDetailButton, UITableViewCellAccessoryDetailDisclosureButton,
        UITableViewCellAccessoryNone};
    cell->setAccessoryType(accessories[ip.row() % 5]);
    // Row 4 picks the None accessory above (4 % 5 = 4), and the badge takes that place. Only the
    // first section is long enough to have this row.
    if (ip.row() == 4) {
      auto badge = BadgeView::create();
      badge->setBadgeValue("12");
      cell->setAccessoryView(badge);
    }
    return cell;
  }
};
}  // namespace

TEST(ListScreenTest, ListRendersToAPngAPersonCanRead) {
  ManualTime time;
  auto window = TestWindow::create(CGRectMake(0, 0, 375, 667));
  window->setBackgroundColor(UIColor::whiteColor());
  // 20 + 647 = 667, so the table ends exactly at the window's bottom.
  auto table = UITableView::create(CGRectMake(0, 20, 375, 647));  // below the status bar
  auto source = std::make_shared<StyledSource>();
  source->rows = {{"消息中心", "工作台", "通讯录", "设置 Settings", "扫一扫"}, {"第二组", "Second"}};
  source->headerTitles = {std::string("最近"), std::string("更早")};
  source->indexTitles = {UITableViewIndexSearch, "A", "B"};
  table->setDataSource(source);
  table->setDelegate(source);
  auto search = UISearchBar::create(CGRectMake(0, 0, 375, 44));
  search->setPlaceholder("搜索");
  search->setShowsCancelButton(true);
  table->setTableHeaderView(search);
  window->addSubview(table);
  table->addSubview(RefreshHeader::headerWithRefreshingBlock(nullptr));
  table->layoutIfNeeded();
  // Row 1 of section 0 is selected without animation or scrolling, so the selected look is in the
  // picture at once.
  table->selectRowAtIndexPath(NSIndexPath(0, 1), false, UITableViewScrollPositionNone);
  // Set after the selection and the first layout, so that the pulled position is the one rendered.
  table->setContentOffset({0, -60});  // pulled a little, so the refresh header shows
  ToastView::makeToast(window, "无网络信号，请检查您的网络设置");
  window->layoutIfNeeded();
  expectCleanLayout(*window);
  ASSERT_TRUE(window->renderToPNG(testOutputPath("uikit/list_screen.png")));
  // The toast is taken down and the run loop drained, so that no pending work is left for the next
  // test.
  ToastView::hideAllToasts(*window);
  RunLoop::runUntilIdle();
}
