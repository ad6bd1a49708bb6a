// Chat notifications: one per received batch, texts by the notification settings, quiet hours.
#include "app/core/UtilityKeys.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/uikit/UILocalNotification.h"
#include "tests/app/messages/MessageCentreFixture.h"

namespace {

// Checks which local notifications a batch of received chat messages raises: how many, with what
// text and routing data, and at which hours. SetUp fixes the time zone, puts one known user in the
// shared ImManager and opens the messages tab. Each test then sets its user defaults, passes
// messages to the tab through receive(), and inspects the notifications that come back. The
// settings and the clock must be in place before receive() is called, since it delivers the batch
// at once. TearDown undoes the shared user list and time zone before the base fixture goes.
class ChatNotification : public MessageCentreTest {
 protected:
  void SetUp() override {
    MessageCentreTest::SetUp();
    NSTimeZone::setDefaultTimeZone(*NSTimeZone::timeZoneWithName("Asia/Shanghai"));
    ImManager::sharedInstance().setArrImUsers(std::make_shared<const Value>(
        Value::array({{{"imUserId", "im10009"}, {"name", "刘芳"}}})));
    screen = showTab();
  }
  void TearDown() override {
    ImManager::sharedInstance().setArrImUsers(nullptr);
    NSTimeZone::resetDefaultTimeZone();
    MessageCentreTest::TearDown();
  }

  // The hour and minute are read in the zone SetUp chose, so at(23, 30) is 15:30 UTC on any
  // machine.
  static Clock::time_point at(int hour, int minute) {
    NSDateComponents components;
    components.year = 2026;
    components.month = 5;
    components.day = 20;
    components.hour = hour;
    components.minute = minute;
    return NSCalendar::currentCalendar().dateFromComponents(components).value();
  }

  // A direct message uses the sender as its conversation id and im10001 as receiver; a group
  // message uses g-1 for both, while the sender stays the person who wrote it.
  static IMMessagePtr message(IMMessageBody body, const std::string& from = "im10009", bool group = false) {
    auto m = IMMessage::create(group ? "g-1" : from, from, group ? "g-1" : "im10001", std::move(body), std::nullopt);
    m->setChatType(group ? IMMessage::GroupChat : IMMessage::Chat);
    m->setDirection(IMMessage::Receive);
    return m;
  }

  // The notifications the batch raised.
  std::vector<UILocalNotification> receive(const std::vector<IMMessagePtr>& batch) {
    // Clearing first keeps the result to this batch, so tests can call this repeatedly and still
    // expect a count of one.
    UIApplication::sharedApplication().cancelAllLocalNotifications();
    screen->messagesDidReceive(batch);
    sandbox.runUntilIdle();
    const auto& fired = UIApplication::sharedApplication().deliveredLocalNotifications();
    // Returned as a copy, because the next call clears the application's own list.
    return {fired.begin(), fired.end()};
  }

  std::shared_ptr<MessageViewController> screen;
};

TEST_F(ChatNotification, ABatchGivesOneNotificationAboutItsFirstMessageRoutedByItsSender) {
  NSUserDefaults::standardUserDefaults().setInteger(1, kUdMsgPushConfigDetail);
  const auto shown = receive({message(IMMessageBody::textBody("第一条 [):]")), message(IMMessageBody::textBody("第二条")),
                              message(IMMessageBody::textBody("第三条"))});
  ASSERT_EQ(shown.size(), 1u);
  // rfind with position 0 matches only at the start: the name and first text are fixed, and
  // whatever replaces the emoji code is left open.
  EXPECT_EQ(shown[0].alertBody.rfind("刘芳：第一条 ", 0), 0u) << shown[0].alertBody;
  EXPECT_EQ(shown[0].alertBody.find("[):]"), std::string::npos) << "emoji codes become emoji";
  EXPECT_EQ(shown[0].soundName, "default");
  ASSERT_TRUE(shown[0].userInfo);
  EXPECT_EQ(*shown[0].userInfo, (Value{{"f", "im10009"}, {"t", "im10001"}}));
  const auto group = receive({message(IMMessageBody::imageBody("/x.jpg", "x.jpg"), "im10009", true)});
  ASSERT_EQ(group.size(), 1u);
  // In a group the receiver is the group id, and the extra "g" entry repeats it; the direct
  // message above has no such entry.
  EXPECT_EQ(*group[0].userInfo, (Value{{"f", "im10009"}, {"t", "g-1"}, {"g", "g-1"}}));
  EXPECT_TRUE(receive({}).empty());
}

TEST_F(ChatNotification, OpeningTheNotificationOpensTheChatOnTheMessagesTab) {
  std::vector<ImManager::ChatRequest> chats;
  ImManager::setChatScreenFactory([&](const ImManager::ChatRequest& request) {
    chats.push_back(request);
    return UIViewController::create();
  });
  NSUserDefaults::standardUserDefaults().setString("im10001", ImManager::kImUserIdKey);
  const auto shown = receive({message(IMMessageBody::textBody("开会了"))});
  ASSERT_EQ(shown.size(), 1u);
  UIApplication::sharedApplication().openLocalNotification(shown[0]);
  sandbox.advance(1);
  sandbox.runUntilIdle();
  // The factory's lambda refers to the local chats, so it is cleared before the assertions below
  // can end the test early.
  ImManager::setChatScreenFactory(nullptr);
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].targetId, "im10009");
  EXPECT_EQ(chats[0].title, "刘芳");
  EXPECT_EQ(chats[0].chatType, 0);
  EXPECT_EQ(UIApplication::sharedApplication().applicationState(), UIApplicationStateActive);
}

TEST_F(ChatNotification, TextsFollowTheDetailSettingTheKindAndWhetherTheSenderIsKnown) {
  struct Case {
    int detail;
    IMMessagePtr message;
    std::string text;
  };
  // With detail 1 the wording depends on kind and on group or direct chat, but an unknown sender
  // gets a general sentence even for text. A location has no wording there, so its body is empty,
  // yet it still notifies. With detail 0 the kind makes no difference.
  const std::vector<Case> cases = {
      {1, message(IMMessageBody::imageBody("/x.jpg", "x.jpg")), "刘芳发来一张图片"},
      {1, message(IMMessageBody::imageBody("/x.jpg", "x.jpg"), "im10009", true), "刘芳在群聊中发了一张图片"},
      {1, message(IMMessageBody::voiceBody("/v.amr", "v.amr", 3)), "刘芳发来一段语音"},
      {1, message(IMMessageBody::voiceBody("/v.amr", "v.amr", 3), "im10009", true), "刘芳在群聊中发起了一段语音"},
      {1, message(IMMessageBody::textBody("你好"), "stranger"), "一个联系人发来了新消息"},
      {1, message(IMMessageBody::locationBody(31.2, 121.4, "上海")), ""},
      {0, message(IMMessageBody::textBody("你好")), "您有一条新消息"},
      {0, message(IMMessageBody::locationBody(31.2, 121.4, "上海")), "您有一条新消息"},
  };
  for (const Case& c : cases) {
    NSUserDefaults::standardUserDefaults().setInteger(c.detail, kUdMsgPushConfigDetail);
    const auto shown = receive({c.message});
    ASSERT_EQ(shown.size(), 1u) << c.text;
    EXPECT_EQ(shown[0].alertBody, c.text);
  }
}

TEST_F(ChatNotification, TheNightSettingSilencesOnlyBetweenTenAndEight) {
  struct Case {
    int hour, minute;
    bool night;
    bool shown;
  };
  // Both sides of midnight are silent. 21:59 is the last minute before the quiet hours, and 8:00
  // already notifies, so the end is exclusive. The last case repeats 23:30 with the setting off.
  const std::vector<Case> cases = {{23, 30, true, false}, {6, 0, true, false}, {21, 59, true, true},
                                   {8, 0, true, true},    {23, 30, false, true}};
  for (const Case& c : cases) {
    // Set outright rather than advanced, because the cases share one date and go backwards, as
    // from 23:30 to 6:00.
    sandbox.clock().set(at(c.hour, c.minute));
    NSUserDefaults::standardUserDefaults().setInteger(c.night ? 1 : 0, kUdMsgPushConfigFree);
    EXPECT_EQ(receive({message(IMMessageBody::textBody("晚上好"))}).size(), c.shown ? 1u : 0u)
        << c.hour << ":" << c.minute << (c.night ? " night on" : " night off");
  }
}

}  // namespace
