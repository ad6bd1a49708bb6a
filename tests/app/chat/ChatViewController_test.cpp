// The application's chat screen as ImManager::openChat opens it: the one-to-one look, the
// discussion's info button, watermark, topic card and record (cached, fetched, or handed over by
// a page), avatar taps and the big-emotion answer.
#include <gtest/gtest.h>

#include <thread>

#include "app/chat/ChatViewController.h"
#include "app/chat/MainThreadRelease.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "app/im/groups/DiscussionGroups.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIAppearance.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Opens chat screens against a fake app server and checks what they show, cache, request and
// release. Most tests go through open(), which lets ImManager push the screen over a plain root
// and returns what ends up on top; the lifetime tests build the screen directly instead. A
// discussion's record starts either on the server, as in this value, or in the value a page passes
// along, and ends up in the user defaults under the discussion's id. The fixture sets a network
// status, server address, user id and contact card factory before a screen opens.
const Value kServerInfo = {{"name", "项目周会"},
                           {"topic", {{"title", "三季度开盘方案评审"}, {"description", "d"}, {"open_url", "http://app.test/t"}, {"icon_url", ""}}},
                           {"optional_member", Value::array({{{"im_user_id", "u9"}, {"group_name", "销售部"}}, 3})},
                           {"business_id", "b1"},
                           {"member_from", nullptr}};

class ChatViewControllerTest : public ChatTest {
 protected:
  // The base set-up comes first because the rest writes into the environment it prepares, such as
  // the user defaults. The server address and user id must be in place before a screen opens,
  // since opening a discussion already sends a request carrying that id.
  void SetUp() override {
    ChatTest::SetUp();
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(server.baseURL());
    NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
    ChatViewController::registerChatScreen();
    // The factory only notes which id and way it was asked for and returns an empty screen, so a
    // test can check a card's opening without building a real one.
    ImManager::setContactCardFactory([this](const std::string& id, int way, const Value&) {
      cards.emplace_back(id, way);
      return UIViewController::create();
    });
  }
  // The factory captures this fixture, so it has to be cleared before the fixture goes away; a
  // later call would otherwise write into a destroyed list.
  void TearDown() override {
    ImManager::setContactCardFactory(nullptr);
    Reachability::setOverride(std::nullopt);
    ChatTest::TearDown();
  }

  // Each call builds a new navigation stack in a new window, so one test can open several chats in
  // turn. The default null record leaves a discussion to its cache and the server; entry 1 with a
  // record is how the tests below hand one over.
  std::shared_ptr<ChatViewController> open(const std::string& id, int type, int entry = 0, Value record = Value()) {
    auto root = UIViewController::create();
    auto navigation = UINavigationController::create(root);
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    ImManager::sharedInstance().openChat(root, "标题", id, type, entry, record);
    sandbox.runUntilIdle();
    // Null when the top screen is not a ChatViewController, for example when nothing was pushed,
    // which is why callers assert the result first.
    return std::dynamic_pointer_cast<ChatViewController>(navigation->topViewController());
  }
  // Reads the look the screen set for the whole cell class rather than for one cell. The result is
  // optional, so a key that was not set fails a comparison with a plain value.
  template <class T>
  static std::optional<T> appearance(const char* key) {
    return UIAppearance::forClass<EaseBaseMessageCell>().get<T>(key);
  }

  FakeAppServer server;
  UIDriver driver;
  std::vector<std::pair<std::string, int>> cards;
};

TEST_F(ChatViewControllerTest, AOneToOneChatHasNoGroupPartsAndOpensCardsWithWay300) {
  signInBoth();
  auto chat = open(peer.user, 0);
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->navigationItem().title(), "标题");
  EXPECT_FALSE(chat->navigationItem().rightBarButtonItem());
  EXPECT_FALSE(chat->imgV_watermark()->image());
  EXPECT_EQ(chat->heightForHeaderInSection(*chat->tableView(), 0), 0);
  EXPECT_EQ(appearance<long>("messageNameIsHidden"), 1L);
  EXPECT_EQ(appearance<CGFloat>("avatarSize"), CGFloat(50));
  // Half of the avatar size of 50, which makes the avatar round.
  EXPECT_EQ(appearance<CGFloat>("avatarCornerRadius"), CGFloat(25));
  EXPECT_TRUE(server.requestsFor("get-discussion-group-info").empty());

  // The directory links the IM id of a message's sender to the user id a card is opened with. Here
  // it turns the peer's IM id into "42", the id the card factory must receive.
  ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(
      Value::array({{{"imUserId", peer.user}, {"userId", "42"}, {"name", "李四"}}})));
  auto message = IMMessage::create(peer.user, peer.user, me.user, IMMessageBody::textBody("hi"), std::nullopt);
  chat->avatarViewSelcted(EaseMessageModel::initWithMessage(message));
  // Somebody the directory does not know opens nothing.
  auto stranger = IMMessage::create(peer.user, "nobody", me.user, IMMessageBody::textBody("hi"), std::nullopt);
  chat->avatarViewSelcted(EaseMessageModel::initWithMessage(stranger));
  sandbox.runUntilIdle();
  // Two avatars were tapped, yet one card is expected: the peer's. The size has to be asserted
  // before the first entry is read.
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0], (std::pair<std::string, int>{"42", 300}));
  // The directory belongs to the shared manager and would outlive this test.
  ImManager::sharedInstance().setArrImUsers(nullptr);
  EXPECT_TRUE(driver.saveScreenPNG("chat/one-to-one.png"));
}

TEST_F(ChatViewControllerTest, ADiscussionShowsItsCachedTopicThenTheServersRecord) {
  signInBoth();
  // The cache key is the discussion's id itself. The old name differs from the server's, so the
  // wait for the new name further down cannot be satisfied by the cached record.
  NSUserDefaults::standardUserDefaults().setObject(
      Value{{"name", "旧"}, {"topic", {{"title", "缓存的议题"}, {"openUrl", ""}}}}, "g-topic");
  server.on("get-discussion-group-info", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 1}, {"discussion_group_info", kServerInfo}});
  });
  auto chat = open("g-topic", 1);
  ASSERT_TRUE(chat);
  ASSERT_TRUE(sandbox.runUntil([&] { return !server.requestsFor("get-discussion-group-info").empty(); }));
  const auto request = server.requestsFor("get-discussion-group-info")[0];
  EXPECT_EQ(request.body.value("discussion_group_id", ""), "g-topic");
  EXPECT_EQ(request.body.value("bmr_user_id", ""), "u1");
  // The request being received does not mean its answer has been applied, so this waits for the
  // record as well. The record may still be null at first, hence the check before its name is
  // read.
  ASSERT_TRUE(sandbox.runUntil([&] { return chat->dicPlugin() && chat->dicPlugin()->value("name", "") == "项目周会"; }));
  // The server's record after conversion: keys change from snake case to camel case at each level,
  // so open_url becomes openUrl. The bare 3 in the member list is dropped because it is not a
  // member object, leaving one entry, and the null member_from becomes an empty string.
  const Value expected = {{"name", "项目周会"},
                          {"topic", {{"title", "三季度开盘方案评审"}, {"description", "d"}, {"openUrl", "http://app.test/t"}, {"iconUrl", ""}}},
                          {"optionalMember", Value::array({{{"imUserId", "u9"}, {"groupName", "销售部"}}})},
                          {"businessId", "b1"},
                          {"memberFrom", ""}};
  EXPECT_EQ(*chat->dicPlugin(), expected);
  // The converted record replaces the old one in the cache, so the next opening starts from the
  // new topic.
  EXPECT_EQ(NSUserDefaults::standardUserDefaults().objectForKey("g-topic"), expected);
  EXPECT_TRUE(chat->navigationItem().rightBarButtonItem());
  EXPECT_TRUE(chat->imgV_watermark()->image());
  EXPECT_EQ(appearance<long>("messageNameIsHidden"), 0L);
  EXPECT_EQ(chat->heightForHeaderInSection(*chat->tableView(), 0), 60);
  auto header = chat->viewForHeaderInSection(*chat->tableView(), 0);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->frame().size.height, 60);
  EXPECT_TRUE(driver.saveScreenPNG("chat/discussion-topic.png"));
}

// The title alone decides whether the card takes up room, and the address decides whether it shows
// an arrow. The record is handed over with each opening, so the three cases can share one
// discussion id.
TEST_F(ChatViewControllerTest, TopicCardRules) {
  signInBoth();
  struct Case {
    const char* name;
    Value topic;
    double height;
    bool arrowShown;
  };
  for (const Case& c : std::vector<Case>{{"no title", {{"title", ""}, {"openUrl", "http://x"}}, 0, false},
                                         {"no address", {{"title", "议题"}, {"openUrl", ""}}, 60, false},
                                         {"both", {{"title", "议题"}, {"openUrl", "http://app.test/p"}}, 60, true}}) {
    SCOPED_TRACE(c.name);
    auto chat = open("g-rules", 1, 1, Value{{"name", "n"}, {"topic", c.topic}, {"extra", nullptr}});
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->heightForHeaderInSection(*chat->tableView(), 0), c.height);
    // Without a title the header has no height, so there is no card to look into.
    if (c.height == 0) continue;
    auto header = chat->viewForHeaderInSection(*chat->tableView(), 0);
    int arrows = 0;
    for (const auto& sub : header->subviews()) {
      auto image = std::dynamic_pointer_cast<UIImageView>(sub);
      // The arrow has no accessor, so it is found as the image view 10 points wide. A hidden one
      // counts as absent; changing the arrow's width means changing this test too.
      if (image && image->frame().size.width == 10) arrows += image->isHidden() ? 0 : 1;
    }
    EXPECT_EQ(arrows, c.arrowShown ? 1 : 0);
    // A card without an address opens nothing (opening one needs the web engine).
    if (c.arrowShown) continue;
    // The depth is compared before and after, because a card that opened something would push a
    // screen.
    const auto before = driver.navigationStack().size();
    chat->topic_click();
    sandbox.runUntilIdle();
    EXPECT_EQ(driver.navigationStack().size(), before);
  }
}

TEST_F(ChatViewControllerTest, APagesNewDiscussionIsCachedWithoutNullsSentAndNeverFetched) {
  signInBoth();
  // Holds a null at the top level and another inside the topic, to show that both are removed.
  // User defaults take property list values, and those have no null.
  const Value page = {{"name", "开盘"}, {"topic", {{"title", "t"}, {"openUrl", nullptr}}}, {"businessId", "b7"},
                      {"memberFrom", "any"}, {"gone", nullptr}};
  auto chat = open("g-new", 1, 1, page);
  ASSERT_TRUE(chat);
  ASSERT_TRUE(sandbox.runUntil([&] { return !server.requestsFor("set-discussion-group-info").empty(); }));
  const Value cached = NSUserDefaults::standardUserDefaults().objectForKey("g-new");
  // Both "gone" and the topic's openUrl have disappeared with their keys, while the title beside
  // the null stays.
  EXPECT_EQ(cached, (Value{{"name", "开盘"}, {"topic", {{"title", "t"}}}, {"businessId", "b7"}, {"memberFrom", "any"}}));
  const Value info = server.requestsFor("set-discussion-group-info")[0].body["discussion_group_info"];
  EXPECT_EQ(info.value("name", ""), "开盘");
  EXPECT_EQ(info.value("business_id", ""), "b7");
  // The page's record is the newest there is, so it goes out to the server and nothing is fetched
  // that could overwrite it.
  EXPECT_TRUE(server.requestsFor("get-discussion-group-info").empty());
  // Cards opened from this discussion carry 302, where the one-to-one chat above used 300.
  EXPECT_EQ(chat->contactOpenWay(), 302);
}

// The presence of the key decides, not its value: false still makes an emotion row, while another
// key or no extra at all does not.
TEST_F(ChatViewControllerTest, AnyBigExpressionKeyMakesAnEmotionRow) {
  signInBoth();
  auto chat = open(peer.user, 0);
  ASSERT_TRUE(chat);
  const auto model = [](std::optional<Value> ext) {
    return EaseMessageModel::initWithMessage(
        IMMessage::create("p", "p", "me", IMMessageBody::textBody("x"), std::move(ext)));
  };
  EXPECT_EQ(chat->isEmotionMessage(*chat, model(Value{{"em_is_big_expression", false}})), true);
  EXPECT_EQ(chat->isEmotionMessage(*chat, model(Value{{"other", 1}})), false);
  EXPECT_EQ(chat->isEmotionMessage(*chat, model(std::nullopt)), false);
}

}  // namespace

namespace {

TEST_F(ChatViewControllerTest, AScreenWhoseLastHoldEndsOnAWorkerIsReleasedOnTheMainThread) {
  // The screen's background work (member fetches, the formatting queue) holds it this way: when
  // such a hold is the last, its destructor (audio, delegates, the picker) must not run there.
  signInBoth();
  auto chat = ChatViewController::initWithConversationChatter("g-held", IMConversation::GroupChat);
  chat->loadViewIfNeeded();
  // Watches the screen without keeping it alive. The strong pointer is moved into the hold on the
  // next line, so that hold is the last one.
  std::weak_ptr<ChatViewController> weak = chat;
  auto hold = releasedOnMain(std::move(chat));
  bool destroyedOnWorker = false;
  // The hold is moved into the thread's own closure, so the test's thread keeps none. The join
  // makes it safe to read the flag afterwards.
  std::thread([&, hold = std::move(hold)]() mutable {
    hold.reset();
    // Read on the worker straight after the reset: had the destructor run there, the weak pointer
    // would already have expired.
    destroyedOnWorker = weak.expired();
  }).join();
  EXPECT_FALSE(destroyedOnWorker);
  EXPECT_FALSE(weak.expired());
  // The release was only queued by the worker; running the main loop is what destroys the screen.
  sandbox.runUntilIdle();
  EXPECT_TRUE(weak.expired());

  // A hold that ends on the main thread lets go at once.
  auto again = ChatViewController::initWithConversationChatter("g-held", IMConversation::GroupChat);
  weak = again;
  auto mainHold = releasedOnMain(std::move(again));
  mainHold.reset();
  EXPECT_TRUE(weak.expired());
}

// The device manager has one delegate slot, and the screen loaded last holds it. A closing screen
// may empty the slot only if it is still the one in it; otherwise closing the first would silence
// the second.
TEST_F(ChatViewControllerTest, AClosedScreenLeavesTheVoiceReportsToTheScreenOpenedAfterIt) {
  signInBoth();
  auto first = ChatViewController::initWithConversationChatter(peer.user, IMConversation::Chat);
  first->loadViewIfNeeded();
  auto second = ChatViewController::initWithConversationChatter("g-second", IMConversation::GroupChat);
  second->loadViewIfNeeded();
  const auto reportsTo = [] { return EMCDDeviceManager::sharedInstance().delegate().get(); };
  // The cast gives the address of the delegate part inside the screen, which with several base
  // classes can differ from the screen's own address.
  ASSERT_EQ(reportsTo(), static_cast<EMCDDeviceManagerDelegate*>(second.get()));
  std::weak_ptr<ChatViewController> gone = first;
  first.reset();
  sandbox.runUntilIdle();
  ASSERT_TRUE(gone.expired());
  EXPECT_EQ(reportsTo(), static_cast<EMCDDeviceManagerDelegate*>(second.get()));
  second.reset();
  sandbox.runUntilIdle();
  EXPECT_EQ(reportsTo(), nullptr);
}

}  // namespace
