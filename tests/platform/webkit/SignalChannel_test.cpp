#include "platform/webkit/SignalChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

struct Received {
  std::string name;
  std::optional<std::string> text;  // the parameters when they are a string
  bool hadParams = false;
};

// Both ends of a real socket pair on the main loop; `right` records what it receives.
struct Pair {
  std::vector<Received> received;
  std::shared_ptr<SignalChannel> left;
  std::shared_ptr<SignalChannel> right;
  SignalChannel::Receiver onRight;

  Pair() {
    const auto [a, b] = SignalChannel::socketPair();
    left = SignalChannel::open(a, nullptr);
    right = SignalChannel::open(b, [this](SignalChannel& from, const std::string& name, GVariant* params, std::uint32_t serial) {
      Received r{name, std::nullopt, params != nullptr};
      if (params && g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) r.text = g_variant_get_string(params, nullptr);
      received.push_back(r);
      if (onRight) onRight(from, name, params, serial);
    });
  }
  bool waitFor(std::size_t count) {
    return RunLoop::runUntil([&] { return received.size() >= count; }, 10);
  }
};

// A bridge batch can be far larger than a socket's buffer: it goes in pieces as the peer reads, and
// nothing sent after it overtakes it.
TEST(SignalChannel, MessagesArriveWholeAndInOrderWhateverTheirSize) {
  Pair pair;
  const std::string large(4 << 20, 'x');
  ASSERT_TRUE(pair.left->send("first", g_variant_new_string("a")));
  ASSERT_TRUE(pair.left->send("large", g_variant_new_string(large.c_str())));
  ASSERT_TRUE(pair.left->send("none", nullptr));
  ASSERT_TRUE(pair.left->send("last", g_variant_new_string("z")));
  ASSERT_TRUE(pair.waitFor(4));
  ASSERT_EQ(pair.received.size(), 4u);
  EXPECT_EQ(pair.received[0].name, "first");
  EXPECT_EQ(pair.received[0].text, "a");
  EXPECT_EQ(pair.received[1].name, "large");
  EXPECT_EQ(pair.received[1].text, large);
  EXPECT_EQ(pair.received[2].name, "none");
  EXPECT_FALSE(pair.received[2].hadParams);
  EXPECT_EQ(pair.received[3].text, "z");
}

// A message that asks for a reply carries a number; the reply, however it comes back, reaches the
// asker once. When the peer goes before replying, the waiting side is told (nullptr), so a request
// held for it is not held forever.
TEST(SignalChannel, RepliesReachTheirAskerOnceAndAPeerThatGoesAnswersNothing) {
  Pair pair;
  std::uint32_t serial = 0;
  pair.onRight = [&](SignalChannel&, const std::string&, GVariant*, std::uint32_t number) { serial = number; };
  std::vector<std::pair<guint16, std::string>> answers;
  ASSERT_TRUE(pair.left->send("ask", nullptr, [&](GVariant* params) {
    ASSERT_TRUE(params && g_variant_is_of_type(params, G_VARIANT_TYPE("(qs)")));
    guint16 status = 0;
    const char* reason = nullptr;
    g_variant_get(params, "(q&s)", &status, &reason);
    answers.emplace_back(status, reason);
  }));
  ASSERT_TRUE(pair.waitFor(1));
  ASSERT_NE(serial, 0u);
  GVariant* reply = g_variant_ref_sink(g_variant_new("(qs)", 204, "No Content"));
  pair.left->receiveReply(serial, reply);
  pair.left->receiveReply(serial, reply);
  pair.left->receiveReply(serial + 1, reply);
  g_variant_unref(reply);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].first, 204);
  EXPECT_EQ(answers[0].second, "No Content");

  ASSERT_TRUE(pair.left->send("tell", nullptr));
  ASSERT_TRUE(pair.waitFor(2));
  EXPECT_EQ(serial, 0u) << "a message that awaits nothing has no number";

  bool told = false;
  bool gotParams = true;
  ASSERT_TRUE(pair.left->send("ask", nullptr, [&](GVariant* params) {
    told = true;
    gotParams = params != nullptr;
  }));
  ASSERT_TRUE(pair.waitFor(3));
  pair.right->close();
  ASSERT_TRUE(RunLoop::runUntil([&] { return told; }, 10));
  EXPECT_FALSE(gotParams);
  EXPECT_FALSE(pair.left->isOpen());
  EXPECT_FALSE(pair.left->send("after", nullptr)) << "a closed channel sends nothing, so the caller can fall back";
}

// What a peer writes is not trusted: bytes that are no value give an empty message (which no handler
// knows), and a frame that claims more than any message holds closes the channel before it is read.
TEST(SignalChannel, HostileFramesNeitherCrashNorAllocateWhatTheyClaim) {
  struct Case {
    const char* what;
    std::uint32_t length;
    std::string body;
    bool staysOpen;
  };
  const std::vector<Case> cases = {
      {"bytes that are no value", 7, "\xff\xfe garb", true},
      {"a length past any message", static_cast<std::uint32_t>(SignalChannel::kMaximumFrame + 1), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> names;
    const auto [ours, theirs] = SignalChannel::socketPair();
    auto channel = SignalChannel::open(ours, [&](SignalChannel&, const std::string& name, GVariant*, std::uint32_t) {
      names.push_back(name);
    });
    std::string frame(reinterpret_cast<const char*>(&c.length), sizeof c.length);
    frame += c.body.substr(0, c.length);
    ASSERT_EQ(::send(theirs, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
    auto peer = SignalChannel::open(theirs, nullptr);
    ASSERT_TRUE(peer->send("after", g_variant_new_string("ok")));
    if (c.staysOpen) {
      ASSERT_TRUE(RunLoop::runUntil([&] { return names.size() >= 2; }, 10));
      EXPECT_EQ(names[0], "");
      EXPECT_EQ(names[1], "after");
    } else {
      ASSERT_TRUE(RunLoop::runUntil([&] { return !channel->isOpen(); }, 10));
      EXPECT_TRUE(names.empty());
    }
  }
}

// A receiver may end the channel (its view went): frames already read are not handed over after that.
TEST(SignalChannel, NothingIsHandedOverOnceTheReceiverClosedTheChannel) {
  Pair pair;
  pair.onRight = [&](SignalChannel&, const std::string&, GVariant*, std::uint32_t) { pair.right->close(); };
  for (const char* name : {"one", "two", "three"}) ASSERT_TRUE(pair.left->send(name, nullptr));
  ASSERT_TRUE(pair.waitFor(1));
  RunLoop::runUntil([&] { return !pair.left->isOpen(); }, 10);
  EXPECT_EQ(pair.received.size(), 1u);
}

// A receiver may run a nested main loop (a synchronous evaluation in a plug-in) while its channel's
// output changes between empty and waiting, which swaps the channel's watch; frames already read must
// still be handed over once each, in order, those that come meanwhile once it has returned.
TEST(SignalChannel, FramesReachAReceiverThatRunsANestedLoopOnceEach) {
  const auto [a, b] = SignalChannel::socketPair();
  std::vector<std::string> names;
  bool gotLarge = false;
  std::shared_ptr<SignalChannel> left = SignalChannel::open(
      a, [&](SignalChannel& from, const std::string& name, GVariant*, std::uint32_t) {
        if (name != "large" || gotLarge) return;
        gotLarge = true;
        from.send("three", nullptr);
      });
  bool nested = false;
  std::shared_ptr<SignalChannel> right;
  right = SignalChannel::open(b, [&](SignalChannel&, const std::string& name, GVariant*, std::uint32_t) {
    names.push_back(name);
    if (nested) return;
    nested = true;
    // More than the socket takes at once: the rest waits for the peer to read.
    const std::string large(4 << 20, 'x');
    right->send("large", g_variant_new_string(large.c_str()));
    EXPECT_TRUE(RunLoop::runUntil([&] { return gotLarge; }, 10));
    EXPECT_EQ(names.size(), 1u) << "no frame reaches a receiver inside its own nested loop";
  });
  ASSERT_TRUE(left->send("one", nullptr));
  ASSERT_TRUE(left->send("two", nullptr));
  RunLoop::runUntil([&] { return names.size() >= 3; }, 10);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two", "three"}));
}

}  // namespace
