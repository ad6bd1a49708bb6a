// The often-used selection screen: stars by id, the rebuilt list on save, ids sent as numbers.
#include "app/workbench/UsualSelectViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/NAMenuView.h"
#include "app/workbench/UsualViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/workbench/WorkbenchFixture.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {

constexpr const char* kMine = "get-my-often-used";
constexpr const char* kAll = "get-all-often-used";
constexpr const char* kSave = "set-my-often-used";

// Keeps the id in the type it was given, 12 or "12", so the tests can mix both forms as the
// server's answers do. Only the visible name uses the text form.
Value module(const Value& id) {
  const std::string text = Utility::noneNullString(id);
  return {{"id", id}, {"module_name", "功能" + text}, {"icon_url", ""}, {"open_url", ""}};
}

class SelectScreen : public AppSandboxTest {
 protected:
  void SetUp() override {
    VTContactManager::sharedInstance().setIsClicking(false);
    signInAgainst(server);
    NSNotificationCenter::defaultCenter().addObserver(this, MicroAppViewController::kOftenUsedChangedNotification,
                                                      [this](const NSNotification&) { ++changed; });
    // The often-used list: 12 and 30; 30 is no longer offered.
    answer(kMine, FakeAppServer::success({{"code", 1}, {"modules", Value::array({module("12"), module(30)})}}));
    // 12 stands in both groups and is a number here but a string in the often-used list, so the
    // stars have to match ids across types and groups.
    groups(Value::array({{{"app_name", "审批"}, {"modules", Value::array({module(11), module(12)})}},
                         {{"app_name", "报表"}, {"modules", Value::array({module(12), module(13)})}}}));
    answer(kSave, FakeAppServer::success({{"code", 1}}));
  }
  void TearDown() override {
    // The callback captures this fixture, so it is removed before the remaining work runs and
    // before the fixture goes away.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    sandbox.runUntilIdle();
    // The override is static and would otherwise carry over into the next test.
    Reachability::setOverride(std::nullopt);
  }
  void answer(const char* action, FakeAppServer::Reply reply) {
    // The reply is captured by value and given to every request for the action. A test that
    // answers the same action again replaces what SetUp put there.
    server.on(action, [reply](const FakeAppServer::Request&) { return reply; });
  }
  void groups(const Value& apps) { answer(kAll, FakeAppServer::success({{"code", 1}, {"apps", apps}})); }
  template <class Send>
  void settle(const char* action, Send send) {
    // With no earlier request the count is 1, so the wait ends at the first new one. Counting
    // after send() could include that request already and then wait for one more.
    const std::size_t count = server.requestsFor(action).size() + 1;  // counted before sending
    send();
    // Seeing the request is not enough: the reply still has to be handled and the views laid out,
    // which the two steps after it do. A failed ASSERT leaves only this helper, not the test.
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(action).size() >= count; }));
    ASSERT_TRUE(sandbox.runUntilIdle());
    driver.settle();
  }
  // The often-used apps screen, then its add tile: the selection screen on top.
  void open() {
    usual = UsualViewController::create();
    nav = UINavigationController::create(UIViewController::create());
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());
    driver.showInWindow(nav);
    settle(kMine, [&] { nav->pushViewController(usual, false); });
    // The add tile of the real grid, tapped.
    auto cell = std::dynamic_pointer_cast<VTAppCenterTableViewCell>(
        usual->tblMyOften()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    std::shared_ptr<MyLauncherItem> add;
    for (const auto& tile : cell->naMenuController()->menuView()->itemViews()) {
      if (tile->appid() == NAMenuItem::kAddId) add = tile;
    }
    ASSERT_TRUE(add);
    // Opening the selection screen loads the groups, so the tap is settled on that action and the
    // new screen is complete when it is picked up below.
    settle(kAll, [&] { ASSERT_TRUE(driver.tap(add)); });
    select = std::dynamic_pointer_cast<UsualSelectViewController>(nav->topViewController());
    ASSERT_TRUE(select);
  }
  bool starred(NSInteger section, NSInteger row) {
    auto cell = std::dynamic_pointer_cast<EnterpriseAppCell>(
        select->tblAllCommon()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, section)));
    // A row without a cell, or with a cell of another type, also counts as not starred.
    return cell && cell->imgStar()->image() == UIImage::imageNamed("like");
  }
  void tapRow(NSInteger section, NSInteger row) {
    // Calls the delegate method directly, so the row need not be visible or hit by a touch.
    select->didSelectRowAtIndexPath(*select->tblAllCommon(), NSIndexPath::indexPathForRow(row, section));
  }

  UIDriver driver;
  FakeAppServer server;
  std::shared_ptr<UsualViewController> usual;
  std::shared_ptr<UsualSelectViewController> select;
  std::shared_ptr<UINavigationController> nav;
  int changed = 0;
};

TEST_F(SelectScreen, StarsFollowTheListByIdAndSaveKeepsTheOldOrderThenAddsInServerOrder) {
  open();
  EXPECT_FALSE(starred(0, 0));
  EXPECT_TRUE(starred(0, 1));
  EXPECT_TRUE(starred(1, 0));  // the same function in another group
  tapRow(1, 1);                // choose 13
  tapRow(0, 0);                // choose 11
  tapRow(0, 1);                // drop 12, in both groups at once
  select->tblAllCommon()->reloadData();
  EXPECT_FALSE(starred(1, 0));
  // 12 returns to the choice last of all, yet it is saved first: the place comes from the old
  // list, not from the order of the taps. Likewise 13 was chosen before 11 but follows it.
  tapRow(0, 1);  // and choose it again
  ASSERT_TRUE(select->navigationItem().rightBarButtonItem());
  // Taken before the save, because the often-used screen may ask for its list while the save is
  // still being settled.
  const std::size_t lists = server.requestsFor(kMine).size();
  settle(kSave, [&] { select->saveAction(); });
  // 12 stays first, 30 is no longer offered, 11 and 13 follow in server order; numbers on the wire.
  EXPECT_EQ(server.lastRequest(kSave)->body["modules"], Value::array({12, 11, 13}));
  sandbox.runUntilIdle();
  driver.settle();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(nav->topViewController(), usual);
  // The often-used screen took the saved list and asks the server for it again.
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(kMine).size() > lists; }));
}

TEST_F(SelectScreen, ANonNumericIdIsRefusedInsteadOfSavedAsZero) {
  // Replaces the groups from SetUp, which must happen before open() requests them. Row 1 is the id
  // that is no number.
  groups(Value::array({{{"app_name", "审批"}, {"modules", Value::array({module("12"), module("x-1")})}}}));
  open();
  tapRow(0, 1);
  const std::size_t before = server.requestsFor(kSave).size();
  // Not wrapped in settle(), which would wait for a request that must never be sent here.
  select->saveAction();
  sandbox.runUntilIdle();
  EXPECT_EQ(server.requestsFor(kSave).size(), before);
  EXPECT_TRUE(driver.findByText(UsualSelectViewController::kBadId));
  EXPECT_EQ(nav->topViewController(), select);
}

TEST_F(SelectScreen, AFailedSaveStaysWithTheChoice) {
  // The request itself succeeds and only the code inside the answer says no, so the screen has to
  // look at that code before it closes.
  answer(kSave, FakeAppServer::success({{"code", 0}}));
  open();
  tapRow(0, 0);
  settle(kSave, [&] { select->saveAction(); });
  EXPECT_TRUE(driver.findByText(UsualSelectViewController::kSaveFailed));
  EXPECT_EQ(nav->topViewController(), select);
  // No change is announced either, so other screens do not reload for a save that failed.
  EXPECT_EQ(changed, 0);
}

TEST_F(SelectScreen, NoGroupsShowTheEmptyStateWithoutSave) {
  groups(Value::array());
  open();
  EXPECT_FALSE(select->vNull()->isHidden());
  // With nothing to choose from there is no save button, so an empty choice cannot replace the
  // stored list from here.
  EXPECT_FALSE(select->navigationItem().rightBarButtonItem());
  EXPECT_TRUE(driver.findByText("当前没有授权可使用的功能"));
}

}  // namespace
