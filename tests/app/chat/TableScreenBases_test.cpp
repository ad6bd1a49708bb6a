// The table screen bases: the watermark under the table, the refresh controls a screen turns on,
// the finishing of a load, and the background tap that ends editing.
#include <gtest/gtest.h>

#include "app/chat/EaseRefreshTableViewController.h"
#include "app/chat/EaseViewController.h"
#include "platform/uikit/RefreshFooter.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UITextField.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Rows are numbers; counts its hooks.
class NumberTable final : public EaseRefreshTableViewController {
 public:
  // The hook records the call and does nothing else, so the control keeps refreshing until the
  // test itself calls tableViewDidFinishTriggerHeader.
  void tableViewDidTriggerHeaderRefresh() override { ++headerLoads; }
  void tableViewDidTriggerFooterRefresh() override { ++footerLoads; }
  NSInteger numberOfRowsInSection(UITableView&, NSInteger) override {
    // Reads the data as it is now, whereas the table goes on reporting the count from its last
    // reload; the difference between the two shows whether a reload took place.
    return static_cast<NSInteger>(dataArray().size());
  }
  int headerLoads = 0;
  int footerLoads = 0;
};

class TableScreenBasesTest : public AppSandboxTest {
 protected:
  std::shared_ptr<NumberTable> show() {
    auto screen = std::make_shared<NumberTable>();
    auto navigation = UINavigationController::create(screen);
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    return screen;
  }
  // Looks at direct subviews and does not descend further. The dynamic_cast also counts types
  // derived from T.
  template <class T>
  static int countOf(const UIView& view) {
    int n = 0;
    for (const auto& sub : view.subviews()) n += dynamic_cast<T*>(sub.get()) ? 1 : 0;
    return n;
  }
  UIDriver driver;
};

TEST_F(TableScreenBasesTest, TheWatermarkLiesUnderTheTableWhichFillsTheView) {
  auto screen = show();
  const auto& subviews = screen->view()->subviews();
  ASSERT_EQ(subviews.size(), 2u);
  // Subviews are ordered from back to front, so index 0 is drawn beneath index 1.
  EXPECT_EQ(subviews[0], screen->imgV_watermark());
  EXPECT_EQ(subviews[1], screen->tableView());
  EXPECT_EQ(screen->tableView()->frame(), screen->view()->bounds());
  EXPECT_EQ(screen->imgV_watermark()->frame(), screen->view()->bounds());
  EXPECT_EQ(screen->tableView()->tableFooterView(), screen->defaultFooterView());
  EXPECT_EQ(screen->page(), 0);
  EXPECT_EQ(screen->style(), UITableViewStylePlain);
}

TEST_F(TableScreenBasesTest, NoControlUntilTurnedOnAndOneControlPerSide) {
  auto screen = show();
  EXPECT_FALSE(RefreshHeader::headerOf(*screen->tableView()));
  EXPECT_FALSE(RefreshFooter::footerOf(*screen->tableView()));
  // With no header in the table there is nothing to start, so the hook count must stay at 0.
  screen->autoTriggerHeaderRefresh();
  EXPECT_EQ(screen->headerLoads, 0);

  screen->setShowRefreshHeader(true);
  screen->setShowRefreshHeader(true);
  screen->setShowRefreshFooter(true);
  EXPECT_EQ(countOf<RefreshHeader>(*screen->tableView()), 1);
  EXPECT_EQ(countOf<RefreshFooter>(*screen->tableView()), 1);
  // Turning it off only clears the flag; the control stays.
  screen->setShowRefreshHeader(false);
  EXPECT_EQ(countOf<RefreshHeader>(*screen->tableView()), 1);
  // The old header is still in the table at this point, so turning the flag on again must reuse
  // it. Adding one on each change from off to on would give a count of 2 here.
  screen->setShowRefreshHeader(true);
  EXPECT_EQ(countOf<RefreshHeader>(*screen->tableView()), 1);

  // The header hook is checked straight after this call, without running the queue. The footer
  // below is checked after runUntilIdle.
  screen->autoTriggerHeaderRefresh();
  EXPECT_EQ(screen->headerLoads, 1);
  RefreshFooter::footerOf(*screen->tableView())->beginRefreshing();
  sandbox.runUntilIdle();
  EXPECT_EQ(screen->footerLoads, 1);
}

TEST_F(TableScreenBasesTest, FinishingALoadReloadsOnlyWhenAskedAndStopsTheControl) {
  auto screen = show();
  screen->setShowRefreshHeader(true);
  auto header = RefreshHeader::headerOf(*screen->tableView());
  header->beginRefreshing();
  sandbox.runUntilIdle();
  // Assigning through the returned reference changes the screen's data without telling the table.
  screen->dataArray() = {1, 2, 3};
  // The second argument asks for the reload. With false the header stops but the table still
  // reports 0 rows for the 3 items; the same call with true brings it to 3.
  screen->tableViewDidFinishTriggerHeader(true, false);
  EXPECT_TRUE(header->isRefreshing());  // later, on the main queue
  sandbox.runUntilIdle();
  EXPECT_FALSE(header->isRefreshing());
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);

  screen->tableViewDidFinishTriggerHeader(true, true);
  sandbox.runUntilIdle();
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 3);
}

TEST_F(TableScreenBasesTest, FinishingWithoutAControlOnlyReloads) {
  auto screen = show();
  screen->dataArray() = {1};
  // Neither control was turned on, so finishing has nothing to stop, yet the one stored item must
  // still reach the table.
  screen->tableViewDidFinishTriggerHeader(false, true);
  sandbox.runUntilIdle();
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(TableScreenBasesTest, ABackgroundTapEndsEditingUnlessTurnedOff) {
  auto screen = std::make_shared<EaseViewController>();
  auto navigation = UINavigationController::create(screen);
  navigation->navigationBar().setTranslucent(false);
  driver.showInWindow(navigation);
  auto field = UITextField::create(CGRectMake(20, 20, 200, 30));
  screen->view()->addSubview(field);
  EXPECT_TRUE(screen->endEditingWhenTap());

  ASSERT_TRUE(field->becomeFirstResponder());
  // The field ends at y 50 in the view, so a tap at y 300 lands well below it, on the background.
  driver.tapAt({150, 300});
  EXPECT_FALSE(field->isFirstResponder());

  screen->setEndEditingWhenTap(false);
  // The first tap took the focus away, so the field needs it back before the second tap can prove
  // anything.
  ASSERT_TRUE(field->becomeFirstResponder());
  driver.tapAt({150, 300});
  EXPECT_TRUE(field->isFirstResponder());
}

}  // namespace
