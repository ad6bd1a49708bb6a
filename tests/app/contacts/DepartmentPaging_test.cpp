// A department's pages: asked one after the other while fewer records are held than the server
// counts, paused while another screen covers it, and never asked for without end when a page fails
// or brings nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/contacts/MyInfoViewController.h"
#include "app/contacts/VTDepartmentTableViewController.h"
#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "app/core/WebService.h"
#include "tests/support/foundation/AllocationMeter.h"
#include "tests/app/contacts/FakeDirectoryFixture.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Records 0 .. total-1 of a department, ten a page; a person every third record.
Value page(int index, int total) {
  Value org = Value::array();
  for (int i = index * 10; i < total && i < index * 10 + 10; ++i) {
    Value record = {{"id", std::to_string(100 + i)}, {"name", "记录" + std::to_string(i)}};
    if (i % 3 == 0) {
      record["is_person"] = false;
    } else if (i % 3 == 1) {
      record["is_person"] = true;
      record["bmr_user_id"] = "b" + std::to_string(i);
    }  // else: no "is_person", a person
    org.push_back(record);
  }
  return {{"code", 1}, {"total_count", total}, {"org", org}};
}

class DepartmentPaging : public FakeDirectoryTest {
 protected:
  // The department screen shown on a stack of its own.
  std::shared_ptr<VTDepartmentTableViewController> show() {
    auto screen = VTDepartmentTableViewController::create();
    screen->setOrgArray(Value::array({{{"id", "1"}, {"name", "澄帆置业"}, {"pid", ""}}}));
    screen->setTenantid("t1");
    screen->setOrg_id("1");
    screen->setFirstPush(true);
    stack = UINavigationController::create(UIViewController::create());
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    stack->pushViewController(screen, false);
    settle();
    return screen;
  }
  void settle() {
    for (int i = 0; i < 5; ++i) {
      sandbox.runUntilIdle();
      driver.settle();
    }
  }
  std::vector<int> pagesAsked() const {
    std::vector<int> pages;
    for (const auto& request : server.requestsFor("get-sub-address")) pages.push_back(request.body["page_index"]);
    return pages;
  }

  std::shared_ptr<UINavigationController> stack;
};

TEST_F(DepartmentPaging, TwentyFiveRecordsComeInThreePagesWithTheLoadingFooterUntilTheLast) {
  server.on("get-sub-address", [](const FakeAppServer::Request& request) {
    return FakeAppServer::success(page(request.body["page_index"], 25));
  });
  auto screen = show();
  EXPECT_EQ(pagesAsked(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(screen->subDepartments().size() + screen->people().size(), 25u);
  EXPECT_EQ(screen->subDepartments().size(), 9u);
  const auto first = server.requestsFor("get-sub-address").front().body;
  EXPECT_EQ(first["pid"], "1");
  EXPECT_EQ(first["tenant_id"], "t1");
  EXPECT_EQ(first["org_id"], "1");
  EXPECT_FALSE(driver.findByText("正在努力加载")) << "all records are in";
  EXPECT_TRUE(screen->emptyView()->isHidden());
}

TEST_F(DepartmentPaging, AFailedOrEmptyPageStopsTheChainUntilTheScreenComesBack) {
  struct Case {
    const char* name;
    std::function<FakeAppServer::Reply(int)> second;
  };
  const Case cases[] = {
      {"server error", [](int) { return FakeAppServer::status(500, "boom"); }},
      {"refusal", [](int) { return FakeAppServer::failure("忙"); }},
      {"empty page", [](int index) {
         Value empty = page(index, 25);
         empty["org"] = Value::array();
         return FakeAppServer::success(empty);
       }},
  };
  for (const Case& c : cases) {
    FakeAppServer local;
    bool broken = true;
    local.on("get-sub-address", [&](const FakeAppServer::Request& request) {
      const int index = request.body["page_index"];
      if (index == 1 && broken) return c.second(index);
      return FakeAppServer::success(page(index, 25));
    });
    setBmr_Host(local.baseURL());
    auto screen = show();
    auto asked = [&] {
      std::vector<int> pages;
      for (const auto& request : local.requestsFor("get-sub-address")) pages.push_back(request.body["page_index"]);
      return pages;
    };
    EXPECT_EQ(asked(), (std::vector<int>{0, 1})) << c.name << ": no endless chain";
    EXPECT_TRUE(screen->stopLoadNextData()) << c.name;
    EXPECT_TRUE(driver.findByText("正在努力加载")) << c.name << ": more is due";

    // Covered by another screen and back: the same page is asked again, then the rest.
    broken = false;
    stack->pushViewController(UIViewController::create(), false);
    settle();
    stack->popViewControllerAnimated(false);
    settle();
    EXPECT_EQ(asked(), (std::vector<int>{0, 1, 1, 2})) << c.name;
    EXPECT_EQ(screen->subDepartments().size() + screen->people().size(), 25u) << c.name;
  }
}

// An edit of the own profile (a new name or picture in the rows) shows the department afresh: the
// held records go and the pages are asked for again from the first.
TEST_F(DepartmentPaging, AProfileChangeReloadsFromTheFirstPage) {
  server.on("get-sub-address", [](const FakeAppServer::Request& request) {
    return FakeAppServer::success(page(request.body["page_index"], 25));
  });
  auto screen = show();
  ASSERT_EQ(pagesAsked(), (std::vector<int>{0, 1, 2}));
  NSNotificationCenter::defaultCenter().postNotificationName(kLoginUserInfoChangedNotifcation);
  settle();
  EXPECT_EQ(pagesAsked(), (std::vector<int>{0, 1, 2, 0, 1, 2}));
  EXPECT_EQ(screen->subDepartments().size(), 9u);
  EXPECT_EQ(screen->subDepartments().size() + screen->people().size(), 25u) << "no record held twice";
}

// With the app server down (or answering with an error) the first page never comes: that is said,
// not shown as an empty department.
TEST_F(DepartmentPaging, AFirstPageThatNeverComesIsSaidNotShownAsEmpty) {
  std::string downAddress;
  {
    FakeAppServer down;
    downAddress = down.baseURL();
  }
  server.on("get-sub-address", [](const FakeAppServer::Request&) { return FakeAppServer::status(502, "bad gateway"); });
  for (const std::string& address : {downAddress, server.baseURL()}) {
    SCOPED_TRACE(address);
    sandbox.advance(10);  // earlier toasts are gone
    settle();
    ASSERT_FALSE(driver.findByText("服务不可用。"));
    setBmr_Host(address);
    auto screen = show();
    EXPECT_TRUE(driver.findByText("服务不可用。"));
    EXPECT_TRUE(screen->emptyView()->isHidden());
    EXPECT_FALSE(driver.findByText("暂无成员"));
  }
}

// A hostile server's first page: 64 KiB of gzip that inflate to 64 MiB of a well-formed answer. The
// answer is cut off at the actions' bound while it arrives and the screen says what it says for a
// network failure; nothing near the inflated size is ever held.
TEST_F(DepartmentPaging, AFirstPageThatInflatesPastTheBoundFailsAsTheNetworkWould) {
  server.on("get-sub-address", [](const FakeAppServer::Request&) {
    return FakeAppServer::inflating(R"({"success": 1, "data": {"code": 1, "total_count": 1, "org": [)",
                                    std::size_t{64} << 20, R"({"id": "7", "name": "x", "is_person": false}]}})");
  });
  std::size_t largest = 0;
  std::size_t allocated = 0;
  std::shared_ptr<VTDepartmentTableViewController> screen;
  {
    AllocationMeter meter;
    screen = show();
    largest = meter.largest();
    allocated = meter.bytes();
  }
  EXPECT_TRUE(driver.findByText("服务不可用。"));
  EXPECT_TRUE(screen->subDepartments().empty());
  EXPECT_LE(largest, 2 * WebService::kMaxAnswerBytes);
  EXPECT_LE(allocated, std::size_t{48} << 20);
}

// A department of `people` people and three teams in one answer, as a server with large pages
// sends it.
Value wholeDepartment(int people) {
  Value org = Value::array();
  for (int i = 0; i < 3; ++i) {
    org.push_back({{"id", "d" + std::to_string(i)}, {"name", "小组" + std::to_string(i)}, {"is_person", false}});
  }
  for (int i = 0; i < people; ++i) {
    org.push_back({{"id", std::to_string(1000 + i)},
                   {"name", "同事" + std::to_string(i)},
                   {"is_person", true},
                   {"bmr_user_id", "b" + std::to_string(i)},
                   {"position", "置业顾问"},
                   {"phone", "138" + std::to_string(10000000 + i)}});
  }
  return {{"code", 1}, {"total_count", people + 3}, {"org", org}};
}

// The main thread's share of opening a department, counted in its allocations (its work, not its
// time): 20,000 people are read on a worker, so the main thread does no more for them than for the
// 200 of a department read at once; reading them there held it for about three frames.
TEST_F(DepartmentPaging, TwentyThousandPeopleCostTheMainThreadNoMoreThanTwoHundred) {
  std::map<int, std::size_t> mainAllocations;
  // The first opening pays for what every later one finds made (fonts, pictures).
  for (const int people : {200, 200, 20000}) {
    const Value answer = wholeDepartment(people);
    server.on("get-sub-address",
              [answer](const FakeAppServer::Request&) { return FakeAppServer::success(answer); });
    std::shared_ptr<VTDepartmentTableViewController> screen;
    {
      AllocationMeter meter(AllocationMeter::Threads::ThisOne);
      screen = show();
      ASSERT_TRUE(
          sandbox.runUntil([&] { return screen->people().size() == static_cast<std::size_t>(people); }));
      settle();
      mainAllocations[people] = meter.count();
    }
    EXPECT_EQ(screen->subDepartments().size(), 3u);
    EXPECT_EQ(screen->people()[static_cast<std::size_t>(people) - 1]["name"],
              "同事" + std::to_string(people - 1));
    EXPECT_FALSE(screen->tableView()->visibleCells().empty());
  }
  EXPECT_LE(mainAllocations[20000], 2 * mainAllocations[200])
      << "20,000 people: " << mainAllocations[20000] << ", 200 people: " << mainAllocations[200];
}

TEST_F(DepartmentPaging, AnEmptyDepartmentSaysSoWithoutAFooter) {
  server.on("get-sub-address", [](const FakeAppServer::Request&) { return FakeAppServer::success(page(0, 0)); });
  auto screen = show();
  EXPECT_EQ(pagesAsked(), (std::vector<int>{0}));
  EXPECT_FALSE(screen->emptyView()->isHidden());
  EXPECT_TRUE(driver.findByText("暂无成员"));
  EXPECT_FALSE(driver.findByText("正在努力加载"));
  EXPECT_TRUE(driver.saveScreenPNG("contacts/department-empty.png"));
}

}  // namespace
