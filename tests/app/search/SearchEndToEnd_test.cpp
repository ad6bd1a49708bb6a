// The search in the running application against the local app server: the contacts root's search
// bar, a pinyin prefix, the demo person and their card; a spoken call of the demo person.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/contacts/ContactCell.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactMainViewController.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "app/search/VTContactListCell.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VTContactUtility.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITextField.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

LocalAppServer& demoServer() {
  static LocalAppServer server;  // stopped at exit, which removes its data folder
  return server;
}

class SearchEndToEnd : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    demoServer().pointDeploymentHere();
    NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
    setBmr_Host(demoServer().baseURL());
    NSUserDefaults::standardUserDefaults().setObject(Value(LocalAppServer::kDemoUserId), kUserDefaultsBmrUserId);
    demoServer().signInDevice(LocalAppServer::kDemoUserId);
  }
  void TearDown() override {
    VTContactManager::sharedInstance().setIsSearchPeopleByContact(false);
    UIApplication::sharedApplication().reset();
    Reachability::setOverride(std::nullopt);
  }
  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(driver.topViewController());
  }

  UIDriver driver;
};

TEST_F(SearchEndToEnd, APinyinPrefixFindsTheDemoPersonWhoseRowOpensTheirCard) {
  auto root = ContactMainViewController::create();
  auto stack = UINavigationController::create(root);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  ASSERT_TRUE(sandbox.runUntil([&] { return !root->enterprises().empty(); }));
  driver.settle();

  // The root's bar never edits: it opens the search over the root.
  ASSERT_TRUE(driver.tap(root->searchBar()->searchTextField()));
  ASSERT_FALSE(root->childViewControllers().empty());
  auto search = std::dynamic_pointer_cast<VTContactSearchViewController>(root->childViewControllers().back());
  ASSERT_TRUE(search);
  EXPECT_TRUE(VTContactManager::sharedInstance().isSearchPeopleByContact());
  EXPECT_TRUE(search->showCategory());
  EXPECT_TRUE(search->btnVoice());

  driver.type(search->searchBar()->searchTextField(), "yanshi");
  ASSERT_TRUE(sandbox.runUntil([&] { return !search->progressStarting() && !search->searchResult().empty(); }));
  driver.settle();
  std::shared_ptr<VTContactListCell> row;
  for (const auto& cell : driver.findAllByClass<VTContactListCell>()) {
    if (cell->textLabel()->attributedText().string() == "演示用户" || cell->textLabel()->text() == "演示用户") row = cell;
  }
  ASSERT_TRUE(row);
  // The whole name answers "yanshi" through the first two characters' readings.
  EXPECT_EQ(row->textLabel()->attributedText().string(), "演示用户");
  // The root's own list lies under the search, which covers the whole screen.
  LayoutCheckOptions options;
  options.ignore = {root->searchBar().get()};
  EXPECT_TRUE(driver.saveScreenPNG("search/end_to_end_results.png", options));

  ASSERT_TRUE(driver.tap(row));
  auto card = top<ContactDetailViewController>();
  ASSERT_TRUE(card);
  ASSERT_TRUE(sandbox.runUntil([&] { return !card->arrTenants().empty(); }));
  driver.settle();
  EXPECT_TRUE(driver.findByText("演示用户"));
  // The opened person is remembered.
  EXPECT_EQ(VTContactUtility::getSearchHistoryStringList().value_or(Value())[0], "演示用户");
}

// The server previews a few people per enterprise; "more" asks it for the whole group by its id.
TEST_F(SearchEndToEnd, MoreUnderAnEnterpriseListsEveryColleagueTheServerFinds) {
  auto host = VTViewController::create();
  auto stack = UINavigationController::create(host);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  auto search = VTContactSearchViewController::openAsChild(host, false, false, false, true);
  driver.settle();
  // Every seeded colleague's number starts so; the demo user's does not.
  driver.type(search->searchBar()->searchTextField(), "139");
  ASSERT_TRUE(sandbox.runUntil([&] { return !search->progressStarting() && !search->searchResult().empty(); }));
  driver.settle();
  ASSERT_EQ(search->searchResult().size(), 1u);
  const Value group = search->searchResult()[0];
  EXPECT_EQ(group["contacts"].size(), 5u);
  EXPECT_EQ(group["total_count"], 36);
  EXPECT_EQ(search->numberOfRowsInSection(*search->tableView(), 0), 6);

  ASSERT_TRUE(driver.tapText("查看更多企业联系人   "));
  ASSERT_TRUE(sandbox.runUntil([&] { return !search->progressStarting() && search->canPopup(); }));
  driver.settle();
  ASSERT_EQ(search->searchAllResult().size(), 1u);
  EXPECT_EQ(search->searchAllResult()[0]["group_id"], group["group_id"]);
  EXPECT_EQ(search->searchAllResult()[0]["contacts"].size(), 36u);
  EXPECT_EQ(search->tableViewAllData()->numberOfRowsInSection(0), 36);
  EXPECT_FALSE(search->rightView()->isHidden());
  // The mixed list keeps its preview under the page.
  EXPECT_EQ(search->searchResult()[0]["contacts"].size(), 5u);
}

TEST_F(SearchEndToEnd, ASpokenCallOpensTheOnePersonFoundAndDialsThem) {
  auto host = VTViewController::create();
  auto stack = UINavigationController::create(host);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  auto search = VTContactSearchViewController::create();
  search->setSearchAction(1);
  search->setCurrentSearchKeyword("呼叫演示用户");
  search->setHidesBottomBarWhenPushed(true);
  stack->pushViewController(search, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return top<ContactDetailViewController>() != nullptr; }));
  EXPECT_EQ(search->parseFenci()["person"][0]["item"], "演示用户");
  sandbox.advance(0.1);
  sandbox.runUntilIdle();
  const auto& opened = UIApplication::sharedApplication().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back(), "telprompt:+8613800000000");
}

}  // namespace
