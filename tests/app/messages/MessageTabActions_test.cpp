// The messages tab's other doors: the assistant team's badge clearing, a person card's chat, the
// add menu, the microphone check and a page's request for a fresh list.
#include "app/contacts/VTContactManager.h"
#include "app/messages/MsgDetailViewController.h"
#include "app/scan/SubLBXScanViewController.h"
#include "app/search/VTContactSearchViewController.h"
#include "app/search/VoiceController.h"
#include "app/workbench/UsualViewController.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/device/AVAudioSession.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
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

// The real search screen over the real tab: what a tap on the tab's search bar shows, what the quick
// action does while it is open and what Cancel gives back.
TEST_F(MessageTabActions, TheSearchBarOpensTheSearchOverTheListAndCancelGivesTheListBack) {
  auto screen = showTab();
  VTContactSearchViewController::registerScreens();
  ASSERT_TRUE(driver.tap(screen->sBar()));
  driver.settle();
  ASSERT_EQ(screen->childViewControllers().size(), 1u);
  auto search = std::dynamic_pointer_cast<VTContactSearchViewController>(screen->childViewControllers()[0]);
  ASSERT_TRUE(search);
  EXPECT_TRUE(VTContactManager::sharedInstance().isSearchPeopleByMsg());
  EXPECT_EQ(search->view()->superview(), screen->view());
  // Categories, the microphone and the keyboard at once; the tab's bar gives way to the search row.
  EXPECT_TRUE(search->showCategory());
  EXPECT_EQ(search->searchType(), 0);
  ASSERT_TRUE(search->categoryView());
  EXPECT_FALSE(search->categoryView()->isHidden());
  ASSERT_TRUE(search->btnVoice());
  EXPECT_FALSE(search->btnVoice()->isHidden());
  EXPECT_TRUE(search->searchBar()->searchTextField()->isFirstResponder());
  EXPECT_TRUE(stack->isNavigationBarHidden());
  EXPECT_FALSE(screen->sBar()->searchTextField()->isFirstResponder()) << "the tab's own bar never edits";
  // With the tab's bar gone the tab's own search bar rises under the status bar, wholly covered by
  // the search's status strip and row.
  LayoutCheckOptions covered;
  covered.ignore = {screen->sBar().get()};
  EXPECT_TRUE(driver.saveScreenPNG("messages/search_over_list.png", covered));
  // The quick action opens no second search while this one is open.
  screen->shortcut_search_by_msgList();
  sandbox.advance(0.1);
  EXPECT_EQ(screen->childViewControllers().size(), 1u);
  // Cancel with the panels showing: the search fades out and the list with its bar is back.
  ASSERT_TRUE(driver.tap(search->searchBar()->cancelButton()));
  EXPECT_FALSE(VTContactManager::sharedInstance().isSearchPeopleByMsg());
  sandbox.advance(0.3);
  driver.settle();
  EXPECT_TRUE(screen->childViewControllers().empty());
  EXPECT_FALSE(search->view()->superview());
  EXPECT_FALSE(stack->isNavigationBarHidden());
  // And the quick action opens a new one.
  screen->shortcut_search_by_msgList();
  sandbox.advance(0.1);
  EXPECT_EQ(screen->childViewControllers().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<VTContactSearchViewController>(screen->childViewControllers()[0]));
  VTContactManager::sharedInstance().setIsSearchPeopleByMsg(false);
  MessageViewController::setSearchScreenFactory(nullptr);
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

TEST_F(MessageTabActions, TheAddMenuOpensTheScannerAndTheOftenUsedFunctions) {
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
  // The first entry presents the scanner over the tab.
  ASSERT_TRUE(tapMenuItem(0));
  driver.settle();
  auto scanner = std::dynamic_pointer_cast<UINavigationController>(screen->presentedViewController());
  ASSERT_TRUE(scanner);
  EXPECT_TRUE(std::dynamic_pointer_cast<SubLBXScanViewController>(scanner->topViewController()));
  const Value events = Utility::oldestEvents(10);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["event_id"], "20000_04_02");
  screen->dismissViewControllerAnimated(false);
  driver.settle();
  // The second pushes the often-used functions.
  ASSERT_TRUE(driver.tap(add->customView()));
  ASSERT_TRUE(tapMenuItem(1));
  EXPECT_TRUE(std::dynamic_pointer_cast<UsualViewController>(stack->topViewController()));
}

// Not yet allowed, the microphone gives the alert; allowed, the real voice screen comes up over the
// tab (without a recogniser on this machine it offers its guide) and 关闭 gives the tab back.
TEST_F(MessageTabActions, TheMicrophoneOpensTheVoiceSearchOnlyWhenAllowed) {
  auto screen = showTab();
  VTContactSearchViewController::registerScreens();
  AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Undetermined);
  screen->voiceClick();
  EXPECT_EQ(driver.alertTitle(), "麦克风不可用");
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－麦克风”选项中，允许岚拓澄帆访问麦克风。");
  ASSERT_TRUE(driver.pressAlertButton("取消"));
  EXPECT_FALSE(driver.presentedViewController());

  AVAudioSession::sharedInstance().setDeviceRecordPermission(AVAudioSessionRecordPermission::Granted);
  screen->voiceClick();
  driver.settle();
  auto voice = std::dynamic_pointer_cast<VoiceController>(screen->presentedViewController());
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->lblTip()->text(), "试试 “我要找张三”");
  EXPECT_TRUE(voice->viewRecognizer()->isHidden());
  EXPECT_FALSE(voice->viewGuide()->isHidden());
  ASSERT_TRUE(driver.tapText("关闭"));
  driver.settle();
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_EQ(stack->topViewController(), screen);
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
