#include <gtest/gtest.h>

#include <atomic>

#include "platform/services/im/IMClient.h"
#include "server/ImAdmin.h"
#include "server/XmppLink.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/platform/imkit/KitTestSupport.h"
#include "tests/support/prosody/ProsodyServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace im_groups_test {

constexpr double kDeadline = 60;

class Inbox final : public IMChatManagerDelegate {
 public:
  void messagesDidReceive(const std::vector<IMMessagePtr>& messages) override {
    for (const auto& m : messages) texts.push_back(m->from() + ":" + m->body().text);
  }
  bool has(const std::string& entry) const { return std::find(texts.begin(), texts.end(), entry) != texts.end(); }
  std::vector<std::string> texts;
};

struct Member {
  std::string user;
  std::unique_ptr<IMClient> client = IMClient::create();
  std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
};

class IMGroupsTest : public AppSandboxTest {
 protected:
  std::unique_ptr<Member> member(const std::string& base) {
    static std::atomic<int> serial{0};
    auto m = std::make_unique<Member>();
    m->user = base + "g" + std::to_string(++serial);
    ProsodyServer& s = ProsodyServer::shared();
    admin().provisionAccount(m->user, "pw-" + m->user);
    EXPECT_FALSE(m->client->initializeSDKWithOptions(s.clientOptions(sandbox.path(m->user))));
    m->client->chatManager().addDelegate(m->inbox);
    EXPECT_FALSE(m->client->login(m->user, "pw-" + m->user));
    return m;
  }

  cfserver::ImAdmin& admin() { return kit_test::roomAdmin(); }

  void say(Member& from, const std::string& room, const std::string& text) {
    auto message = IMMessage::create(room, from.user, room, IMMessageBody::textBody(text), std::nullopt);
    message->setChatType(IMMessage::GroupChat);
    from.client->chatManager().sendMessage(message, nullptr, nullptr);
  }
};

TEST_F(IMGroupsTest, AGroupOfThreeMadeByTheAppServerTalksAndARemovedMemberHearsNoMore) {
  auto alice = member("alice");
  auto bob = member("bob");
  auto carol = member("carol");
  auto dave = member("dave");
  std::string room = "discussion" + alice->user;
  admin().createRoom({room, "项目讨论", "", 0, alice->user, {bob->user, carol->user}});
  for (Member* m : {alice.get(), bob.get(), carol.get()}) {
    ASSERT_FALSE(m->client->groupManager().joinGroup(room)) << m->user;
  }
  // Not a member: the room keeps him out.
  auto refused = dave->client->groupManager().joinGroup(room);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, IMError::GroupPermissionDenied);

  say(*alice, room, "one");
  say(*bob, room, "two");
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        return bob->inbox->has(alice->user + ":one") && carol->inbox->has(alice->user + ":one") &&
               alice->inbox->has(bob->user + ":two") && carol->inbox->has(bob->user + ":two");
      },
      kDeadline));
  auto conversation = carol->client->chatManager().getConversation(room, IMConversation::GroupChat, false);
  ASSERT_TRUE(conversation);
  EXPECT_EQ(conversation->type(), IMConversation::GroupChat);
  EXPECT_EQ(conversation->unreadMessagesCount(), 2);

  admin().setAffiliation(room, {carol->user}, "none");
  ASSERT_TRUE(sandbox.runUntil([&] { return carol->client->groupManager().getJoinedGroups().empty(); }, kDeadline));
  say(*alice, room, "after");
  ASSERT_TRUE(sandbox.runUntil([&] { return bob->inbox->has(alice->user + ":after"); }, kDeadline));
  // The server writes to Carol's stream in order: an answer to her after the broadcast means no
  // delivery was on its way.
  IMResult error;
  auto groups = carol->client->groupManager().getJoinedGroupsFromServer(&error);
  EXPECT_FALSE(error);
  EXPECT_TRUE(groups.empty());
  EXPECT_TRUE(sandbox.runUntilIdle());
  EXPECT_FALSE(carol->inbox->has(alice->user + ":after"));
}

// A member the room invites (here the owner, through the room) is in without joining by hand.
TEST_F(IMGroupsTest, AnInvitationFromTheRoomJoinsTheGroup) {
  auto alice = member("alice");
  auto erin = member("erin");
  std::string room = "invite" + alice->user;
  admin().createRoom({room, "邀请", "", 0, alice->user, {erin->user}});
  ASSERT_FALSE(alice->client->groupManager().joinGroup(room));
  // The kit has no invite call (the app server adds members): the test writes the owner's invitation.
  cfserver::XmppLink link;
  std::string error;
  ProsodyServer& s = ProsodyServer::shared();
  // The owner's second session (another resource), as another device of hers would be.
  ASSERT_TRUE(link.connect({ProsodyServer::host(), s.c2sPort(), s.jid(alice->user) + "/raw", "pw-" + alice->user},
                           std::chrono::seconds(10), error))
      << error;
  cfserver::Stanza enter = cfserver::makeStanza("presence", {}, room + "@" + s.mucDomain() + "/inviter");
  enter.root().append_child("x").append_attribute("xmlns") = "http://jabber.org/protocol/muc";
  link.send(enter);
  cfserver::Stanza invite = cfserver::makeStanza("message", {}, room + "@" + s.mucDomain());
  auto x = invite.root().append_child("x");
  x.append_attribute("xmlns") = "http://jabber.org/protocol/muc#user";
  x.append_child("invite").append_attribute("to") = s.jid(erin->user).c_str();
  link.send(invite);
  cfserver::Stanza ping = cfserver::makeStanza("iq", "get", s.domain());
  ping.root().append_child("ping").append_attribute("xmlns") = "urn:xmpp:ping";
  ASSERT_TRUE(link.request(ping, std::chrono::seconds(10)));
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        for (const auto& g : erin->client->groupManager().getJoinedGroups()) {
          if (g.groupId == room) return true;
        }
        return false;
      },
      kDeadline));
  say(*alice, room, "welcome");
  ASSERT_TRUE(sandbox.runUntil([&] { return erin->inbox->has(alice->user + ":welcome"); }, kDeadline));
}

// The owner removes several members at once; the room's admin (the app server's account) is no member.
TEST_F(IMGroupsTest, TheOwnerRemovesSeveralMembersAtOnceAndTheServiceAdminIsNoMember) {
  auto alice = member("alice");
  auto bob = member("bob");
  auto carol = member("carol");
  auto dave = member("dave");
  std::string room = "remove" + alice->user;
  admin().createRoom({room, "移除", "", 0, alice->user, {bob->user, carol->user, dave->user}});
  IMResult error;
  auto group = alice->client->groupManager().fetchGroupInfo(room, true, &error);
  ASSERT_TRUE(group) << (error ? error->errorDescription : "");
  EXPECT_EQ(group->owner, alice->user);
  EXPECT_EQ(group->members.size(), 4u) << "the owner and three members, no administrator";
  auto left = alice->client->groupManager().removeOccupants({dave->user, bob->user}, room, &error);
  ASSERT_TRUE(left) << (error ? error->errorDescription : "");
  std::vector<std::string> people = left->members;
  std::sort(people.begin(), people.end());
  std::vector<std::string> expected = {alice->user, carol->user};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(people, expected);
}

// A refusal part way (the server keeps the room's last owner) stops the removal there; the caller
// learns who was removed before it, and the room holds what that says.
TEST_F(IMGroupsTest, ARemovalRefusedPartWaySaysWhoWasRemovedBeforeTheRefusal) {
  auto alice = member("alice");
  auto bob = member("bob");
  auto carol = member("carol");
  std::string room = "partway" + alice->user;
  admin().createRoom({room, "部分", "", 0, alice->user, {bob->user, carol->user}});
  IMResult error;
  std::vector<std::string> removed = {"stale"};
  EXPECT_FALSE(alice->client->groupManager().removeOccupants({bob->user, alice->user, carol->user}, room, &error,
                                                             &removed));
  ASSERT_TRUE(error);
  EXPECT_EQ(removed, std::vector<std::string>{bob->user});
  auto group = alice->client->groupManager().fetchGroupInfo(room, true, &error);
  ASSERT_TRUE(group) << (error ? error->errorDescription : "");
  std::vector<std::string> people = group->members;
  std::sort(people.begin(), people.end());
  std::vector<std::string> expected = {alice->user, carol->user};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(people, expected);
}

// The app server's rooms let only their owner set the subject. A member's change is refused by the
// room and fails, and nobody's subject moves; the owner's goes through, and setting the same name
// again (the room then tells nothing) succeeds as well.
TEST_F(IMGroupsTest, OnlyTheSubjectTheRoomTookCountsAsChanged) {
  auto alice = member("alice");
  auto bob = member("bob");
  std::string room = "subject" + alice->user;
  admin().createRoom({room, "旧名字", "", 0, alice->user, {bob->user}});
  ASSERT_FALSE(alice->client->groupManager().joinGroup(room));
  ASSERT_FALSE(bob->client->groupManager().joinGroup(room));
  const auto subjectOf = [&room](Member& m) {
    auto group = m.client->groupManager().fetchGroupInfo(room, false, nullptr);
    return group ? group->subject : std::string("(none)");
  };

  IMResult error;
  EXPECT_FALSE(bob->client->groupManager().changeGroupSubject("成员改的", room, &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, IMError::GroupPermissionDenied);
  EXPECT_EQ(subjectOf(*bob), "旧名字");

  for (int round = 0; round < 2; ++round) {
    auto renamed = alice->client->groupManager().changeGroupSubject("新名字", room, &error);
    ASSERT_TRUE(renamed) << round << ": " << (error ? error->errorDescription : "");
    EXPECT_FALSE(error);
    EXPECT_EQ(renamed->subject, "新名字");
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return subjectOf(*bob) == "新名字"; }, kDeadline));
}

}  // namespace im_groups_test
}  // namespace
