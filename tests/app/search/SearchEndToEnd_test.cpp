// The search in the running application against the local app server: the contacts root's search
// bar, a pinyin prefix, the demo person and their card; a spoken call of the demo person.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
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
#include "app/core/Utility.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSURLSession.h"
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

// A message of the demo user's, posted with the server's own command.
void postToDemo(const Value& message) {
  Value full = message;
  full["bmr_user_id"] = LocalAppServer::kDemoUserId;
  const auto run = LocalAppServer::runToEnd({"--data", demoServer().dataDir(), "--post-message", full.dump()});
  ASSERT_EQ(run.status, 0) << run.err;
}

// The apps a spoken sentence names come back from the server with their messages: groups with
// messages join the mixed list, empty ones are left out, a message row opens the message's page,
// and a list of two groups, or of one app message, opens nothing by itself.
TEST_F(SearchEndToEnd, ASpokenSentenceListsTheNamedAppsMessagesAndOpensOneOnlyWhenTapped) {
  postToDemo({{"app_code", "approval"},
              {"msg_type", "oa"},
              {"msg_content",
               {{"body", {{"title", "演示用户的请假申请"}, {"content", "申请人：<b>演示用户</b>"}}},
                {"message_url", "/apps/app.html?code=approval&item=900"}}}});
  postToDemo({{"app_code", "sales"},
              {"msg_type", "news"},
              {"share_type", 2},
              {"msg_content",
               {{"articles", Value::array({{{"title", "华东区销售简报"}, {"description", "本周<b>成交</b>八套"},
                                            {"picurl", ""}, {"url", "/apps/app.html?code=sales&article=7"}}})}}}});
  auto host = VTViewController::create();
  auto stack = UINavigationController::create(host);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  std::mutex mutex;
  Value answered;
  NSURLSession::setExchangeObserver([&](const NSURLSession::Exchange& exchange) {
    if (exchange.request.url.find("/voice-search") == std::string::npos) return;
    std::lock_guard lock(mutex);
    answered = Utility::parseHttpResponse(std::string(exchange.body.begin(), exchange.body.end()))["data"];
  });
  // The voice search screen as the voice input opens it with a sentence; its answer in.
  const auto spoken = [&](const std::string& sentence) {
    auto search = VTContactSearchViewController::create();
    search->setSearchAction(1);
    search->setCurrentSearchKeyword(sentence);
    search->setHidesBottomBarWhenPushed(true);
    stack->pushViewController(search, false);
    EXPECT_TRUE(sandbox.runUntil([&] { return !search->progressStarting() && !search->searchResult().empty(); }));
    sandbox.advance(0.1);  // a call or opening would follow now
    sandbox.runUntilIdle();
    driver.settle();
    return search;
  };

  auto search = spoken("演示用户的审批和公司公告");
  NSURLSession::setExchangeObserver(nullptr);
  EXPECT_EQ(top<VTContactSearchViewController>(), search) << "two groups: nothing opens by itself";
  const Value groups = search->searchResult();
  ASSERT_EQ(groups.size(), 2u) << groups.dump();
  EXPECT_EQ(groups[0]["records"][0]["bmr_user_id"], LocalAppServer::kDemoUserId);
  const Value& approvals = groups[1];
  EXPECT_EQ(approvals["type"], "server_message");
  EXPECT_EQ(approvals["app_code"], "approval");
  ASSERT_EQ(approvals["records"].size(), 1u) << "only the message that mentions the person";
  EXPECT_EQ(approvals["records"][0]["title"], "演示用户的请假申请");
  // The server answered the notices too, empty: the mixed list leaves them out.
  ASSERT_EQ(answered["apps"].size(), 2u) << answered.dump();
  EXPECT_EQ(answered["apps"][1]["app_code"], "notice");
  EXPECT_TRUE(answered["apps"][1]["records"].empty());
  EXPECT_TRUE(driver.saveScreenPNG("search/voice_app_messages.png"));

  std::shared_ptr<VTContactListCell> row;
  for (const auto& cell : driver.findAllByClass<VTContactListCell>()) {
    if (cell->textLabel()->attributedText().string() == "演示用户的请假申请" || cell->textLabel()->text() == "演示用户的请假申请") {
      row = cell;
    }
  }
  ASSERT_TRUE(row);
  ASSERT_TRUE(driver.tap(row));
  auto page = top<MainViewController>();
  ASSERT_TRUE(page) << "the message opens in a light-app page";
  EXPECT_EQ(page->startPage(), Utility::makeUrl(Value(demoServer().baseURL() + "/apps/app.html?code=approval&item=900")));
  EXPECT_EQ(page->app_code(), "approval");
  EXPECT_EQ(page->strTitle(), "审批");
  stack->popToRootViewControllerAnimated(false);
  driver.settle();

  // One app message alone opens nothing by itself either.
  auto sales = spoken("销售日报");
  EXPECT_EQ(top<VTContactSearchViewController>(), sales);
  ASSERT_EQ(sales->searchResult().size(), 1u);
  EXPECT_EQ(sales->searchResult()[0]["records"].size(), 1u);
  EXPECT_EQ(sales->searchResult()[0]["records"][0]["title"], "华东区销售简报");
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
