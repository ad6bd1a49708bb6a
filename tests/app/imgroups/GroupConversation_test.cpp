// A discussion group in use: every member, on each device, is in the group's room while signed in,
// whether they were signed in when added, signed in later, or never entered it themselves.
#include <algorithm>
#include <set>

#include "platform/foundation/KeychainStore.h"
#include "platform/services/im/IMStore.h"
#include "tests/app/imgroups/GroupsFixture.h"

namespace {

class GroupConversationTest : public GroupsTest {
 protected:
  static bool knows(const Colleague& who, const std::string& group) {
    const auto groups = who.im->groupManager().getJoinedGroups();
    return std::any_of(groups.begin(), groups.end(), [&](const IMGroup& g) { return g.groupId == group; });
  }

  std::multiset<std::string> heard(const Colleague& who, const std::string& group) {
    std::multiset<std::string> texts;
    auto store = IMStore::open(sandbox.path("im-" + who.imUser) + "/" + who.imUser + "/messages.sqlite");
    if (!store) return texts;
    for (const auto& m : store->loadMessages(group, "", 100)) texts.insert(m->body().text);
    return texts;
  }

  // Sends from `who`'s own client into the group and waits for the completion.
  void say(Colleague& who, const std::string& group, IMMessageBody body, std::optional<Value> ext = std::nullopt) {
    auto message = IMMessage::create(group, who.imUser, group, std::move(body), std::move(ext));
    message->setChatType(IMMessage::GroupChat);
    bool done = false;
    who.im->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult&) { done = true; });
    ASSERT_TRUE(sandbox.runUntil([&] { return done; }, 60)) << who.imUser;
  }
  // The message centre's row of the group on the device, once its last message reads `last`.
  Value groupRow(const std::string& group, const std::string& last) {
    Value found;
    EXPECT_TRUE(sandbox.runUntil(
        [&] {
          for (const Value& row : ImManager::sharedInstance().getAllConversation(nullptr, 0)) {
            if (row.value("app_code", "") == group && row.value("last_msg_content", "") == last) found = row;
          }
          return !found.is_null();
        },
        60))
        << "no row ending in " << last;
    return found;
  }
};

// The message centre's row of a discussion: the group's name, and the last message with its sender's
// name unless the user or a rename tip sent it.
TEST_F(GroupConversationTest, AGroupsRowNamesTheSenderOfTheLastMessageExceptTheUserAndRenameTips) {
  Colleague& owner = colleague(0);
  Colleague& member = colleague(1);
  const std::string group = makeGroup(owner, {&member}, "项目周会");
  ASSERT_TRUE(sandbox.runUntil([&] { return knows(member, group); }, 60));
  deviceOf(owner);
  say(owner, group, IMMessageBody::textBody("先到"));  // the owner's client enters the room

  say(member, group, IMMessageBody::textBody("收到[):]"));
  const Value fromMember = groupRow(group, member.name + ":收到\U0001F60A");
  EXPECT_EQ(fromMember.value("app_name", ""), "项目周会");
  EXPECT_EQ(fromMember.value("conversationType", -1), 1);
  EXPECT_FALSE(fromMember.contains("app_logo_url"));

  say(owner, group, IMMessageBody::textBody("好的"));
  groupRow(group, "好的");

  const Value tip = {{"VANTREL_TIP_MSG", true}, {"TIP_TYPE", 0}, {"MODIFY_PERSON_ID", member.imUser},
                     {"GROUP_ID", group}, {"GROUP_NAME", "新名"}};
  say(member, group, IMMessageBody::textBody("“" + member.name + "”修改群名为“新名”"), tip);
  groupRow(group, "“" + member.name + "”修改群名为“新名”");
}

TEST_F(GroupConversationTest, ThreeMembersEachSpeakOnceAndAllThreeHearAll) {
  Colleague& owner = colleague(0);
  Colleague& present = colleague(1);
  Colleague& later = colleague(2, false);
  const std::string group = makeGroup(owner, {&present, &later});
  ASSERT_FALSE(group.empty());

  // Signed in when added: the room's invitation lets the member in.
  ASSERT_TRUE(sandbox.runUntil([&] { return knows(present, group); }, 60));

  // Signed in afterwards, through the IM service's own sign-in: the groups the app server lists.
  deviceOf(later);
  ASSERT_TRUE(KeychainStore::setPassword(later.imPassword, KeychainStore::defaultService(), ImManager::kImPasswordItem));
  ImManager::sharedInstance().initAndLoginIm();
  ASSERT_TRUE(sandbox.runUntil([&] { return knows(later, group); }, 60));

  // The owner never entered the room: the first message does.
  std::multiset<std::string> all;
  for (Colleague* who : {&owner, &present, &later}) {
    const std::string text = "来自 " + who->imUser;
    all.insert(text);
    auto message = IMMessage::create(group, who->imUser, group, IMMessageBody::textBody(text), std::nullopt);
    message->setChatType(IMMessage::GroupChat);
    bool done = false;
    IMResult result;
    who->im->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& error) {
      done = true;
      result = error;
    });
    ASSERT_TRUE(sandbox.runUntil([&] { return done; }, 60)) << who->imUser;
    EXPECT_FALSE(result) << who->imUser << ": " << result->errorDescription;
  }
  for (Colleague* who : {&owner, &present, &later}) {
    EXPECT_TRUE(sandbox.runUntil([&] { return heard(*who, group) == all; }, 60)) << who->imUser;
    EXPECT_EQ(heard(*who, group), all) << who->imUser;
  }
}

}  // namespace
