/*
 * Drives the message notification screen against a fake server and checks its switches, its
 * sections and what the device stores. Opening the screen fetches the settings and sets the two
 * switches from the answer; flipping one sends a change, and the device stores the new value only
 * once the server accepts it. A test therefore arranges the answers with serve and answerSet
 * before it calls open, which waits for the fetch. The helpers that reach a switch read the table
 * of the screen opened last. Two tests at the end cover the system's permission and the separate
 * do-not-disturb screen.
 */
#include "app/settings/MsgNoticeViewController.h"
#include "app/settings/TroubleFreeViewController.h"
#include "platform/uikit/UIImageView.h"

#include "app/settings/MsgNoticeCell.h"
#include "app/core/UIColor_HexRGB.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/settings/AccountSecurityFixture.h"

namespace {

// Handlers and recorded requests are both looked up by these names, so registering, waiting and
// checking have to use the same constant.
constexpr const char* kGet = "get-message-notification-config";
constexpr const char* kSet = "set-message-notification-config";

class MsgNoticeScreen : public AccountSecurityTest {
 protected:
  void SetUp() override {
    AccountSecurityTest::SetUp();
    // As the shell asks at launch: alerts, badges and sounds, all granted.
    UIApplication::sharedApplication().registerUserNotificationSettings(7);
    // Both settings off and every change accepted is the starting point. A test that needs
    // something else calls serve or answerSet again before the request goes out, and relies on the
    // later handler taking over.
    serve(Value{{"code", 1}, {"config", {{"show_msg_detail", 0}, {"msg_freed", 0}}}});
    answerSet(FakeAppServer::success({{"code", 1}}));
  }
  void TearDown() override {
    // The source belongs to the class and not to a screen, so it would outlive the test. One test
    // installs a lambda that refers to a local variable, which would dangle here without the
    // reset.
    MsgNoticeViewController::setNotificationPermissionSource(nullptr);
    AccountSecurityTest::TearDown();
  }
  // The handler keeps its own copy of the data, since callers pass temporaries that are gone
  // before the request arrives.
  void serve(const Value& data) {
    server.on(kGet, [data](const FakeAppServer::Request&) { return FakeAppServer::success(data); });
  }
  void answerSet(FakeAppServer::Reply reply) {
    server.on(kSet, [reply](const FakeAppServer::Request&) { return reply; });
  }
  // Opens a fresh screen and waits for its settings request.
  void open() {
    // The wait is for a total, so earlier fetches have to be counted in: after two openings the
    // third waits for 3. Waiting for 1 would be satisfied by an old request, and the switches
    // could be read too early.
    const std::size_t before = server.requestsFor(kGet).size();
    screen = MsgNoticeViewController::create();
    push(screen);
    settle(kGet, before + 1);
  }
  // Looks the cell up anew on each call, so a test never holds one from before a reload or from an
  // earlier screen. The cast is unchecked and relies on the row being a MsgNoticeCell.
  std::shared_ptr<MsgNoticeCell> cell(NSInteger section) {
    return std::static_pointer_cast<MsgNoticeCell>(
        screen->tblMsgNotice()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, section)));
  }
  // Section 0 is the permission row, 1 the message details and 2 the quiet hours. Sections 1 and 2
  // exist only while notifications are allowed, so these two helpers must not be used when the
  // table has a single section.
  std::shared_ptr<UISwitch> detailSwitch() { return cell(1)->st(); }
  std::shared_ptr<UISwitch> freeSwitch() { return cell(2)->st(); }

  // Replaced by each open; the cell helpers dereference it, so it has to be set first.
  std::shared_ptr<MsgNoticeViewController> screen;
};

// Two fallbacks pull in opposite directions: a field that is absent or null inside a config object
// counts as on, but an empty array in place of the object turns both switches off. Quiet hours are
// on only at exactly 1, so a msg_freed of 2 shows off.
TEST_F(MsgNoticeScreen, OpeningAsksTheServerAndShowsItsSettings) {
  const struct {
    const char* what;
    Value config;
    bool detail;
    bool free;
  } cases[] = {
      {"both off", {{"show_msg_detail", 0}, {"msg_freed", 0}}, false, false},
      {"both on", {{"show_msg_detail", 1}, {"msg_freed", 1}}, true, true},
      {"absent fields count as on", Value::object(), true, true},
      {"null fields count as on", {{"show_msg_detail", nullptr}, {"msg_freed", nullptr}}, true, true},
      {"quiet hours only at 1", {{"show_msg_detail", 1}, {"msg_freed", 2}}, true, false},
      {"no settings on the server", Value::array(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    serve(Value{{"code", 1}, {"config", c.config}});
    open();
    EXPECT_EQ(detailSwitch()->isOn(), c.detail);
    EXPECT_EQ(freeSwitch()->isOn(), c.free);
  }
  const auto request = server.lastRequest(kGet);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  // In the request, config is the list of wanted field names; in the answer it is an object with
  // their values.
  EXPECT_EQ(request->body["config"], Value::array({"show_msg_detail", "msg_freed"}));
  // Showing the server's settings stores nothing.
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigDetail));
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigFree));
  EXPECT_TRUE(driver.findByText("通知显示消息详情"));
  EXPECT_TRUE(driver.findByText("消息免打扰"));
  EXPECT_TRUE(driver.findByText("开启后，在22:00到8:00间，岚拓澄帆将不会推送消息"));
}

// The first reply carries both settings as 1 next to code 0, so switches that stay off prove that
// the code is checked before the config is used.
TEST_F(MsgNoticeScreen, ARefusedOrFailedFetchLeavesBothSwitchesOff) {
  const FakeAppServer::Reply replies[] = {
      FakeAppServer::success({{"code", 0}, {"config", {{"show_msg_detail", 1}, {"msg_freed", 1}}}}),
      FakeAppServer::failure("busy"),
      FakeAppServer::status(500),
  };
  for (const auto& reply : replies) {
    SCOPED_TRACE(reply.body);
    server.on(kGet, [reply](const FakeAppServer::Request&) { return reply; });
    open();
    EXPECT_FALSE(detailSwitch()->isOn());
    EXPECT_FALSE(freeSwitch()->isOn());
  }
}

TEST_F(MsgNoticeScreen, WithoutNetworkOpeningShowsTheToastAndSendsNothing) {
  // Has to come before the push, because the screen asks as it opens. The open helper can't serve
  // here: it waits for a request that is never sent.
  setOffline(true);
  screen = MsgNoticeViewController::create();
  push(screen);
  sandbox.runUntilIdle();
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
  EXPECT_EQ(server.requestCount(), 0u);
  // Permission decides the number of sections, not the network, so the full table is there with
  // both switches off.
  EXPECT_EQ(screen->tblMsgNotice()->numberOfSections(), 3);
  EXPECT_FALSE(detailSwitch()->isOn());
  EXPECT_FALSE(freeSwitch()->isOn());
}

TEST_F(MsgNoticeScreen, NotAllowedShowsOnlyThePermissionRowUntilTheScreenShowsAgain) {
  // The source refers to this variable, so assigning to it later changes the answer without
  // installing the source again.
  bool allowed = false;
  MsgNoticeViewController::setNotificationPermissionSource([&allowed] { return allowed; });
  open();
  EXPECT_EQ(screen->tblMsgNotice()->numberOfSections(), 1);
  EXPECT_EQ(cell(0)->lblTitle()->text(), "接收新消息通知");
  EXPECT_EQ(cell(0)->lblStatus()->text(), "已关闭");
  EXPECT_TRUE(driver.findByText(
      "如果你要关闭或开启岚拓澄帆的新消息通知，请在设备的“设置” - “通知中心”功能中，找到应用程序“岚拓澄帆”进行修改。"));

  // Allowed in the device's settings while another screen covers this one.
  nav->pushViewController(VTViewController::create(), false);
  driver.settle();
  // Changed only while the screen is covered. The pop brings back the same screen object, so three
  // sections afterwards show that the permission is read again on each appearance and not just at
  // creation.
  allowed = true;
  nav->popViewControllerAnimated(false);
  driver.settle();
  EXPECT_EQ(screen->tblMsgNotice()->numberOfSections(), 3);
  EXPECT_EQ(cell(0)->lblStatus()->text(), "已开启");
}

TEST_F(MsgNoticeScreen, AnAcceptedChangeIsSentThenKeptAndStored) {
  open();
  ASSERT_TRUE(driver.tap(freeSwitch()));
  settle(kSet);
  auto request = server.lastRequest(kSet);
  EXPECT_EQ(request->body["bmr_user_id"], "42");
  EXPECT_EQ(request->body["msg_freed"], 1);
  // A change carries only the setting that was flipped, and only that one is stored.
  EXPECT_FALSE(request->body.contains("show_msg_detail"));
  EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigFree), 1);
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigDetail));
  EXPECT_TRUE(screen->isFree());
  EXPECT_TRUE(freeSwitch()->isOn());

  ASSERT_TRUE(driver.tap(detailSwitch()));
  // Counts are totals for the test: the quiet hours flip was request 1, so the two detail flips
  // are 2 and 3.
  settle(kSet, 2);
  request = server.lastRequest(kSet);
  EXPECT_EQ(request->body["show_msg_detail"], 1);
  EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigDetail), 1);
  ASSERT_TRUE(driver.tap(detailSwitch()));
  settle(kSet, 3);
  EXPECT_EQ(server.lastRequest(kSet)->body["show_msg_detail"], 0);
  // Switching off stores a 0 and doesn't remove the key, so a refused or never made change, which
  // leaves no key, can be told from an accepted off.
  EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigDetail), 0);
  EXPECT_FALSE(detailSwitch()->isOn());
  EXPECT_TRUE(freeSwitch()->isOn());
}

// The server keeps a change the user made just before leaving: the device stores it too, so the
// IM push options (which read the stored values) follow the server.
TEST_F(MsgNoticeScreen, AChangeAcceptedAfterTheScreenWentIsStillStored) {
  open();
  // A screen of its own that nothing else holds, so that it goes the moment it is let go: its
  // answer, queued on the main queue, can only come after that.
  auto alone = MsgNoticeViewController::create();
  // This screen is never pushed, so nothing gives it a size. Asking for its view loads it, and the
  // frame and layout pass let the table build its rows; without them there would be no cell to
  // fetch.
  alone->view()->setFrame(CGRectMake(0, 0, 375, 667));
  alone->tblMsgNotice()->layoutIfNeeded();
  auto row = std::static_pointer_cast<MsgNoticeCell>(
      alone->tblMsgNotice()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 2)));
  ASSERT_TRUE(row);
  const auto toggle = row->st();
  // Setting the value in code sends no action, so the events are sent by hand. Both are in the
  // mask so that the handler runs whichever of them it is registered for.
  toggle->setOn(true);
  toggle->sendActionsForControlEvents(UIControlEventValueChanged | UIControlEventTouchUpInside);
  std::weak_ptr<MsgNoticeViewController> gone = alone;
  alone.reset();
  row.reset();
  // The switch is still held here and the request is still unanswered, so this also proves that
  // neither keeps the screen alive. Otherwise the test would not exercise a late answer at all.
  ASSERT_TRUE(gone.expired());
  ASSERT_TRUE(sandbox.runUntilIdle());
  ASSERT_EQ(server.requestsFor(kSet).size(), 1u);
  EXPECT_EQ(server.lastRequest(kSet)->body["msg_freed"], 1);
  EXPECT_EQ(defaults().objectForKey(kUdMsgPushConfigFree), 1);
}

TEST_F(MsgNoticeScreen, ARefusedOrFailedChangePutsTheSwitchBackSilently) {
  // Details start on, so the tap asks for off and a switch that merely stayed where the tap put it
  // would fail the check.
  serve(Value{{"code", 1}, {"config", {{"show_msg_detail", 1}, {"msg_freed", 0}}}});
  const struct {
    const char* what;
    FakeAppServer::Reply reply;
    bool transport;
  } cases[] = {
      {"code 0", FakeAppServer::success({{"code", 0}, {"message", "no"}}), false},
      {"success 0", FakeAppServer::failure("no"), false},
      {"HTTP 500", FakeAppServer::status(500), false},
      {"transport", {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answerSet(c.reply);
    open();
    ASSERT_TRUE(detailSwitch()->isOn());
    // Only after open, whose own fetch must still succeed. Nothing reaches the fake server at a
    // closed host, so this case runs the queue until idle where the others wait for a counted
    // request.
    if (c.transport) setBmr_Host(closedHost());
    const std::size_t sent = server.requestsFor(kSet).size();
    ASSERT_TRUE(driver.tap(detailSwitch()));
    if (c.transport) {
      sandbox.runUntilIdle();
      setBmr_Host(NSString_VTCategory::getHostAddress());
    } else {
      settle(kSet, sent + 1);
    }
    EXPECT_TRUE(detailSwitch()->isOn());
    EXPECT_TRUE(screen->isDetail());
    EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigDetail));
    // This is the message that two of the replies carry; it must not reach the user.
    EXPECT_FALSE(driver.findByText("no"));
  }
}

TEST_F(MsgNoticeScreen, WithoutNetworkAFlipShowsTheToastAndReturnsAtOnce) {
  open();
  setOffline(true);
  ASSERT_TRUE(driver.tap(freeSwitch()));
  // No settle stands between the tap and this check: without a network there is no answer to wait
  // for, so the switch has to be back already.
  EXPECT_FALSE(freeSwitch()->isOn());
  EXPECT_TRUE(driver.findByText("无网络信号，请检查您的网络设置"));
  EXPECT_TRUE(server.requestsFor(kSet).empty());
  EXPECT_FALSE(defaults().hasObjectForKey(kUdMsgPushConfigFree));
}

// The explanations under the three sections keep their inset, colour and room at the narrow and the
// wide phone, and none is cut or runs past its footer.
TEST_F(MsgNoticeScreen, TheExplanationsFitAtEveryWidth) {
  // Listed in section order, because the loop below uses the section number as the index.
  const struct {
    const char* text;
    CGFloat footerHeight;
  } footers[] = {
      {"如果你要关闭或开启岚拓澄帆的新消息通知，请在设备的“设置” - “通知中心”功能中，找到应用程序“岚拓澄帆”进行修改。", 70},
      {"若关闭，当收到岚拓澄帆消息时，通知提示将不显示发送人和内容摘要", 40},
      {"开启后，在22:00到8:00间，岚拓澄帆将不会推送消息", 40},
  };
  for (const auto model : {UIScreenModel::Phone320x568, UIScreenModel::Phone414x736}) {
    UIScreen::mainScreen().setModel(model);
    const CGFloat W = UIScreen::mainScreen().bounds().size.width;
    SCOPED_TRACE(W);
    open();
    ASSERT_EQ(screen->tblMsgNotice()->numberOfSections(), 3);
    for (NSInteger section = 0; section < 3; ++section) {
      SCOPED_TRACE(section);
      EXPECT_EQ(screen->tblMsgNotice()->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, section)).size.height,
                44);
      auto label = std::dynamic_pointer_cast<UILabel>(driver.findByText(footers[section].text));
      ASSERT_TRUE(label);
      // The inset is 15 on both sides, so the label is 290 wide on the 320 phone and 384 on the
      // 414 one. Its frame is in the footer's coordinates, which is why its bottom edge can be
      // compared with the footer's height.
      EXPECT_EQ(label->frame().origin.x, 15);
      EXPECT_EQ(label->frame().size.width, W - 30);
      EXPECT_LE(CGRectGetMaxY(label->frame()), footers[section].footerHeight);
      EXPECT_EQ(label->superview()->frame().size.height, footers[section].footerHeight);
      EXPECT_EQ(label->textColor(), UIColor_HexRGB::colorFromHexRGB(Value("888888")));
    }
    // The width in the name, as in notifications-320.png, keeps the second pass from overwriting
    // the first picture.
    EXPECT_TRUE(driver.saveScreenPNG("settings/notifications-" + std::to_string(static_cast<int>(W)) + ".png"));
  }
}

}  // namespace

namespace {

TEST_F(MsgNoticeScreen, TheSystemsNotificationSettingsDecideThePermissionRow) {
  EXPECT_TRUE(MsgNoticeViewController::notificationsAllowed());
  // No source is installed in this test, so the system's settings decide. The new permission is
  // followed by a second registration, which asks for all three kinds again and is granted none.
  UIApplication::sharedApplication().setUserNotificationPermission(0);
  UIApplication::sharedApplication().registerUserNotificationSettings(7);
  EXPECT_FALSE(MsgNoticeViewController::notificationsAllowed()) << "the user allowed nothing";
}

TEST_F(MsgNoticeScreen, TheDoNotDisturbScreenShowsItsModeAndChangesNothing) {
  for (const int status : {0, 1, 2}) {
    // This local hides the fixture's member of the same name, which has another type, so the
    // fixture's cell helpers don't apply here.
    auto screen = TroubleFreeViewController::create();
    screen->setStatus(status);
    push(screen);
    for (int row = 0; row < 3; ++row) {
      auto cell = std::static_pointer_cast<TroubleFreeCell>(screen->tblTrouble()->cellForRowAtIndexPath(NSIndexPath(0, row)));
      // The status is the index of the marked row: at 1, row 1 shows its mark while rows 0 and 2
      // hide theirs.
      EXPECT_EQ(cell->imgvSelect()->isHidden(), row != status) << status << "/" << row;
    }
    // Taken after the push, so that only requests caused by the tap would count.
    const auto before = server.requestCount();
    ASSERT_TRUE(driver.tapText("关闭"));
    EXPECT_EQ(screen->status(), status) << "a tap changes nothing";
    EXPECT_EQ(server.requestCount(), before);
    if (status == 1) {
      EXPECT_TRUE(driver.saveScreenPNG("do_not_disturb.png"));
    }
  }
}

}  // namespace
