// The search screen over a test app server, a phone book of vCards and message caches: panels,
// grouped results and their order, the stale-answer guard, the group page, offline search.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <algorithm>
#include <memory>
#include <mutex>

#include "app/contacts/ContactDetailViewController.h"
#include "app/contacts/ContactObjectManager.h"
#include "app/contacts/MyCollectionViewController.h"
#include "app/contacts/RecentContactsList.h"
#include "app/contacts/VTContactManager.h"
#include "app/core/BmrHost.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/search/LocalMessageSearch.h"
#include "app/search/SearchHelper.h"
#include "app/search/VTContactListCell.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VTContactUtility.h"
#include "app/web/MainViewController.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/device/ABAddressBook.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIPanGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// The server's groups for a keyword: one enterprise group whose people are named after the keyword.
Value peopleGroup(const std::string& keyword, int shown, int total) {
  Value contacts = Value::array();
  for (int i = 0; i < shown; ++i) {
    contacts.push_back({{"name", keyword + "同事" + std::to_string(i)}, {"bmr_user_id", "b" + std::to_string(i)},
                        {"id", std::to_string(i)}, {"org_id", "9"}});
  }
  return {{"group_id", "t-1"}, {"group_name", "演示企业"}, {"org_id", "9"}, {"total_count", total}, {"contacts", contacts}};
}

class SearchScreen : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(server.baseURL());
    NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
    folder_ = Sandbox::home() + "/phonebook";
    std::filesystem::create_directories(folder_);
    ABAddressBook::setSource(std::make_shared<ABVCardFolderSource>(folder_));
    ABAddressBook::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    ContactObjectManager::resetSharedInstance();
    LocalMessageSearch::clearCache();
    server.on("search-contact", [](const FakeAppServer::Request& request) {
      const std::string keyword = request.body.value("keyword", "");
      const bool all = !request.body.value("group_id", "").empty();
      if (keyword.find("无") != std::string::npos) return FakeAppServer::success({{"code", 1}, {"group", Value::array()}});
      return FakeAppServer::success(
          {{"code", 1}, {"group", Value::array({peopleGroup(keyword, all ? 8 : 5, 8)})}});
    });
  }
  void TearDown() override {
    UIScreen::mainScreen().setModel(UIScreenModel::Phone375x667);
    UIApplication::sharedApplication().reset();
    ContactObjectManager::resetSharedInstance();
    ABAddressBook::resetDevice();
    LocalMessageSearch::clearCache();
    Reachability::setOverride(std::nullopt);
  }

  void addPerson(const std::string& file, const std::string& n, const std::string& tel) {
    std::ofstream(folder_ + "/" + file) << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" << file << "\r\nN:" << n
                                        << ";;;\r\nTEL;TYPE=CELL:" << tel << "\r\nEND:VCARD\r\n";
  }
  void readPhoneBook() {
    ContactObjectManager::sharedInstance().getLocalContactArray();
    ASSERT_TRUE(sandbox.runUntil([] { return ContactObjectManager::sharedInstance().contactObjectArray() != nullptr; }));
  }
  void writeMessages(const Value& messages) {
    const Value index = {{"appLogo", ""}, {"msglist", messages}};
    ASSERT_TRUE(FastCoder::archiveRootObject(index, Utility::documentsDirectory() + "/MessageSearchList_3021_管理简讯.fastSearch"));
  }
  static Value textMessage(const std::string& content, const std::string& time) {
    return {{"msg_type", "text"}, {"msg_time", time}, {"msg_content", {{"content", content}}}};
  }

  // A search opened over a plain screen in a navigation stack, as the tabs' roots open it.
  std::shared_ptr<VTContactSearchViewController> open(bool showCategory = true) {
    host = VTViewController::create();
    auto stack = UINavigationController::create(host);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    auto search = VTContactSearchViewController::openAsChild(host, showCategory, true, false, true);
    driver.settle();
    return search;
  }
  std::vector<std::string> groupNames(const std::shared_ptr<VTContactSearchViewController>& search) {
    std::vector<std::string> names;
    for (const Value& group : search->searchResult()) names.push_back(group.value("group_name", ""));
    return names;
  }
  void typeKeyword(const std::shared_ptr<VTContactSearchViewController>& search, const std::string& text) {
    driver.type(search->searchBar()->searchTextField(), text);
    ASSERT_TRUE(sandbox.runUntil([&] { return !search->progressStarting(); }));
    driver.settle();
  }

  FakeAppServer server;
  UIDriver driver;
  std::shared_ptr<VTViewController> host;
  std::string folder_;
};

TEST_F(SearchScreen, PanelsShowTheNewestEightKeywordsAndTheCategoriesBesideThem) {
  for (int i = 0; i < 9; ++i) VTContactUtility::saveSearchHistoryString(Value(i == 8 ? "很长很长很长很长很长很长很长很长的关键字" : "k" + std::to_string(i)));
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    auto search = open();
    const double w = UIScreen::mainScreen().bounds().size.width;
    const double h = UIScreen::mainScreen().bounds().size.height;
    EXPECT_TRUE(search->isHistory());
    EXPECT_EQ(search->historyArray().size(), 8u);
    EXPECT_EQ(search->historyArray()[0], "很长很长很长很长很长很长很长很长的关键字");
    EXPECT_EQ(search->searchType(), 0);
    EXPECT_TRUE(search->searchBar()->searchTextField()->isFirstResponder());
    // Geometry of a text search with categories over a tab bar.
    EXPECT_EQ(search->view()->frame(), CGRectMake(0, 0, w, h - 48));
    EXPECT_EQ(search->searchBar()->frame(), CGRectMake(0, 20, w, 44));
    EXPECT_EQ(search->tableView()->frame(), CGRectMake(0, 64, w, h - 64 - 49));
    EXPECT_EQ(search->categoryView()->frame().origin.x, w / 2);
    EXPECT_EQ(search->historyView()->frame(), CGRectMake(16, 0, w / 2, 400));
    auto clear = std::dynamic_pointer_cast<UIButton>(driver.findByText("清除历史记录"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->frame().origin.y, 350);
    // One character: 48 points; a long keyword is capped at half the screen less 20.
    auto shortOne = driver.findByText("k7");
    ASSERT_TRUE(shortOne);
    EXPECT_EQ(shortOne->frame().size.width, 48);
    auto longOne = std::dynamic_pointer_cast<UIButton>(driver.findByText("很长很长很长很长很长很长很长很长的关键字"));
    ASSERT_TRUE(longOne);
    EXPECT_EQ(longOne->frame().size.width, w / 2 - 20);
    LayoutCheckOptions options;
    options.mayTruncate = {longOne.get(), longOne->titleLabel().get()};
    EXPECT_TRUE(driver.saveScreenPNG("search/panels_" + std::to_string(static_cast<int>(w)) + ".png", options));
    driver.keyWindow()->setHidden(true);
  }
}

TEST_F(SearchScreen, CategoriesChooseTheSourcesAndClearingMovesThePanelBack) {
  VTContactUtility::saveSearchHistoryString(Value("旧词"));
  auto search = open();
  auto messages = std::dynamic_pointer_cast<UIButton>(driver.findByText("消息"));
  ASSERT_TRUE(messages);
  driver.tap(messages);
  EXPECT_EQ(search->searchType(), 2);
  EXPECT_EQ(search->searchBar()->placeholder(), "在消息中搜索");
  driver.tap(messages);
  EXPECT_EQ(search->searchType(), 0);
  EXPECT_EQ(search->searchBar()->placeholder(), "搜索");
  driver.tapText("清除历史记录");
  EXPECT_FALSE(search->historyView());
  EXPECT_EQ(search->categoryView()->frame().origin.x, 16);
  EXPECT_EQ(VTContactUtility::getSearchHistoryStringList().value_or(Value()), Value::array());

  // Contacts switched off: only messages are searched, whatever is tapped.
  UIApplication::sharedApplication().reset();
  NSUserDefaults::standardUserDefaults().setBool(false, "ud_address_enable");
  search = open();
  EXPECT_EQ(search->searchType(), 2);
  EXPECT_FALSE(UIDriver::isVisible(*driver.findByText("联系人", {nullptr, true})));
  typeKeyword(search, "王");
  EXPECT_TRUE(server.requestsFor("search-contact").empty());
}

TEST_F(SearchScreen, ResultsComeAsPhoneBookServerAndMessageGroupsWithMoreRows) {
  MsgDetailViewController::registerStoryboard();  // as the messages tab does at launch
  for (int i = 0; i < 7; ++i) addPerson("p" + std::to_string(i) + ".vcf", "王;小" + std::to_string(i), "1380000000" + std::to_string(i));
  readPhoneBook();
  Value messages = Value::array();
  for (int i = 0; i < 7; ++i) messages.push_back(textMessage("王总的周报 " + std::to_string(i), "2026-01-0" + std::to_string(i + 1) + " 10:00:00"));
  writeMessages(messages);
  auto search = open();
  typeKeyword(search, "wang");
  EXPECT_FALSE(search->isHistory());
  EXPECT_EQ(groupNames(search), (std::vector<std::string>{"手机通讯录", "演示企业", "消息"}));
  // Every keystroke asked; the last one with the whole keyword.
  std::optional<FakeAppServer::Request> request;
  for (const auto& asked : server.requestsFor("search-contact")) {
    if (asked.body.value("keyword", "") == "wang") request = asked;
  }
  ASSERT_TRUE(request);
  const Value expected = {{"bmr_user_id", "u1"}, {"keyword", "wang"}, {"group_id", ""}, {"search_mode", "view"}};
  for (const auto& [key, value] : expected.items()) {
    EXPECT_EQ(request->body.value(key, Value()), value) << key;
  }
  // Five rows each and a "more" row, since every group counts more.
  UITableView& table = *search->tableView();
  for (NSInteger section = 0; section < 3; ++section) EXPECT_EQ(search->numberOfRowsInSection(table, section), 6);
  const char* more[] = {"查看更多手机联系人  ", "查看更多企业联系人   ", "查看更多消息  "};
  for (NSInteger section = 0; section < 3; ++section) {
    const auto cell = search->cellForRowAtIndexPath(table, NSIndexPath(section, 5));
    EXPECT_EQ(cell->textLabel()->text(), more[section]);
  }
  // The rows colour what matched.
  bool highlighted = false;
  for (const auto& row : driver.findAllByClass<VTContactListCell>()) {
    highlighted = highlighted || !row->textLabel()->attributedText().string().empty();
  }
  EXPECT_TRUE(highlighted);
  // A title without a detail line sits in the middle of its row; with one, above it.
  int centred = 0;
  for (const auto& row : driver.findAllByClass<VTContactListCell>()) {
    const double height = row->bounds().size.height;
    const CGRect title = row->textLabel()->frame();
    const CGRect detail = row->detailTextLabel()->frame();
    EXPECT_EQ(title.origin.x, 60);
    EXPECT_GT(title.size.height, 0);
    EXPECT_EQ(detail.origin.y, height - detail.size.height - 8);
    if (row->detailTextLabel()->text().empty()) {
      EXPECT_NEAR(CGRectGetMidY(title), height / 2, 0.5) << row->textLabel()->text();
      ++centred;
    } else {
      EXPECT_LE(CGRectGetMaxY(title), detail.origin.y) << row->textLabel()->text();
    }
  }
  EXPECT_GT(centred, 0);
  EXPECT_TRUE(driver.saveScreenPNG("search/results.png"));

  // "More" on the messages: every match on the group page, which a drag to the right closes.
  table.scrollToRowAtIndexPath(NSIndexPath(2, 5), UITableViewScrollPositionBottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tapText("查看更多消息  "));
  ASSERT_EQ(search->searchAllResult().size(), 1u);
  EXPECT_EQ(search->searchAllResult()[0]["contacts"].size(), 7u);
  EXPECT_FALSE(search->rightView()->isHidden());
  EXPECT_TRUE(search->canPopup());
  EXPECT_EQ(search->tableView()->frame().origin.x, -UIScreen::mainScreen().bounds().size.width / 2);
  EXPECT_EQ(search->backButton()->frame().origin.x, 0);
  EXPECT_EQ(search->tableViewAllData()->numberOfRowsInSection(0), 7);
  // The page's rows show what the mixed list's rows show; a tap opens the whole message.
  auto newest = std::dynamic_pointer_cast<VTContactListCell>(search->tableViewAllData()->cellForRowAtIndexPath(NSIndexPath(0, 0)));
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->textLabel()->text(), "管理简讯");
  EXPECT_EQ(newest->detailTextLabel()->attributedText().string(), "王总的周报 6");
  ASSERT_TRUE(driver.tap(newest));
  auto single = std::dynamic_pointer_cast<MsgDetailViewController>(driver.topViewController());
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->showOnlyOneMsg);
  EXPECT_EQ(single->app_code, "3021");
  EXPECT_EQ(single->title_name, "管理简讯");
  EXPECT_EQ(single->messageDetail, messages[6]);
  driver.visibleNavigationController()->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_FALSE(search->rightView()->isHidden());
  // The mixed list waits half off the screen under the page.
  LayoutCheckOptions pageOptions;
  pageOptions.ignore = {search->tableView().get()};
  EXPECT_TRUE(driver.saveScreenPNG("search/group_page.png", pageOptions));
  // A drag of a quarter of the width springs back; more closes.
  const double w = search->view()->bounds().size.width;
  driver.pan(search->rightView(), CGPointMake(w / 4, 0));
  EXPECT_FALSE(search->rightView()->isHidden());
  EXPECT_EQ(search->rightView()->frame().origin.x, 0);
  driver.pan(search->rightView(), CGPointMake(w / 2, 0));
  EXPECT_TRUE(search->rightView()->isHidden());
  EXPECT_FALSE(search->canPopup());
  EXPECT_EQ(search->tableView()->frame().origin.x, 0);
  EXPECT_EQ(search->backButton()->frame().origin.x, -40);

  // "More" on the phone book: every match, without a server request.
  const std::size_t asked = server.requestsFor("search-contact").size();
  table.scrollToRowAtIndexPath(NSIndexPath(0, 5), UITableViewScrollPositionBottom, false);
  driver.settle();
  ASSERT_TRUE(driver.tapText("查看更多手机联系人  "));
  EXPECT_EQ(server.requestsFor("search-contact").size(), asked);
  ASSERT_EQ(search->searchAllResult().size(), 1u);
  EXPECT_EQ(search->searchAllResult()[0]["contacts"].size(), 7u);
}

TEST_F(SearchScreen, AnOlderAnswerNeverShowsOverANewerOne) {
  // The answer for "w" is held until the one for "wa" has been shown, then let go.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  server.on("search-contact", [released](const FakeAppServer::Request& request) {
    const std::string keyword = request.body.value("keyword", "");
    if (keyword == "w") released.wait();
    return FakeAppServer::success({{"code", 1}, {"group", Value::array({peopleGroup(keyword, 1, 1)})}});
  });
  auto search = open();
  // Keystrokes straight into the focused field: the driver would wait for the held answer.
  auto field = search->searchBar()->searchTextField();
  ASSERT_TRUE(field->isFirstResponder());
  field->insertText("w");
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestCount() >= 1; }, 10));
  // The clock stands still: both keystrokes fall in the same millisecond.
  field->insertText("a");
  EXPECT_EQ(search->currentSearchKeyword(), "wa");
  const bool shown = sandbox.runUntil([&] { return search->searchResult().size() == 1; }, 10);
  release->set_value();
  ASSERT_TRUE(shown);
  EXPECT_EQ(search->searchResult()[0]["contacts"][0]["name"], "wa同事0");
  ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor("search-contact").size() == 2; }));
  // The held answer has come back once a later request is answered too.
  bool probed = false;
  WebService::request_server(Bmr_Host() + "/api/bmr/search-contact", Value{{"keyword", "probe"}}, "text",
                             [&](const WebService::Operation&, const Data&) { probed = true; },
                             [&](const WebService::Operation&, const NSError&) { probed = true; });
  ASSERT_TRUE(sandbox.runUntil([&] { return probed; }));
  sandbox.runUntilIdle();
  ASSERT_EQ(search->searchResult().size(), 1u);
  EXPECT_EQ(search->searchResult()[0]["contacts"][0]["name"], "wa同事0");
}

TEST_F(SearchScreen, OfflineThePhoneBookAloneAnswersAndNothingFoundSaysSo) {
  addPerson("a.vcf", "张;三", "13800000001");
  readPhoneBook();
  Reachability::setOverride(Reachability::Status::NotReachable);
  auto search = open(false);
  EXPECT_EQ(search->searchType(), 1);
  typeKeyword(search, "zs");
  EXPECT_TRUE(server.requestsFor("search-contact").empty());
  EXPECT_EQ(groupNames(search), (std::vector<std::string>{"手机通讯录"}));
  // Nine units: the first eight and three dots inside the quotes, only they in blue.
  driver.clear(search->searchBar()->searchTextField());
  typeKeyword(search, "无此人无此人无此人");
  EXPECT_TRUE(search->searchResult().empty());
  ASSERT_TRUE(search->noResultView());
  EXPECT_FALSE(search->noResultView()->isHidden());
  auto label = std::dynamic_pointer_cast<UILabel>(search->noResultView()->viewWithTag(123));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->attributedText().string(), "未搜到“无此人无此人无此...”相关结果");
  EXPECT_TRUE(driver.saveScreenPNG("search/no_result.png"));
  // Blank text returns to the panels and starts no query.
  driver.clear(search->searchBar()->searchTextField());
  driver.type(search->searchBar()->searchTextField(), "   ");
  EXPECT_TRUE(search->isHistory());
}

// The book's keys are prepared once per read: a read after a change is searched as it now stands.
TEST_F(SearchScreen, AChangedPhoneBookIsSearchedAsItNowStands) {
  addPerson("a.vcf", "张;三", "13800000001");
  readPhoneBook();
  Reachability::setOverride(Reachability::Status::NotReachable);
  auto search = open(false);
  const auto rows = [&](const std::string& keyword) {
    driver.clear(search->searchBar()->searchTextField());
    typeKeyword(search, keyword);
    std::vector<std::string> out;
    for (const Value& group : search->searchResult()) {
      for (const Value& row : group["contacts"]) out.push_back(row["name"].get<std::string>() + "|" + row["dept"].get<std::string>());
    }
    return out;
  };
  EXPECT_EQ(rows("zhang"), (std::vector<std::string>{"张三|"}));
  addPerson("b.vcf", "张;四", "13900000002");
  std::filesystem::remove(folder_ + "/a.vcf");
  ContactObjectManager::addressbookChanged();
  EXPECT_EQ(rows("zhang"), (std::vector<std::string>{"张四|"}));
  EXPECT_EQ(rows("139000"), (std::vector<std::string>{"张四|13900000002"}));
  EXPECT_TRUE(rows("138000").empty());
  // The book's own folder watcher reads it again for each event the file changes above gave, and
  // under load one comes after the searches; a fresh read has no first_char until it is searched.
  // So the record is read right after a search, with no turn of the loop between them.
  SearchHelper::searchLocalContact("zhang", true, 0);
  EXPECT_EQ(ContactObjectManager::sharedInstance().contactObjectArray()->front()->first_char, "张");
}

TEST_F(SearchScreen, ATapOnTheBlankPanelsClosesTheSearch) {
  VTContactManager::sharedInstance().setIsSearchPeopleByContact(true);
  auto search = open();
  EXPECT_TRUE(driver.visibleNavigationController()->isNavigationBarHidden());
  driver.tapAt(CGPointMake(UIScreen::mainScreen().bounds().size.width - 10, 500));
  driver.settle();
  EXPECT_FALSE(search->parentViewController());
  EXPECT_FALSE(VTContactManager::sharedInstance().isSearchPeopleByContact());
  EXPECT_FALSE(driver.visibleNavigationController()->isNavigationBarHidden());
}

TEST_F(SearchScreen, RowsOpenTheirMessageOrPersonByTheMode) {
  MsgDetailViewController::registerStoryboard();  // as the messages tab does at launch
  Value withPage = textMessage("周报一", "2026-01-02 10:00:00");
  writeMessages(Value::array({withPage}));
  auto search = open();
  typeKeyword(search, "周报");
  ASSERT_EQ(groupNames(search), (std::vector<std::string>{"演示企业", "消息"}));
  // A cached message without its own address opens alone in its stream.
  ASSERT_TRUE(driver.tapText("管理简讯"));
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(driver.topViewController());
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->showOnlyOneMsg);
  EXPECT_EQ(stream->app_code, "3021");
  EXPECT_EQ(stream->messageDetail["msg_content"]["content"], "周报一");
  EXPECT_EQ(VTContactUtility::getSearchHistoryStringList().value_or(Value())[0], "周报");
  driver.visibleNavigationController()->popViewControllerAnimated(false);
  driver.settle();

  // Adding friends: oneself is refused, anyone else goes to My friends.
  VTContactManager& contacts = VTContactManager::sharedInstance();
  contacts.setIsAddCollection(true);
  Value posted;
  NSNotificationCenter::defaultCenter().addObserver(this, "contact_collection", [&](const NSNotification& n) {
    if (const Value* person = n.objectAs<Value>()) posted = *person;
  });
  const Value group = search->searchResult()[0];
  search->contactClick(group, {{"name", "我自己"}, {"bmr_user_id", "u1"}});
  EXPECT_TRUE(posted.is_null());
  search->contactClick(group, group["contacts"][1]);
  EXPECT_EQ(posted["bmr_user_id"], "b1");
  EXPECT_EQ(VTContactUtility::getSearchHistoryStringList().value_or(Value())[0], "周报同事1");
  contacts.setIsAddCollection(false);
  NSNotificationCenter::defaultCenter().removeObserver(this);

  // Inside a pick the row toggles the person in the chosen list.
  search->setIsActionSearchChooseContact(true);
  contacts.setArrContacts(Value::array());
  search->contactClick(group, group["contacts"][2]);
  EXPECT_EQ(contacts.arrContacts().size(), 1u);
  search->contactClick(group, group["contacts"][2]);
  EXPECT_TRUE(contacts.arrContacts().empty());
  search->setIsActionSearchChooseContact(false);

  // Browsing: the person card, with the enterprise and organisation of the group.
  search->contactClick(group, group["contacts"][0]);
  driver.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<ContactDetailViewController>(driver.topViewController()));
}

// Through the table's own taps: a cached message with its own address opens its page in the web
// container over the search, and back gives the search again with its results; a person row opens
// the person card.
TEST_F(SearchScreen, ATappedMessageWithAnAddressOpensItsPageAndAPersonRowItsCard) {
  writeMessages(Value::array({{{"msg_type", "oa"},
                               {"msg_time", "2026-01-02 10:00:00"},
                               {"share_type", 0},
                               {"msg_content",
                                {{"message_url", "http://127.0.0.1:9/oa/42"},
                                 {"body", {{"title", "合同会签"}, {"content", "请<b>审批</b>合同"}}}}}}}));
  auto search = open();
  typeKeyword(search, "合同");
  ASSERT_EQ(groupNames(search), (std::vector<std::string>{"演示企业", "消息"}));
  auto stack = driver.visibleNavigationController();
  ASSERT_TRUE(stack);
  ASSERT_TRUE(driver.tapText("合同会签"));
  driver.settle();
  auto page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(page);
  EXPECT_NE(page->startPage().find("http://127.0.0.1:9/oa/42"), std::string::npos) << page->startPage();
  EXPECT_EQ(page->strTitle(), "合同会签");
  EXPECT_EQ(page->app_code(), "3021");
  // A message that may be shared hands the page its card, the description without its tags.
  EXPECT_EQ(page->shareType(), 0);
  EXPECT_EQ(page->shareTitle(), "合同会签");
  EXPECT_EQ(page->shareDescription(), "请审批合同");
  EXPECT_FALSE(stack->isNavigationBarHidden());
  EXPECT_EQ(VTContactUtility::getSearchHistoryStringList().value_or(Value())[0], "合同");
  auto back = page->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(back && back->customView());
  ASSERT_TRUE(driver.tap(back->customView()));
  driver.settle();
  ASSERT_EQ(stack->topViewController(), host);
  EXPECT_EQ(search->parentViewController().get(), host.get());
  EXPECT_TRUE(stack->isNavigationBarHidden()) << "the search row, not the bar";
  EXPECT_EQ(search->searchResult().size(), 2u);

  ASSERT_TRUE(driver.tapText("合同同事0"));
  driver.settle();
  EXPECT_TRUE(std::dynamic_pointer_cast<ContactDetailViewController>(stack->topViewController()));
}

// Adding friends from the search: a phone-book row reaches My friends as the phone-book person,
// kept on this device; nothing is asked of the server for it.
TEST_F(SearchScreen, APhoneBookRowAddedToFriendsIsKeptOnThisDevice) {
  addPerson("w.vcf", "王;小明", "13800000009");
  readPhoneBook();
  auto friends = MyCollectionViewController::create();
  friends->view();  // the friends screen under the search listens from its loading on
  VTContactManager& contacts = VTContactManager::sharedInstance();
  contacts.setIsAddCollection(true);
  auto search = open(false);
  typeKeyword(search, "wangxiao");
  ASSERT_FALSE(search->searchResult().empty());
  ASSERT_EQ(search->searchResult()[0].value("group_id", ""), "手机通讯录");
  const std::size_t asked = server.requestsFor("add-favorite-people").size();
  ASSERT_TRUE(driver.tapText("王小明"));
  sandbox.runUntilIdle();
  contacts.setIsAddCollection(false);
  ASSERT_EQ(friends->arr_collection().size(), 1u);
  ASSERT_TRUE(friends->arr_collection()[0].local);
  const auto person = ContactObjectManager::sharedInstance().contactObjectArray()->front();
  EXPECT_EQ(friends->arr_collection()[0].local->contact_id, person->person_id);
  EXPECT_EQ(server.requestsFor("add-favorite-people").size(), asked) << "a phone-book person is no directory person";
}

TEST_F(SearchScreen, ASpokenCallDialsThePhoneBookPersonOnlyWithOneNumber) {
  server.on("voice-search", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 1},
                                   {"fenci", {{"items", Value::array({{{"item", "张三"}, {"ne", "PER"}}})}}},
                                   {"contacts", Value::array()},
                                   {"apps", Value::array()}});
  });
  struct Case {
    const char* extraNumber;
    bool called;
  };
  // The case without a call first: the recent contacts start empty for it.
  for (const Case& c : {Case{"TEL;TYPE=HOME:010-88886666\r\n", false}, Case{"", true}}) {
    std::ofstream(folder_ + "/z.vcf") << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:z\r\nN:张;三;;;\r\nTEL;TYPE=CELL:138 0000 0001\r\n"
                                      << c.extraNumber << "END:VCARD\r\n";
    ContactObjectManager::resetSharedInstance();
    readPhoneBook();
    host = VTViewController::create();
    // The contacts tab's recent contacts, which the call must reach.
    auto recent = RecentContactsList::create(host, RecentContactsList::Mode::Browse);
    auto stack = UINavigationController::create(host);
    stack->navigationBar().setTranslucent(false);
    driver.showInWindow(stack);
    const std::size_t before = UIApplication::sharedApplication().openedURLs().size();
    auto search = VTContactSearchViewController::create();
    search->setSearchAction(1);
    search->setCurrentSearchKeyword("呼叫张三");
    stack->pushViewController(search, false);
    ASSERT_TRUE(sandbox.runUntil([&] { return std::dynamic_pointer_cast<ContactDetailViewController>(driver.topViewController()) != nullptr; }));
    sandbox.advance(0.1);
    sandbox.runUntilIdle();
    const auto& opened = UIApplication::sharedApplication().openedURLs();
    if (c.called) {
      ASSERT_EQ(opened.size(), before + 1);
      EXPECT_EQ(opened.back(), "telprompt:13800000001");
      ASSERT_FALSE(recent->entries().empty());
      ASSERT_TRUE(recent->entries()[0].local);
      EXPECT_EQ(recent->entries()[0].local->name, "张三");
    } else {
      EXPECT_EQ(opened.size(), before);
      EXPECT_TRUE(recent->entries().empty());
    }
    driver.keyWindow()->setHidden(true);
  }
}

TEST_F(SearchScreen, TheSearchKeyKeepsTheKeywordAndCancelClosesAtOnceOverResults) {
  auto search = open();
  ASSERT_TRUE(search->btnVoice());
  EXPECT_FALSE(search->btnVoice()->isHidden());
  typeKeyword(search, "  合同 ");
  EXPECT_TRUE(search->btnVoice()->isHidden());
  driver.type(search->searchBar()->searchTextField(), "\n");
  EXPECT_EQ(VTContactUtility::getSearchHistoryStringList().value_or(Value()), Value::array({"合同"}));
  EXPECT_FALSE(search->searchBar()->searchTextField()->isFirstResponder());
  // Cancel still works with the keyboard down; over results the search goes at once.
  ASSERT_TRUE(driver.tap(search->searchBar()->cancelButton()));
  EXPECT_FALSE(search->parentViewController());
  EXPECT_FALSE(search->view()->superview());
}

// Chinese keyboards type the ideographic space (U+3000); pasted text brings no-break spaces.
TEST_F(SearchScreen, EveryUnicodeBlankIsABlankToTheKeyword) {
  auto search = open();
  auto field = search->searchBar()->searchTextField();
  for (const std::string blank : {"\u3000", "\u00a0", " \u3000\u00a0\t", "\u2003\u202f"}) {
    driver.clear(field);
    driver.type(field, blank);
    EXPECT_TRUE(search->isHistory()) << blank;
    EXPECT_FALSE(search->btnVoice()->isHidden()) << blank;
  }
  EXPECT_TRUE(server.requestsFor("search-contact").empty());
  EXPECT_EQ(search->currentSearchKeyword(), "");

  driver.clear(field);
  typeKeyword(search, "\u3000合同\u00a0");
  EXPECT_FALSE(search->isHistory());
  // One query per keystroke that leaves a keyword: "合", "合同" and "合同" again (the requests run
  // side by side, so the server may see them in any order).
  std::vector<std::string> keywords;
  for (const auto& request : server.requestsFor("search-contact")) keywords.push_back(request.body.value("keyword", ""));
  std::sort(keywords.begin(), keywords.end());
  EXPECT_EQ(keywords, (std::vector<std::string>{"合", "合同", "合同"}));
  EXPECT_EQ(search->currentSearchKeyword(), "合同");
}

TEST_F(SearchScreen, VoiceModeFillsTheScreenBelowTheBarWithoutTheSearchRow) {
  Reachability::setOverride(Reachability::Status::NotReachable);
  host = VTViewController::create();
  auto stack = UINavigationController::create(host);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  auto search = VTContactSearchViewController::create();
  search->setSearchAction(1);
  search->setCurrentSearchKeyword("今天的简讯");
  stack->pushViewController(search, false);
  driver.settle();
  const CGRect screen = UIScreen::mainScreen().bounds();
  EXPECT_TRUE(search->searchBar()->isHidden());
  EXPECT_TRUE(search->viewStatusBar()->isHidden());
  EXPECT_FALSE(stack->isNavigationBarHidden());
  EXPECT_EQ(search->navigationItem().title(), "搜索结果");
  EXPECT_EQ(search->tableView()->frame(), CGRectMake(0, 0, screen.size.width, screen.size.height));
  EXPECT_FALSE(search->isHistory());
  EXPECT_TRUE(driver.saveScreenPNG("search/voice_results.png"));
}

TEST_F(SearchScreen, AnImPartnerPickHandsThePersonOnAndATalkClosesTheSearch) {
  VTContactManager& contacts = VTContactManager::sharedInstance();
  contacts.setSelectIm(true);
  auto talks = std::make_shared<int>(0);
  NSNotificationCenter::defaultCenter().addObserver(this, "notify_im_dismiss_choose_contact",
                                                    [talks](const NSNotification&) { ++*talks; });
  auto search = open(true);
  EXPECT_EQ(search->searchType(), 1);  // people only: no message category
  EXPECT_EQ(search->getSearchMode(), "select");
  const Value group = peopleGroup("王", 2, 2);
  ImManager::sharedInstance().setDic_share(Value{{"mode", "other"}});
  search->contactClick(group, group["contacts"][0]);
  EXPECT_EQ(*talks, 0);
  EXPECT_TRUE(search->parentViewController());
  ImManager::sharedInstance().setDic_share(Value{{"mode", "talk"}});
  search->contactClick(group, group["contacts"][1]);
  driver.settle();
  EXPECT_EQ(*talks, 1);
  EXPECT_FALSE(search->parentViewController());
  NSNotificationCenter::defaultCenter().removeObserver(this);
  ImManager::sharedInstance().setDic_share(Value());
  ImManager::sharedInstance().setDic_contact(Value());
  contacts.setSelectIm(false);
}

TEST_F(SearchScreen, InsideAPickTheChosenBarRidesOnTheKeyboard) {
  host = VTViewController::create();
  auto stack = UINavigationController::create(host);
  stack->navigationBar().setTranslucent(false);
  driver.showInWindow(stack);
  VTContactManager& contacts = VTContactManager::sharedInstance();
  contacts.initChooseContactStatusView(this, [] {}, 1, Value());
  auto bar = contacts.viewChoosedContact();
  ASSERT_TRUE(bar);
  auto search = VTContactSearchViewController::openAsChild(host, false, false, true, true);
  driver.settle();
  const CGRect screen = UIScreen::mainScreen().bounds();
  EXPECT_EQ(search->view()->frame(), CGRectMake(0, 0, screen.size.width, screen.size.height - 49));
  // The keyboard (216 points here) is up: the bar sits on it.
  ASSERT_TRUE(search->searchBar()->searchTextField()->isFirstResponder());
  EXPECT_DOUBLE_EQ(bar->center().y, screen.size.height - 216 - bar->bounds().size.height / 2);
  search->hide_keyboard();
  driver.settle();
  EXPECT_DOUBLE_EQ(bar->center().y, screen.size.height - bar->bounds().size.height / 2);
  contacts.removeSelectedView();
  contacts.removeContactsObserver(this);
}

}  // namespace
