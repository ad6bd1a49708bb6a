// The recent contacts of the contacts tab: merged newest first from the server, and a removal whose
// answer comes after the list was rebuilt takes out the person it was asked for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/RecentContactsList.h"
#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Drives the contacts screen against a fake server that builds its favorites answer from
// serverList at each request, so a test changes what the client gets by assigning that field and
// making the screen ask again. The test first checks the merged order by the names of the screen's
// entries. It then holds the removal's answer back with a promise, has the list rebuilt in another
// order, and releases the answer. The new order must be seen before the release, or the answer
// would not be late.
Value recentPerson(const std::string& id, const std::string& name, const std::string& time) {
  return {{"id", id}, {"bmr_user_id", "b" + id}, {"name", name}, {"org_id", "1"}, {"update_time", time}};
}

class RecentContacts : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(server.baseURL());
    NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
    server.on("get-root-address", [](const FakeAppServer::Request&) {
      return FakeAppServer::success({{"code", 1}, {"address", Value::array()}});
    });
    // Captures this and reads serverList when a request arrives, so a later assignment shows in
    // the next answer without a new handler.
    server.on("get-favorite-people", [this](const FakeAppServer::Request&) {
      return FakeAppServer::success({{"code", 1}, {"contacts", serverList}});
    });
  }
  void TearDown() override {
    UIApplication::sharedApplication().reset();
    Reachability::setOverride(std::nullopt);
  }
  std::vector<std::string> shown() const {
    std::vector<std::string> names;
    for (const RecentEntry& entry : screen->recentList()->entries()) names.push_back(entry.record.value("name", ""));
    return names;
  }

  FakeAppServer server;
  UIDriver driver;
  Value serverList;
  std::shared_ptr<ContactMainViewController> screen;
};

TEST_F(RecentContacts, TheServersPeopleAreListedNewestFirstAndALateRemovalFindsItsPerson) {
  // The input order is neither by time nor reversed: 1, 3, none and 2 December must come out as 乙,
  // 丁, 甲, 丙.
  serverList = Value::array({recentPerson("1", "甲", "2026-12-01 09:00:00"), recentPerson("2", "乙", "2026-12-03 09:00:00"),
                             recentPerson("3", "丙", ""), recentPerson("4", "丁", "2026-12-02 09:00:00")});
  screen = ContactMainViewController::create();
  auto stack = UINavigationController::create(screen);
  stack->navigationBar().setTranslucent(false);  // as every stack of the application
  driver.showInWindow(stack);
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->recentList()->entries().size() == 4; }));
  driver.settle();
  EXPECT_EQ(shown(), (std::vector<std::string>{"乙", "丁", "甲", "丙"})) << "an undated entry after every dated one";
  EXPECT_TRUE(driver.findByText("最近联系人"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/recent.png"));

  // The removal of 丁 (row 2) waits on the server while the list is rebuilt in another order.
  std::promise<void> release;
  // A shared_future can be copied into the handler's lambda by value, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> removals = 0;
  server.on("remove-favorite-people", [released, &removals](const FakeAppServer::Request&) {
    released.wait();
    ++removals;
    return FakeAppServer::success({{"code", 1}});
  });
  const long section = screen->recentSection();
  // 丁 is the second entry but row 2, so the people start at row 1 of this section.
  screen->commitEditingStyle(*screen->tableView(), UITableViewCellEditingStyleDelete,
                             NSIndexPath::indexPathForRow(2, section));
  // 丁 moves to the front and 丙 is gone. When the answer comes, row 2 holds 甲, so a removal by the
  // remembered row would take out the wrong person.
  serverList = Value::array({recentPerson("4", "丁", "2026-12-05 09:00:00"), recentPerson("1", "甲", "2026-12-04 09:00:00"),
                             recentPerson("2", "乙", "2026-12-03 09:00:00")});
  NSNotificationCenter::defaultCenter().postNotificationName("add_favorite_server");
  ASSERT_TRUE(sandbox.runUntil([&] { return shown() == std::vector<std::string>{"丁", "甲", "乙"}; }));
  release.set_value();
  // The counter rises before the answer is sent, so the wait also needs the shortened list.
  ASSERT_TRUE(sandbox.runUntil([&] { return removals == 1 && shown().size() == 2; }));
  driver.settle();
  EXPECT_EQ(shown(), (std::vector<std::string>{"甲", "乙"})) << "丁 left, wherever it stood";
  EXPECT_EQ(server.lastRequest("remove-favorite-people")->body["favorite_user_id"], "4");
  // Two people are left, and row 0 still counts: 2 + 1 = 3.
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(section), 3);
}

}  // namespace
