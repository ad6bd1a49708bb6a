// What the application's chat screen opens, reached the way a user reaches it: a tap on a row's
// bubble or avatar, on the discussion's info button or on its topic card, each opening the real
// screen of the other side (web container, contact card, map, group info), and back to the chat.
#include <gtest/gtest.h>

#include "app/chat/ChatViewController.h"
#include "app/chat/EaseLocationViewController.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseMessageCell.h"
#include "app/contacts/ContactDetailViewController.h"
#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "app/im/ImManager.h"
#include "app/im/groups/MemDetailController.h"
#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Host for both the configured server and the card and topic addresses, so the tests can expect
// those pages to open as the tenant's own, with "__from=bmr" in their address.
constexpr const char* kTenant = "http://127.0.0.1:9";

class ChatSeamsTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    // Nothing answers there: the screens opened make their requests and get no answer.
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    setBmr_Host(kTenant);
    NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
    // As the shell does at start-up: the chat screen and the discussion screens it opens by name.
    registerDiscussionStoryboards();
    ChatViewController::registerChatScreen();
  }
  // The people list and the reachability override sit in shared state that outlives one test, so
  // they are cleared before the base fixture goes down.
  void TearDown() override {
    ImManager::sharedInstance().setArrImUsers(nullptr);
    Reachability::setOverride(std::nullopt);
    ChatTest::TearDown();
  }

  // Builds a new window stack on each call and lets ImManager push the chat from the root screen,
  // as other screens would; `type`, `entry` and `record` go through unchanged.
  std::shared_ptr<ChatViewController> openChat(const std::string& id, int type, int entry, const Value& record) {
    auto root = UIViewController::create();
    navigation = UINavigationController::create(root);
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    ImManager::sharedInstance().openChat(root, "同事", id, type, entry, record);
    // Read right after the call, before the loop turns: the push has to be immediate. A null
    // return means that something other than a chat is on top.
    auto chat = std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
    if (!chat) return nullptr;
    (void)chat->messageTimeIntervalTag();  // the first page is formatted
    sandbox.runUntilIdle();
    driver.settle();
    return chat;
  }

  // The shown cell of the first message row whose body is of that kind.
  std::shared_ptr<EaseMessageCell> rowOf(const std::shared_ptr<ChatViewController>& chat, int kind) {
    // The rows are std::any and not all need be messages. Others are skipped but still counted, so
    // the index stays the table's row: with another kind of entry at 0 and the message at 1, the
    // path is row 1.
    const auto& rows = chat->dataArray();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto* model = std::any_cast<IMessageModelPtr>(&rows[i]);
      if (!model || !*model || (*model)->bodyType() != kind) continue;
      const auto path = NSIndexPath::indexPathForRow(static_cast<NSInteger>(i), 0);
      // A table has cells only for rows in view, so the row is scrolled there and laid out before
      // its cell is asked for.
      chat->tableView()->scrollToRowAtIndexPath(path, UITableViewScrollPositionMiddle, false);
      driver.settle();
      return std::dynamic_pointer_cast<EaseMessageCell>(chat->tableView()->cellForRowAtIndexPath(path));
    }
    return nullptr;
  }

  // Back as the user goes back: the shown screen's left bar item, else the bar's back button.
  void goBack() {
    // A failed assertion in here ends only this helper, not the test; the callers' check of the
    // top screen afterwards is what shows whether the way back worked.
    auto top = navigation->topViewController();
    if (auto item = top->navigationItem().leftBarButtonItem(); item && item->customView()) {
      ASSERT_TRUE(driver.tap(item->customView()));
    } else {
      // Also taken when there is a left item without a view of its own, since there is then
      // nothing to tap.
      navigation->popViewControllerAnimated(true);
    }
    // The pop is animated, so the stack is left to come to rest before a caller compares its top
    // screen.
    driver.settle();
  }

  UIDriver driver;
  // Null until openChat; the tests read its top screen to learn what a tap has opened.
  std::shared_ptr<UINavigationController> navigation;
};

// One chat serves three round trips, each starting from the chat the previous one returned to, so
// a failed way back spoils the steps after it.
TEST_F(ChatSeamsTest, AShareCardAnAvatarAndALocationOpenTheirScreensAndBackReturnsToTheChat) {
  signInBoth();
  // Sent as the extra attributes of an ordinary text message, which is why the card's row is later
  // looked up by the Text kind; it is the only text message here.
  const Value card = {{"VANTREL_SHARE_MSG", true},
                      {"VANTREL_SHARE_MSG_TITLE", "开盘方案"},
                      {"VANTREL_SHARE_MSG_DESCR", "三季度"},
                      {"VANTREL_SHARE_MSG_ICON", ""},
                      {"VANTREL_SHARE_MSG_OPEN_URL", std::string(kTenant) + "/card.html"}};
  sendFrom(peer, me.user, IMMessageBody::textBody("[分享]"), card);
  sendFrom(peer, me.user, IMMessageBody::locationBody(31.23, 121.47, "外滩"));
  // Both messages have to be on the device before the chat opens, so that its first page already
  // holds the two rows.
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 2; }, 60));
  // Ties the peer's IM name to a contact with user id 42, ahead of the avatar tap that expects
  // that sender's card.
  ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(
      Value::array({{{"imUserId", peer.user}, {"userId", "42"}, {"name", "李四"}}})));
  auto chat = openChat(peer.user, IMConversation::Chat, 0, Value());
  ASSERT_TRUE(chat);

  auto shareRow = rowOf(chat, IMMessageBody::Text);
  ASSERT_TRUE(shareRow);
  ASSERT_TRUE(driver.tap(shareRow->bubbleView()));
  auto page = std::dynamic_pointer_cast<MainViewController>(navigation->topViewController());
  ASSERT_TRUE(page) << "the card opens in the web container";
  // rfind from position 0 can match only at the start, so this is a prefix test: the page may add
  // its own parameters behind the card's address.
  EXPECT_EQ(page->startPage().rfind(std::string(kTenant) + "/card.html", 0), 0u);
  EXPECT_NE(page->startPage().find("__from=bmr"), std::string::npos) << "a light-app page of the tenant";
  EXPECT_EQ(page->shareType(), 2);
  EXPECT_EQ(page->shareTitle(), "开盘方案");
  goBack();
  EXPECT_EQ(navigation->topViewController(), chat);

  // Fetched again instead of reusing the earlier pointer, because the table may have given the row
  // another cell while the web page was on top.
  shareRow = rowOf(chat, IMMessageBody::Text);
  ASSERT_TRUE(shareRow);
  ASSERT_TRUE(driver.tap(shareRow->avatarView()));
  auto contact = std::dynamic_pointer_cast<ContactDetailViewController>(navigation->topViewController());
  ASSERT_TRUE(contact) << "the sender's card opens";
  goBack();
  EXPECT_EQ(navigation->topViewController(), chat);

  auto locationRow = rowOf(chat, IMMessageBody::Location);
  ASSERT_TRUE(locationRow);
  ASSERT_TRUE(driver.tap(locationRow->bubbleView()));
  auto map = std::dynamic_pointer_cast<EaseLocationViewController>(navigation->topViewController());
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->isViewMode());
  // The coordinates must come through sending, storing and opening practically unrounded; this
  // comparison allows only a few units in the last place.
  EXPECT_DOUBLE_EQ(map->currentLocationCoordinate().latitude, 31.23);
  EXPECT_DOUBLE_EQ(map->currentLocationCoordinate().longitude, 121.47);
  goBack();
  EXPECT_EQ(navigation->topViewController(), chat);
}

// The test sends no message and creates no group on the server: the topic card and the info button
// have to come from the record handed to openChat.
TEST_F(ChatSeamsTest, ADiscussionsInfoButtonAndTopicCardOpenTheGroupInfoAndTheTopicsPage) {
  signInBoth();
  const Value record = {{"name", "项目周会"},
                        {"topic", {{"title", "三季度开盘方案评审"},
                                   {"description", "d"},
                                   {"openUrl", std::string(kTenant) + "/topic.html"},
                                   {"iconUrl", ""}}},
                        {"optionalMember", Value::array()},
                        {"businessId", "b1"},
                        {"memberFrom", ""}};
  // Entry type 1: a page's new discussion, whose record is handed over.
  auto chat = openChat("g-seams-" + me.user, IMConversation::GroupChat, 1, record);
  ASSERT_TRUE(chat);

  const CGRect header = chat->tableView()->rectForHeaderInSection(0);
  // Makes sure the topic card is really laid out before tapping by position; with an empty header
  // the tap would land on something else.
  ASSERT_EQ(header.size.height, 60);
  // The header's rectangle is in the table's scrolled content; converting to no view gives window
  // coordinates, which the tap needs. The middle is then 30 points below the header's top edge.
  const CGRect onScreen = chat->tableView()->convertRectToView(header, nullptr);
  ASSERT_TRUE(driver.tapAt(CGPointMake(CGRectGetMidX(onScreen), CGRectGetMidY(onScreen))));
  driver.settle();
  auto page = std::dynamic_pointer_cast<MainViewController>(navigation->topViewController());
  ASSERT_TRUE(page) << "the topic opens in the web container";
  EXPECT_EQ(page->startPage().rfind(std::string(kTenant) + "/topic.html", 0), 0u);
  EXPECT_NE(page->startPage().find("__from=bmr"), std::string::npos);
  goBack();
  EXPECT_EQ(navigation->topViewController(), chat);

  auto info = chat->navigationItem().rightBarButtonItem();
  ASSERT_TRUE(info && info->customView());
  ASSERT_TRUE(driver.tap(info->customView()));
  auto members = std::dynamic_pointer_cast<MemDetailController>(navigation->topViewController());
  ASSERT_TRUE(members) << "the group-info screen opens";
  EXPECT_EQ(members->discussionId(), "g-seams-" + me.user);
  // Compares the objects themselves: the info screen must hold this very chat, not another one
  // opened for the same discussion.
  EXPECT_EQ(members->chatVC(), chat) << "its rename tip goes into this chat";
  EXPECT_EQ(members->openDetailWay(), 302);
  goBack();
  EXPECT_EQ(navigation->topViewController(), chat);
}

}  // namespace
