// The often-used apps screen: the list from the server in the launcher grid, edited and saved.
#include "app/workbench/UsualViewController.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/ToastView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/workbench/WorkbenchFixture.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/TouchDriver.h"
#include "tests/support/ui/UIDriver.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace usual_view_test {

using Ids = std::vector<std::string>;
constexpr const char* kList = "get-my-often-used";
constexpr const char* kSave = "set-my-often-used";

// Starts from an explicit array, so that no ids give an empty list and not a null value.
Value modules(const Ids& ids) {
  Value list = Value::array();
  for (const auto& id : ids) list.push_back({{"id", id}, {"module_name", "功能" + id}, {"icon_url", ""}, {"open_url", ""}});
  return list;
}

class UsualScreen : public AppSandboxTest {
 protected:
  void SetUp() override {
    VTContactManager::sharedInstance().setIsClicking(false);
    signInAgainst(server);
    NSNotificationCenter::defaultCenter().addObserver(this, MicroAppViewController::kOftenUsedChangedNotification,
                                                      [this](const NSNotification&) { ++changed; });
    answerSave(FakeAppServer::success({{"code", 1}}));
  }
  void TearDown() override {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // The fixture lets go of the screen and its stack before the queue is drained, after the
    // observer that points back to the fixture is gone.
    screen.reset();
    nav.reset();
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
  }
  void answerSave(FakeAppServer::Reply reply) {
    server.on(kSave, [reply](const FakeAppServer::Request&) { return reply; });
  }
  template <class Send>
  void settle(const char* action, Send send) {
    const std::size_t count = server.requestsFor(action).size() + 1;  // counted before sending
    send();
    // Waits in three stages: the request has reached the server, its reply has been worked
    // through, and the views have settled. Only then is the grid ready to be touched.
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(action).size() >= count; }));
    ASSERT_TRUE(sandbox.runUntilIdle());
    driver.settle();
  }
  void open(const Value& list) {
    // Set before the screen is pushed, since the push requests the list. A test may call open()
    // again, and each call builds a new screen and stack with the new answer.
    server.on(kList, [list](const FakeAppServer::Request&) {
      return FakeAppServer::success({{"code", 1}, {"modules", list}});
    });
    screen = UsualViewController::create();
    nav = UINavigationController::create(UIViewController::create());
    VTCustomUI::customStyleForNavigationBar(nav->navigationBar());  // opaque, as the application's stacks
    driver.showInWindow(nav);
    settle(kList, [&] { nav->pushViewController(screen, false); });
  }
  std::shared_ptr<NAMenuView> grid() {
    auto cell = std::dynamic_pointer_cast<VTAppCenterTableViewCell>(
        screen->tblMyOften()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    // Null when the first row has no grid cell. tile(), slot() and drag() use the grid without
    // asking, so they need an open screen with a visible list.
    return cell ? cell->naMenuController()->menuView() : nullptr;
  }
  std::shared_ptr<MyLauncherItem> tile(const std::string& id) {
    for (const auto& t : grid()->itemViews()) {
      if (t->appid() == id) return t;
    }
    return nullptr;
  }
  CGPoint slot(int index) {
    // Uses the grid's step of 93 by 103: position 2 has its middle at (233, 52), and position 4
    // starts the second row at (47, 155).
    return grid()->convertPointToView({(index % 4) * 93.0 + 47, (index / 4) * 103.0 + 52}, nullptr);
  }
  // Holds `id` into the edit mode and drags it to grid position `to`.
  void drag(const std::string& id, int to) {
    UIView& root = TouchDriver::rootOf(*grid());
    TouchDriver::Finger finger(root, TouchDriver::centerInRoot(*tile(id)));
    // A second of holding enters the edit mode and lifts the tile; a shorter press might be taken
    // for a tap.
    finger.hold(1.0);
    finger.moveTo(slot(to), 0.3, 6);
    // The finger stays down over the target until the reorder time has passed, and only then is
    // the tile dropped.
    sandbox.advance(NAMenuView::kReorderSeconds);
    finger.up();
    driver.settle();
  }
  Ids saved() {
    settle(kSave, [&] { ASSERT_TRUE(driver.tapText("保存")); });
    Ids ids;
    // Copied out of the request first, so the loop does not depend on how long the request object
    // lives.
    const Value sent = server.lastRequest(kSave)->body["modules"];
    // Ids must travel as strings on this screen, as get<std::string>() throws on a number. The
    // selection screen sends numbers for the same action.
    for (const Value& id : sent) ids.push_back(id.get<std::string>());
    return ids;
  }
  Ids shown() {
    Ids ids;
    // Reads the screen's data and not the tiles, so it shows whether a save or a failure reached
    // the list behind the grid.
    for (const Value& m : screen->arrData()) ids.push_back(Utility::noneNullString(m["id"]));
    return ids;
  }
  std::string toast() const {
    const auto active = ToastView::activeToast(*screen->view());
    return active ? active->message() : "";
  }

  UIDriver driver;
  FakeAppServer server;
  std::shared_ptr<UsualViewController> screen;
  std::shared_ptr<UINavigationController> nav;
  int changed = 0;
};

TEST_F(UsualScreen, TheGridHasALinePerFourTilesAndAnEmptyListShowsTheInvitation) {
  const struct {
    Ids ids;
    CGFloat height;
  } cases[] = {{{"1", "2", "3"}, 104}, {{"1", "2", "3", "4"}, 208}};
  for (const auto& c : cases) {
    open(modules(c.ids));
    UITableView& table = *screen->tblMyOften();
    // The whole grid sits in a single table row, so more apps make that row higher and never add
    // rows.
    EXPECT_EQ(table.numberOfRowsInSection(0), 1);
    EXPECT_EQ(screen->heightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)), c.height);
    EXPECT_EQ(screen->heightForHeaderInSection(table, 0), 35);
    EXPECT_TRUE(screen->viewNull()->isHidden());
  }
  open(Value::array());
  EXPECT_FALSE(screen->viewNull()->isHidden());
  EXPECT_TRUE(screen->tblMyOften()->isHidden());
  // Without apps the header shrinks from 35 to 0.1, not to zero, while the footer is exactly zero.
  EXPECT_EQ(screen->heightForHeaderInSection(*screen->tblMyOften(), 0), 0.1);
  EXPECT_EQ(screen->heightForFooterInSection(*screen->tblMyOften(), 0), 0);
  EXPECT_TRUE(driver.findByText("添加你最常用的功能"));
  // An answer that is not an array leaves the list as it is.
  NSNotificationCenter::defaultCenter().postNotificationName(WorkbenchHelper::kGetMyOftenUsedNotification);
  EXPECT_TRUE(screen->arrData().empty());
}

TEST_F(UsualScreen, SaveSendsTheGridOrderAsAListAndAnnouncesTheChange) {
  open(modules({"a", "b,c", "7"}));
  drag("a", 2);
  // Dropping the tile does not leave the edit mode; the save below does.
  EXPECT_TRUE(screen->isEdit());
  EXPECT_EQ(saved(), (Ids{"b,c", "7", "a"}));  // an id holding a comma stays one id
  EXPECT_FALSE(screen->isEdit());
  EXPECT_EQ(server.lastRequest(kSave)->body["bmr_user_id"], "42");
  // The change is announced through the notification center, so the queue is emptied before the
  // counter is read.
  sandbox.runUntilIdle();
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(shown(), (Ids{"b,c", "7", "a"}));
}

TEST_F(UsualScreen, ADeletionKeepsTheReorderOfTheSameEditPass) {
  open(modules({"a", "b", "c", "d"}));
  drag("a", 3);
  // The drag gives b, c, d, a, and removing c from that leaves b, d, a. Removing it from the
  // loaded list instead would bring a back to the front.
  ASSERT_TRUE(driver.tap(tile("c")->btnDel()));
  EXPECT_EQ(saved(), (Ids{"b", "d", "a"}));
}

TEST_F(UsualScreen, DeletingEveryTileSavesAnEmptyList) {
  open(modules({"a", "b"}));
  // Dragged onto its own place, which enters the edit mode without changing the order.
  drag("a", 0);
  ASSERT_TRUE(driver.tap(tile("a")->btnDel()));
  ASSERT_TRUE(driver.tap(tile("b")->btnDel()));
  // Ends the edit mode by a direct call, not by the button, and this alone must send the save.
  settle(kSave, [&] { screen->endEdit(); });
  // The field has to be an empty array, neither missing nor null, for the server to be told that
  // nothing is left.
  EXPECT_EQ(server.lastRequest(kSave)->body["modules"], Value::array());
}

// The save can fail at three levels: the code inside a successful answer, the answer as a whole,
// and the HTTP status. Each must end in the same message and the same restored list.
TEST_F(UsualScreen, AFailedSaveSaysSoAndRestoresTheLastSavedOrder) {
  const struct {
    const char* name;
    FakeAppServer::Reply reply;
  } cases[] = {
      {"code 0", FakeAppServer::success({{"code", 0}})},
      {"success 0", FakeAppServer::failure("错误")},
      {"HTTP 500", FakeAppServer::status(500, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(modules({"a", "b", "c"}));
    answerSave(c.reply);
    drag("a", 2);
    // The new order does go out, so the restored list below comes from handling the failure and
    // not from a drag that had no effect.
    EXPECT_EQ(saved(), (Ids{"b", "c", "a"}));
    sandbox.runUntilIdle();
    EXPECT_EQ(toast(), UsualViewController::kSaveFailed);
    EXPECT_EQ(shown(), (Ids{"a", "b", "c"}));
    driver.settle();
    // Checked on the tiles as well, after settling, because the data could be restored while the
    // grid still showed the dragged order.
    EXPECT_EQ(grid()->itemViews()[0]->appid(), "a");
    // The counter is not reset between the cases, so zero here covers the failures before this one
    // too.
    EXPECT_EQ(changed, 0);
  }
}

}  // namespace usual_view_test
}  // namespace
