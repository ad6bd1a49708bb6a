// The message stream against the local app server: paging, new messages, the menu bar, each card
// kind laid out and tapped, deletion, the changes a page reports, and the light-app settings.
#include <sqlite3.h>

#include <filesystem>

#include "app/messages/LightAppSettingController.h"
#include "app/messages/MsgBackView.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/FastCoder.h"
#include "platform/uikit/PopoverMenu.h"
#include "platform/uikit/RefreshHeader.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/messages/MessageCentreFixture.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

class MessageStream : public MessageCentreTest {
 protected:
  void SetUp() override {
    MessageCentreTest::SetUp();
    // The colleague's demo threads are seeded by the first list.
    call("get-message-list", Value::object());
  }

  std::shared_ptr<MsgDetailViewController> open(const std::string& code, const std::string& title, long avoid = -1,
                                                long appType = 0) {
    auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(
        UIStoryboard::storyboardWithName(MsgDetailViewController::kStoryboard)->instantiateInitialViewController());
    stream->title_name = title;
    stream->app_code = code;
    stream->tenant_id = "t-demo";
    stream->avoid_disturbing = avoid;
    stream->app_type = appType;
    if (appType == 1) {
      stream->native = {{"scheme", "partner"}, {"ios_url", nullptr}};
      stream->app_secret = "s";
    }
    stack = UINavigationController::create(stream);
    stack->navigationBar().setTranslucent(false);
    // The earlier window stays key until the new one shows, as the application's window always is
    // while a screen loads (an offline screen's toast needs a window to show on).
    const auto previous = window;
    window = driver.showInWindow(stack);
    if (previous) previous->setHidden(true);
    return stream;
  }

  std::vector<std::string> ids(const Value& list) const {
    std::vector<std::string> out;
    for (const Value& m : list) out.push_back(m.value("msg_id", ""));
    return out;
  }

  // Taps the first card (clear of the menu bar at the foot); the page it opened.
  std::shared_ptr<MainViewController> openFirstCard(MsgDetailViewController& stream) {
    stream.tblMsgDetail()->setContentOffset(CGPointMake(0, 0));
    driver.settle();
    auto cell = std::dynamic_pointer_cast<MsgDetailCell>(stream.tblMsgDetail()->cellForRowAtIndexPath(NSIndexPath(0, 0)));
    if (!cell || !tapOver(cell->viewBg())) return nullptr;
    sandbox.runUntilIdle();
    return std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  }

  std::vector<std::shared_ptr<UIButton>> menuButtons(const MsgDetailViewController& stream) const {
    std::vector<std::shared_ptr<UIButton>> out;
    for (const auto& view : stream.viewCustomMenu()->subviews()) {
      if (auto button = std::dynamic_pointer_cast<UIButton>(view)) out.push_back(button);
    }
    return out;
  }
};

TEST_F(MessageStream, PagesOfTenNewestFirstThenOlderAboveAndAnIndexForTheSearch) {
  auto stream = open("20001", "澄帆团队");
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 10; }));
  driver.settle();
  const auto first = ids(stream->arrDetail());
  EXPECT_LT(std::stoll(first.front()), std::stoll(first.back())) << "oldest at the top";
  EXPECT_TRUE(stream->isTableBottom());
  const auto index = FastCoder::unarchiveObjectWithFile(stream->searchIndexPath());
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)["msglist"].size(), 10u);
  EXPECT_FALSE(index->contains("app_type"));
  EXPECT_EQ(std::filesystem::path(stream->searchIndexPath()).filename(), "MessageSearchList_20001_澄帆团队.fastSearch");

  stream->load_more_data();
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 12; }));
  const auto all = ids(stream->arrDetail());
  EXPECT_EQ(std::vector<std::string>(all.begin() + 2, all.end()), first);
  EXPECT_LT(std::stoll(all[0]), std::stoll(all[1]));
  EXPECT_EQ((*FastCoder::unarchiveObjectWithFile(stream->searchIndexPath()))["msglist"].size(), 12u);
  EXPECT_TRUE(driver.saveScreenPNG("messages/stream_text.png"));
}

TEST_F(MessageStream, AnEmptyStreamShowsItsPlaceholder) {
  auto stream = open("nothing", "无消息");
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->imgNull() && !stream->imgNull()->isHidden(); }));
  EXPECT_TRUE(driver.findByText(MsgDetailViewController::kEmptyText));
  EXPECT_TRUE(stream->viewCustomMenu()->isHidden());
}

TEST_F(MessageStream, NewerMessagesCountOnTheButtonWhileReadingAboveAndAppendAtTheBottom) {
  auto stream = open("20001", "澄帆团队");
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 10; }));
  driver.settle();
  // Whichever came first, the page or the menu bar that shortens the table, the newest shows.
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrMenu().size() == 1; }));
  driver.settle();
  ASSERT_TRUE(stream->isTableBottom());
  // At the bottom: appended and scrolled, no button.
  post({{"app_code", "20001"}, {"msg_type", "text"}, {"msg_content", {{"content", "一"}}}});
  stream->showNewMessageButton();
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 11; }));
  driver.settle();
  EXPECT_TRUE(stream->btn_newMsg()->isHidden());
  EXPECT_TRUE(stream->isTableBottom());
  // Reading further up: the button counts 2, then 5.
  stream->tblMsgDetail()->setContentOffset(CGPointMake(0, 0));
  for (const int batch : {2, 3}) {
    for (int i = 0; i < batch; ++i) {
      post({{"app_code", "20001"}, {"msg_type", "text"}, {"msg_content", {{"content", "新消息"}}}});
    }
    const std::size_t before = stream->arrDetail().size();
    stream->showNewMessageButton();
    ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == before + batch; }));
  }
  EXPECT_FALSE(stream->btn_newMsg()->isHidden());
  EXPECT_EQ(stream->btn_newMsg()->titleForState(UIControlStateNormal), "5");
  ASSERT_TRUE(driver.tap(stream->btn_newMsg()));
  EXPECT_TRUE(stream->btn_newMsg()->isHidden());
  EXPECT_EQ(stream->newMsgCount(), 0);
  EXPECT_TRUE(stream->isTableBottom());
}

TEST_F(MessageStream, TheServerMenuReplacesTheCachedOneAndChildrenOpenInAPopover) {
  auto stream = open("approval", "审批", 0);
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrMenu().size() == 3; }));
  driver.settle();
  const CGFloat W = UIScreen::mainScreen().bounds().size.width;
  auto buttons = menuButtons(*stream);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[1]->frame(), CGRectMake(W / 3, 0, W / 3, 50));
  EXPECT_EQ(stream->tblMsgDetail()->frame().size.height, stream->view()->bounds().size.height - 50);
  // The cache now opens the next stream with the same bar before the server answers.
  Reachability::setOverride(Reachability::Status::NotReachable);
  auto again = open("approval", "审批", 0);
  EXPECT_EQ(menuButtons(*again).size(), 3u);
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);

  ASSERT_TRUE(driver.tapText("更多"));
  auto menu = PopoverMenu::visibleMenu(*window);
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items().size(), 2u);
  EXPECT_EQ(menu->items()[0].title, "已审批");
  ASSERT_TRUE(tapMenuItem(0));
  auto page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(page);
  EXPECT_NE(page->startPage().find("tab=done"), std::string::npos);
  EXPECT_EQ(page->app_code(), "approval");
}

TEST_F(MessageStream, BarsOfTheSecurityAccountAndOfNativeAppsAndTheSettingsEntry) {
  auto security = open("20003", "安全中心");
  ASSERT_TRUE(sandbox.runUntil([&] { return driver.findByText("帐号与安全") != nullptr; }));
  EXPECT_TRUE(driver.findByText("设备管理"));
  EXPECT_FALSE(security->navigationItem().rightBarButtonItem());
  auto native = open("partner", "合作应用", 1, 1);
  auto buttons = menuButtons(*native);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0]->titleForState(UIControlStateNormal), "进入合作应用");
  EXPECT_TRUE(native->navigationItem().rightBarButtonItem());
}

TEST_F(MessageStream, CardsOfEveryKindLayOutAtTheirSizesAndOpenTheirPages) {
  post({{"app_code", "cards"},
        {"msg_type", "news"},
        {"share_type", 2},
        {"msg_content",
         {{"articles",
           Value::array({{{"title", "封面"}, {"url", server->baseURL() + "/a0"}, {"picurl", ""}},
                         {{"title", "第二篇"}, {"url", server->baseURL() + "/a1"}, {"picurl", ""}},
                         {{"title", "第三篇"}, {"url", server->baseURL() + "/a2"}, {"picurl", server->baseURL() + "/p2.png"},
                          {"description", "<b>三</b> 的摘要 "}},
                         {{"title", "第四篇"}, {"url", server->baseURL() + "/a3"}, {"picurl", ""}}})}}}});
  // A share type no integer holds is missing: the default; cast, it became the most negative int.
  post({{"app_code", "cards"},
        {"msg_type", "oa"},
        {"share_type", 10000000000LL},
        {"msg_content",
         {{"head", {{"text", "审批提醒"}, {"bgcolor", "FFFFFF"}}},
          {"body", {{"title", "付款申请"}, {"form", Value::array({Value::object(), "x"})}, {"file_count", 3}}},
          {"message_url", server->baseURL() + "/oa"}}}});
  post({{"app_code", "cards"}, {"msg_type", "text"}, {"msg_content", {{"content", "第一行\r\n第二行"}}}});
  for (auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736, UIScreenModel::Phone375x667}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    auto stream = open("cards", "卡片");
    ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 3; }));
    driver.settle();
    UITableView& table = *stream->tblMsgDetail();
    const CGFloat news = stream->heightForRowAtIndexPath(table, NSIndexPath(0, 0));
    EXPECT_FLOAT_EQ(news, (W - 20) / 1.8f + 3 * 65);
    EXPECT_EQ(MsgDetailViewController::getMsgContent(stream->arrDetail()[2]["msg_content"]), "第一行\n\n第二行");
    auto oaCell = std::dynamic_pointer_cast<MsgDetailCell>(table.cellForRowAtIndexPath(NSIndexPath(1, 0)));
    ASSERT_TRUE(oaCell);
    // The plain card stands 15 from the left (its band, or none for "FFFFFF": MessageCard_test); the
    // pill holds the bare count.
    EXPECT_EQ(oaCell->viewBg()->frame().origin.x, 15);
    EXPECT_TRUE(driver.findByText("3"));
    EXPECT_TRUE(driver.findByText("查看详情"));
    EXPECT_TRUE(driver.saveScreenPNG("messages/stream_cards_" + std::to_string(static_cast<int>(W)) + ".png"));
  }
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(stack->topViewController());
  stream->tblMsgDetail()->setContentOffset(CGPointMake(0, 0));
  driver.settle();
  // The second row of the four-article card is the third article.
  ASSERT_TRUE(tapOver(driver.findByText("第三篇")));
  auto page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->startPage().rfind(server->baseURL() + "/a2", 0), 0u);
  EXPECT_EQ(page->shareType(), 2);
  EXPECT_EQ(page->shareTitle(), "第三篇");
  EXPECT_EQ(page->shareDescription(), "三 的摘要");
  EXPECT_EQ(page->shareImageUrl(), server->baseURL() + "/p2.png");
  EXPECT_EQ(page->msg_detail_vc().get(), static_cast<MessageStreamPage*>(stream.get()));
  stack->popViewControllerAnimated(false);
  sandbox.runUntilIdle();
  // A row selection names no article: a multi-article card opens nothing rather than a wrong one.
  stream->didSelectRowAtIndexPath(*stream->tblMsgDetail(), NSIndexPath(0, 0));
  sandbox.runUntilIdle();
  EXPECT_EQ(stack->topViewController(), stream);
  // The oa card opens its page with the default share setting.
  stream->didSelectRowAtIndexPath(*stream->tblMsgDetail(), NSIndexPath(1, 0));
  sandbox.runUntilIdle();
  page = std::dynamic_pointer_cast<MainViewController>(stack->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->shareType(), 1);
  EXPECT_EQ(page->shareTitle(), "");
}

TEST_F(MessageStream, APageReportsItsItemChangedOrRemovedAndDeleteRemovesOnTheServer) {
  auto stream = open("approval", "审批", 0);
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 2; }));
  driver.settle();
  // Nothing opened yet: both reports do nothing.
  stream->removeMessageByWeb();
  EXPECT_EQ(stream->arrDetail().size(), 2u);
  const std::string second = stream->arrDetail()[1]["msg_id"];
  stream->setSelected_msg_id(second);
  stream->updateMessageStateByWeb();
  sandbox.runUntilIdle();
  EXPECT_EQ(stream->arrDetail()[1]["msg_id"], second);
  stream->removeMessageByWeb();
  ASSERT_EQ(stream->arrDetail().size(), 1u);

  stream->tblMsgDetail()->setContentOffset(CGPointMake(0, 0));
  driver.settle();
  auto cell = std::dynamic_pointer_cast<MsgDetailCell>(stream->tblMsgDetail()->cellForRowAtIndexPath(NSIndexPath(0, 0)));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(driver.longPress(cell->viewBg(), 1.0));
  ASSERT_TRUE(tapMenuItem(0));
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().empty(); }));
  const Value list = call("get-message-detail", {{"app_code", "approval"}, {"query_id", ""}, {"query_count", 10},
                                                 {"query_direct", 0}});
  // The removed one went on this device only; the deleted one went on the server.
  ASSERT_EQ(list["message_list"].size(), 1u);
  EXPECT_EQ(list["message_list"][0]["msg_id"], second);
}

// The seam itself: the card's page, in the real container, tells the bridge its item was removed;
// back on the stream the row is gone, and only that one.
TEST_F(MessageStream, ACardsPageThatRemovesItsItemTakesItsRowOffTheStream) {
  auto stream = open("approval", "审批", 0);
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 2; }));
  driver.settle();
  const std::string kept = stream->arrDetail()[1]["msg_id"];
  auto page = openFirstCard(*stream);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->msg_detail_vc().get(), static_cast<MessageStreamPage*>(stream.get()));
  ASSERT_TRUE(pageCalls(*page, "onBusinessProcessRemoved"));
  ASSERT_TRUE(driver.tapText("返回"));
  sandbox.advance(0.5);
  driver.settle();
  EXPECT_EQ(stack->topViewController(), stream);
  ASSERT_EQ(stream->arrDetail().size(), 1u);
  EXPECT_EQ(stream->arrDetail()[0]["msg_id"], kept);
  EXPECT_EQ(stream->tblMsgDetail()->numberOfRowsInSection(0), 1);
}

// The other report of the seam: the item of the card's page changed in the app server's store (as
// the business system that owns it would change it), the page in the real container says so, and
// the stream shows the server's new record in the same place; the search index keeps the old one.
TEST_F(MessageStream, ACardsPageThatChangesItsItemShowsTheServersNewRecordInPlace) {
  auto stream = open("approval", "审批", 0);
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 2; }));
  driver.settle();
  const Value before = stream->arrDetail();
  const std::string changed = before[0]["msg_id"];
  ASSERT_EQ(before[0]["msg_content"]["body"]["ywstatus"]["text"], "待审批");
  auto page = openFirstCard(*stream);
  ASSERT_TRUE(page);
  ASSERT_EQ(stream->selected_msg_id(), changed);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((server->dataDir() + "/chengfan.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(db, 10000);
  const std::string update = "UPDATE message_items SET content = json_set(content, '$.body.ywstatus.text', '已通过') WHERE id = " +
                             changed;
  EXPECT_EQ(sqlite3_exec(db, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);

  ASSERT_TRUE(pageCalls(*page, "onBusinessStatusChanged"));
  ASSERT_TRUE(sandbox.runUntil([&] {
    return stream->arrDetail()[0]["msg_content"]["body"]["ywstatus"]["text"] == "已通过";
  }));
  EXPECT_EQ(stream->arrDetail()[0]["msg_id"], changed);
  EXPECT_EQ(stream->arrDetail()[1], before[1]);
  ASSERT_TRUE(driver.tapText("返回"));
  sandbox.advance(0.5);
  driver.settle();
  ASSERT_EQ(stack->topViewController(), stream);
  stream->tblMsgDetail()->setContentOffset(CGPointMake(0, 0));
  driver.settle();
  EXPECT_TRUE(driver.findByText("已通过"));
  const auto index = FastCoder::unarchiveObjectWithFile(stream->searchIndexPath());
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)["msglist"][0]["msg_content"]["body"]["ywstatus"]["text"], "待审批");
}

// A record without an id names no message: deleting it would send a delete without "msg_id" and
// take out whichever record lacks one.
TEST_F(MessageStream, ACardWithoutAnIdOffersNothingToDelete) {
  FakeAppServer fake;
  fake.pointDeploymentHere();
  setBmr_Host(fake.baseURL());
  const Value text = {{"msg_type", "text"}, {"msg_time", "2026-01-15 08:00:00"}, {"msg_content", {{"content", "无编号"}}}};
  Value withId = text;
  withId["msg_id"] = "m2";
  fake.on("get-message-detail", [&](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 1}, {"message_list", Value::array({text, withId})}});
  });
  fake.on("delete-message-detail", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  auto stream = open("fake", "无编号");
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 2; }));
  driver.settle();
  stream->tblMsgDetail()->setContentOffset(CGPointMake(0, 0));
  driver.settle();
  auto cell = std::dynamic_pointer_cast<MsgDetailCell>(stream->tblMsgDetail()->cellForRowAtIndexPath(NSIndexPath(0, 0)));
  ASSERT_TRUE(cell);
  EXPECT_FALSE(cell->msgid.has_value());
  stream->deleteMessage(*cell);
  // The list is asked again: its answer comes after anything the delete would have brought.
  stream->load_more_data();
  ASSERT_TRUE(sandbox.runUntil([&] { return fake.requestsFor("get-message-detail").size() == 2; }));
  sandbox.runUntilIdle();
  EXPECT_TRUE(fake.requestsFor("delete-message-detail").empty());
  EXPECT_EQ(ids(stream->arrDetail()).size(), 4u) << "the older page came on top; nothing went";

  // The card with an id still deletes.
  auto second = std::dynamic_pointer_cast<MsgDetailCell>(stream->cellForRowAtIndexPath(*stream->tblMsgDetail(), NSIndexPath(3, 0)));
  ASSERT_TRUE(second);
  ASSERT_EQ(second->msgid, std::optional<std::string>("m2"));
  stream->deleteMessage(*second);
  ASSERT_TRUE(sandbox.runUntil([&] { return stream->arrDetail().size() == 3; }));
  const auto sent = fake.requestsFor("delete-message-detail");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body.value("msg_id", ""), "m2");
}

TEST_F(MessageStream, TheQuietSwitchRoundTripsAndMutesTheThreadInTheList) {
  auto screen = showTab();
  ASSERT_TRUE(driver.tap(driver.findByText("审批")));
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(stack->topViewController());
  ASSERT_TRUE(stream && stream->navigationItem().rightBarButtonItem());
  // The stream's settings entry in its bar.
  const auto openSettings = [&] {
    auto entry = stream->navigationItem().rightBarButtonItem();
    return entry && entry->customView() && driver.tap(entry->customView());
  };
  ASSERT_TRUE(openSettings());
  auto settings = std::dynamic_pointer_cast<LightAppSettingController>(stack->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->app_code, "approval");
  sandbox.runUntilIdle();
  auto toggle = driver.findByClass<UISwitch>();
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->isOn());
  EXPECT_TRUE(driver.findByText(LightAppSettingController::kSwitchTitle));
  EXPECT_TRUE(driver.saveScreenPNG("messages/light_app_settings.png"));
  ASSERT_TRUE(driver.tap(toggle));
  ASSERT_TRUE(sandbox.runUntil([&] { return settings->avoid_disturbing == 1; }));
  EXPECT_EQ(call("get-app-config", {{"app_code", "approval"}})["config"]["is_avoid_disturbing"], 1);
  // The list was asked again and shows the thread muted, out of the badge.
  ASSERT_TRUE(sandbox.runUntil([&] {
    for (const Value& row : screen->arrAll()) {
      if (row["app_code"] == "approval") return row["is_avoid_disturbing"] == 1;
    }
    return false;
  }));
  // A fresh screen reads the server's value.
  auto back = settings->navigationItem().leftBarButtonItem();
  ASSERT_TRUE(back && back->customView());
  ASSERT_TRUE(driver.tap(back->customView()));
  sandbox.runUntilIdle();
  ASSERT_EQ(stack->topViewController(), stream);
  ASSERT_TRUE(openSettings());
  sandbox.runUntilIdle();
  EXPECT_TRUE(driver.findByClass<UISwitch>()->isOn());
}

// While a change is under way the switch keeps the position the user gave it, and cannot be used;
// the answer decides what it then shows. Every road ends with the switch usable again.
TEST_F(MessageStream, TheQuietSwitchHoldsItsNewPositionUntilTheAnswerDecides) {
  struct Case {
    const char* name;
    std::string code;
    bool offline, unreachable;
    bool inFlight;      // the change reaches the sending step
    bool finallyOn;
    const char* toast;  // nullptr: none
  };
  const std::string tooLong(65, 'a');  // the server refuses an app code this long, with its message
  const std::vector<Case> cases = {
      {"accepted", "approval", false, false, true, true, nullptr},
      {"refused", tooLong, false, false, true, false, "参数格式错误：app_code"},
      {"no network", "approval", true, false, false, false, "无网络信号，请检查您的网络设置"},
      {"transport failure", "approval", false, true, true, false, LightAppSettingController::kFailedText},
  };
  const std::string host = Bmr_Host();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    call("set-app-config", {{"app_code", "approval"}, {"config", {{"is_avoid_disturbing", 0}}}});
    auto settings = std::dynamic_pointer_cast<LightAppSettingController>(
        UIStoryboard::storyboardWithName(LightAppSettingController::kStoryboard)->instantiateInitialViewController());
    settings->app_name = "审批";
    settings->tenant_id = "t-demo";
    settings->app_code = c.code;
    settings->avoid_disturbing = 0;
    stack = UINavigationController::create(settings);
    // The earlier window stays key until the new one shows, as the application's window always is
    // while a screen loads (an offline screen's toast needs a window to show on).
    const auto previous = window;
    window = driver.showInWindow(stack);
    if (previous) previous->setHidden(true);
    sandbox.runUntilIdle();
    const auto row = [&] {
      settings->tbl_set()->layoutIfNeeded();
      auto cell = std::dynamic_pointer_cast<LightAppSettingCell>(settings->tbl_set()->cellForRowAtIndexPath(NSIndexPath(0, 0)));
      return cell ? cell->st() : nullptr;
    };
    ASSERT_TRUE(row() && !row()->isOn());
    if (c.offline) Reachability::setOverride(Reachability::Status::NotReachable);
    if (c.unreachable) setBmr_Host("http://127.0.0.1:1");
    // What a finger on the switch does, without letting the loop run: nothing answered yet.
    auto toggle = row();
    toggle->setOn(true);
    toggle->sendActionsForControlEvents(UIControlEventValueChanged);
    if (c.inFlight) {
      EXPECT_TRUE(row()->isOn()) << "the new position stays while the change is under way";
      EXPECT_FALSE(row()->isEnabled());
    }
    ASSERT_TRUE(sandbox.runUntil([&] { return row() && row()->isEnabled(); }));
    driver.settle();
    EXPECT_EQ(row()->isOn(), c.finallyOn);
    EXPECT_EQ(settings->avoid_disturbing, c.finallyOn ? 1 : 0);
    if (c.toast) {
      EXPECT_TRUE(driver.findByText(c.toast));
    } else {
      EXPECT_FALSE(driver.findByText(LightAppSettingController::kFailedText));
    }
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    setBmr_Host(host);
    EXPECT_EQ(call("get-app-config", {{"app_code", "approval"}})["config"]["is_avoid_disturbing"], c.finallyOn ? 1 : 0);
  }
}

// What a user sees after pulling a stream down and while scrolling it, on each phone size: the band
// goes and the list rests at its top; the picture card (a reused row, taller than the one it showed
// before) is drawn whole with its rows; a time header scrolls with its card and never lies over a
// card, as a floating header of a plain list would.
TEST_F(MessageStream, APullLeavesTheCardsWholeAndTimeHeadersNeverCoverACard) {
  const auto headersClearOfCards = [](UITableView& table, const std::string& where) {
    table.layoutIfNeeded();
    for (NSInteger section = 0; section < table.numberOfSections(); ++section) {
      auto header = table.headerViewForSection(section);
      if (!header || header->subviews().empty()) continue;
      const auto& pill = header->subviews().front();
      const CGRect time = pill->convertRectToView(pill->bounds(), &table);
      for (const auto& row : table.visibleCells()) {
        auto cell = std::dynamic_pointer_cast<MsgDetailCell>(row);
        if (!cell || cell->viewBg()->isHidden()) continue;
        const CGRect card = cell->viewBg()->convertRectToView(cell->viewBg()->bounds(), &table);
        EXPECT_FALSE(CGRectIntersectsRect(time, card))
            << where << ": the time of section " << section << " over the card of section " << cell->tag();
      }
    }
  };
  for (auto model : kFourPhones) {
    const std::string size = usePhone(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(size);
    auto notice = open("notice", "公司公告");
    ASSERT_TRUE(sandbox.runUntil([&] { return notice->arrDetail().size() == 2; }));
    driver.settle();
    UITableView& table = *notice->tblMsgDetail();
    headersClearOfCards(table, "opened at the bottom");
    auto header = RefreshHeader::headerOf(table);
    ASSERT_TRUE(header);
    ASSERT_TRUE(driver.pan(notice->tblMsgDetail(), CGPointMake(0, 300), 0.5));
    ASSERT_TRUE(sandbox.runUntil([&] { return header->lastUpdatedTime() && !header->isRefreshing(); }));
    driver.settle();
    EXPECT_EQ(table.contentInset().top, 0) << "the band has gone";
    EXPECT_EQ(table.contentOffset().y, 0) << "the list rests at its top";
    headersClearOfCards(table, "after the pull");
    // The four-article card: its picture, shade, title and three article rows, drawn to its height.
    auto cell = std::dynamic_pointer_cast<MsgDetailCell>(table.cellForRowAtIndexPath(NSIndexPath(1, 0)));
    ASSERT_TRUE(cell);
    const auto card = cell->viewBg();
    const CGFloat w = W - 20, H = w / 1.8f;
    EXPECT_FLOAT_EQ(card->frame().size.height, H + 3 * 65);
    EXPECT_EQ(card->subviews().size(), 14u);
    const CGRect onScreen = card->convertRectToView(card->bounds(), nullptr);
    auto picture = window->snapshotImage(1);
    ASSERT_TRUE(picture);
    // Under the first article row's thumbnail, clear of its title: the white of the card.
    EXPECT_EQ(picture->colorAtPixel(static_cast<int>(onScreen.origin.x + w - 75), static_cast<int>(onScreen.origin.y + H + 60)),
              UIColor::whiteColor())
        << "the card is cut off below its top";
    EXPECT_TRUE(driver.saveScreenPNG("messages/stream_after_pull_" + size + ".png"));

    // The approval cards scrolled through: each time stays above its own card.
    auto approval = open("approval", "审批", 0);
    ASSERT_TRUE(sandbox.runUntil([&] { return approval->arrDetail().size() == 2; }));
    driver.settle();
    UITableView& list = *approval->tblMsgDetail();
    const CGFloat bottom = list.maximumContentOffset().y;
    for (CGFloat y = 0; y <= bottom; y += 15) {
      list.setContentOffset(CGPointMake(0, y));
      headersClearOfCards(list, "scrolled to " + std::to_string(static_cast<int>(y)));
      if (y == 45) {
        EXPECT_TRUE(driver.saveScreenPNG("messages/stream_approval_scrolled_" + size + ".png"));
      }
    }
  }
}

}  // namespace
