// The messages tab's other doors: the assistant team's badge clearing, a person card's chat, the
// add menu, the microphone check and a page's request for a fresh list.
#include "app/contacts/VTContactManager.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UISearchBar.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITabBarItem.h"
#include "tests/app/messages/MessageCentreFixture.h"

namespace {

class MessageTabActions : public MessageCentreTest {
 protected:
  void TearDown() override {
    AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Granted);
    ImManager::setChatScreenFactory(nullptr);
    ImManager::sharedInstance().setArrImUsers(nullptr);
    MessageCentreTest::TearDown();
  }
  long countOf(const MessageViewController& screen, const std::string& code) {
    for (const Value& row : screen.arrAll()) {
      if (row.value("app_code", "") == code) return row.value("new_msg_count", 0L);
    }
    return -1;
  }
};

TEST_F(MessageTabActions, TheHelpEntryClearsTheAssistantTeamsCountUntilTheServerSaysOtherwise) {
  auto screen = showTab();
  ASSERT_EQ(countOf(*screen, MessageViewController::kAssistantCode), 1);
  NSNotificationCenter::defaultCenter().postNotificationName(MessageViewController::kClearBadgeNotification);
  EXPECT_EQ(countOf(*screen, MessageViewController::kAssistantCode), 0);
  EXPECT_EQ(stack->tabBarItem().badgeValue(), std::optional<std::string>("4"));
  // The server rows agree too, so a merge before the next answer keeps it cleared.
  screen->msgStickAction(NSIndexPath(0, 2));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->arrAll()[0]["app_code"] == MessageViewController::kAssistantCode; }));
  EXPECT_EQ(countOf(*screen, MessageViewController::kAssistantCode), 0);
}

TEST_F(MessageTabActions, APersonCardsChatRequestOpensTheChatNamedFromTheDirectory) {
  auto screen = showTab();
  std::vector<ImManager::ChatRequest> chats;
  ImManager::setChatScreenFactory([&](const ImManager::ChatRequest& request) {
    chats.push_back(request);
    return UIViewController::create();
  });
  NSUserDefaults::standardUserDefaults().setString("im10001", ImManager::kImUserIdKey);
  ImManager::sharedInstance().setArrImUsers(
      std::make_shared<const Value>(Value::array({{{"imUserId", "im10009"}, {"name", "刘芳"}}})));
  NSNotificationCenter::defaultCenter().postNotificationName(MessageViewController::kChatByAvatarNotification,
                                                             std::string("im10009"));
  EXPECT_TRUE(chats.empty()) << "a tenth of a second later";
  sandbox.advance(0.1);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].targetId, "im10009");
  EXPECT_EQ(chats[0].title, "刘芳");
  EXPECT_EQ(chats[0].chatType, 0);
}

TEST_F(MessageTabActions, TheSearchBarOpensOneSearchOverTheListAndTheShortcutNoSecond) {
  auto screen = showTab();
  int made = 0;
  MessageViewController::setSearchScreenFactory([&] {
    ++made;
    return UIViewController::create();
  });
  ASSERT_TRUE(driver.tap(screen->sBar()));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(screen->childViewControllers().size(), 1u);
  EXPECT_TRUE(VTContactManager::sharedInstance().isSearchPeopleByMsg());
  screen->shortcut_search_by_msgList();
  sandbox.advance(0.1);
  EXPECT_EQ(made, 1);
  MessageViewController::setSearchScreenFactory(nullptr);
  VTContactManager::sharedInstance().setIsSearchPeopleByMsg(false);
}

TEST_F(MessageTabActions, TheLaunchersMessageAppOpensAStreamWithoutTheSettingsEntry) {
  auto screen = showTab();
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t-demo"}});
  WorkbenchHelper::cell_click({{"app_code", "10000"}, {"app_type", 0}, {"app_name", "消息应用"}, {"app_icon_url", ""}},
                              screen);
  sandbox.runUntilIdle();
  auto stream = std::dynamic_pointer_cast<MsgDetailViewController>(stack->topViewController());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->title_name, "消息应用");
  EXPECT_EQ(stream->tenant_id, "t-demo");
  EXPECT_EQ(stream->avoid_disturbing, -1);
  EXPECT_FALSE(stream->navigationItem().rightBarButtonItem());
  VTSessionManager::sharedInstance().setLoginUserInfo(Value());
}

TEST_F(MessageTabActions, TheAddMenuOpensTheOftenUsedFunctions) {
  auto screen = showTab();
  auto add = screen->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(add && add->customView());
  ASSERT_TRUE(driver.tap(add->customView()));
  auto menu = PopoverMenu::visibleMenu(*driver.keyWindow());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items().size(), 2u);
  EXPECT_EQ(menu->items()[0].title, "扫一扫");
  EXPECT_EQ(menu->items()[1].title, "常用功能");
  EXPECT_TRUE(driver.saveScreenPNG("messages/add_menu.png"));
  ASSERT_TRUE(tapMenuItem(1));
  EXPECT_TRUE(std::dynamic_pointer_cast<UsualViewController>(stack->topViewController()));
}

TEST_F(MessageTabActions, AMicrophoneNotYetAllowedShowsTheAlertInsteadOfTheVoiceSearch) {
  auto screen = showTab();
  AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Undetermined);
  screen->voiceClick();
  EXPECT_EQ(driver.alertTitle(), "麦克风不可用");
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－麦克风”选项中，允许岚拓澄帆访问麦克风。");
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  EXPECT_FALSE(driver.presentedViewController());
}

// Through the seam: a light app's page in the real container tells the bridge its badge changed.
TEST_F(MessageTabActions, APagesBadgeChangeRefreshesTheListWhenTheTabComesBack) {
  auto screen = showTab();
  auto page = MainViewController::create();
  page->setStartPage(server->baseURL() + "/apps/app.html?code=notice");
  page->setHidesBottomBarWhenPushed(true);
  stack->pushViewController(page, false);
  post({{"app_code", "notice"}, {"msg_type", "text"}, {"msg_content", {{"content", "页面改了角标"}}}});
  ASSERT_TRUE(pageCalls(*page, "onBadgeChanged"));
  EXPECT_TRUE(screen->refreshWhenAppear());
  sandbox.runUntilIdle();
  EXPECT_EQ(countOf(*screen, "notice"), 2) << "nothing is asked while the tab is away";
  stack->popViewControllerAnimated(false);
  ASSERT_TRUE(sandbox.runUntil([&] { return countOf(*screen, "notice") == 3; }));
  EXPECT_FALSE(screen->refreshWhenAppear());
}

}  // namespace
