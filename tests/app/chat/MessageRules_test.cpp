// The screen's rules without a screen: mention lists (the all-text counts at the start of any piece,
// the first one included), the
// read-acknowledgement rule, the failure report's extra and the time-row gap.
#include <gtest/gtest.h>

#include "app/chat/EaseMessageRules.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

using Ids = std::optional<std::vector<std::string>>;

// The text is cut at each "@" and each piece is looked up in turn. A single character gives no
// list at all, while a longer text without a mention gives an empty one. "@k2 hi @k1" yields u2
// then u1, in the order of the text. A piece that starts with the all-text ends the search, and
// the answer is just "all", whatever was found before.
TEST(MessageRulesTest, MentionLists) {
  const std::string all = "所有人";
  struct Case {
    const char* text;
    Ids expected;
    // A matched target is taken off the caller's list. "@k1 @k1" therefore yields u1 once and
    // leaves one target. "@k1 and @所有人" also leaves one, since k1 was used before the all-text was
    // met, while "所有人 @k1" leaves both because the search stopped at the first piece.
    std::size_t targetsLeft;
  };
  const std::vector<Case> cases = {
      {"@", std::nullopt, 2},
      {"a", std::nullopt, 2},
      {"@k2 hi @k1", Ids({"u2", "u1"}), 0},
      {"@k1 @k1", Ids({"u1"}), 1},
      {"@u2 by id", Ids({"u2"}), 1},
      {"hello", Ids(std::vector<std::string>{}), 2},
      {"@所有人 开会", Ids({"all"}), 2},
      {"请 @所有人", Ids({"all"}), 2},
      {"@k1 and @所有人", Ids({"all"}), 1},
      // The piece before the first "@" counts too: a text that begins with the all-text mentions everybody.
      {"所有人都到了", Ids({"all"}), 2},
      {"所有人 @k1", Ids({"all"}), 2},
      {"大家 所有人", Ids(std::vector<std::string>{}), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Rebuilt for each case because the search changes the list. A target can be found by its
    // second field, the nickname, or by its id, as "@u2 by id" shows.
    std::vector<EaseAtTarget> targets = {{"u1", "k1"}, {"u2", "k2"}};
    EXPECT_EQ(EaseMessageRules::searchAtTargets(c.text, targets, all), c.expected);
    EXPECT_EQ(targets.size(), c.targetsLeft);
  }
}

TEST(MessageRulesTest, AllTextMatchesAnyCase) {
  // Mentioning everybody needs no targets, so an empty list is enough here.
  std::vector<EaseAtTarget> none;
  EXPECT_EQ(EaseMessageRules::searchAtTargets("hi @ALL folks", none, "all"), Ids({"all"}));
  EXPECT_EQ(EaseMessageRules::searchAtTargets("All folks", none, "all"), Ids({"all"}));
}

// The nickname matches, but without an id there would be nothing to put in the result. The target
// is also left on the list, so a failed match uses nothing up.
TEST(MessageRulesTest, TargetsWithoutIdNeverMatch) {
  std::vector<EaseAtTarget> targets = {{"", "k1"}};
  EXPECT_EQ(EaseMessageRules::searchAtTargets("@k1", targets, "所有人"), Ids(std::vector<std::string>{}));
  EXPECT_EQ(targets.size(), 1u);
}

// Without mentions, whether the list is missing or empty, there is no extra. An entry equal to
// "all" in any case replaces the whole list with the plain string "all", so "u1" beside "ALL"
// disappears; otherwise the ids are sent as an array in their given order.
TEST(MessageRulesTest, AtListExt) {
  EXPECT_EQ(EaseMessageRules::atListExt(std::nullopt), std::nullopt);
  EXPECT_EQ(EaseMessageRules::atListExt(Ids(std::vector<std::string>{})), std::nullopt);
  EXPECT_EQ(EaseMessageRules::atListExt(Ids({"u1", "ALL"})), std::optional<Value>(Value{{"em_at_list", "all"}}));
  EXPECT_EQ(EaseMessageRules::atListExt(Ids({"u2", "u1"})),
            std::optional<Value>(Value{{"em_at_list", Value::array({"u2", "u1"})}}));
}

TEST(MessageRulesTest, ReadAcknowledgementRule) {
  // Direction is set to Receive for each message, even the one from "me", so that case is turned
  // down because of its sender and not its direction.
  const auto make = [](int chatType, int kind, const std::string& from, bool acked) {
    IMMessageBody body;
    body.type = kind;
    auto message = IMMessage::create("peer", from, "me", body, std::nullopt);
    message->setChatType(chatType);
    message->setDirection(IMMessage::Receive);
    message->setIsReadAcked(acked);
    return message;
  };
  // The fields are the user's own id, whether the app is in the background, and whether the screen
  // is shown. The background case keeps the screen shown, so the background alone must prevent the
  // acknowledgement.
  const EaseMessageRules::ReadAckContext shown{"me", false, true};
  const EaseMessageRules::ReadAckContext hidden{"me", false, false};
  const EaseMessageRules::ReadAckContext background{"me", true, true};
  struct Case {
    const char* name;
    IMMessagePtr message;
    bool read;
    EaseMessageRules::ReadAckContext context;
    bool expected;
  };
  // Texts, places and files count as read once they are on a shown screen; pictures, voice and
  // video also need to have been opened or played. The cases that must be refused whatever the
  // user did pass read as true, so that a missing read cannot be the reason for the false.
  const std::vector<Case> cases = {
      {"text on a shown screen", make(0, IMMessageBody::Text, "peer", false), false, shown, true},
      {"location", make(0, IMMessageBody::Location, "peer", false), false, shown, true},
      {"file", make(0, IMMessageBody::File, "peer", false), false, shown, true},
      {"picture not opened", make(0, IMMessageBody::Image, "peer", false), false, shown, false},
      {"picture opened", make(0, IMMessageBody::Image, "peer", false), true, shown, true},
      {"voice not played", make(0, IMMessageBody::Voice, "peer", false), false, shown, false},
      {"video played", make(0, IMMessageBody::Video, "peer", false), true, shown, true},
      {"group", make(1, IMMessageBody::Text, "peer", false), true, shown, false},
      {"already acknowledged", make(0, IMMessageBody::Text, "peer", true), true, shown, false},
      {"my own", make(0, IMMessageBody::Text, "me", false), true, shown, false},
      {"screen not shown", make(0, IMMessageBody::Text, "peer", false), true, hidden, false},
      {"in the background", make(0, IMMessageBody::Text, "peer", false), true, background, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EaseMessageRules::shouldSendHasReadAck(*c.message, c.read, c.context), c.expected);
  }
}

// Pictures and voice repeat their kind as the content, since they have no text to report; a text
// reports its own words. A location gives no extra at all, so callers must expect an empty result.
TEST(MessageRulesTest, FailureExtraByKind) {
  const auto of = [](IMMessageBody body) { return IMMessage::create("p", "me", "p", body, std::nullopt); };
  EXPECT_EQ(EaseMessageRules::sendFailureExtra(*of(IMMessageBody::imageBody("/x", "image.png"))),
            std::optional<Value>(Value{{"message_type", "图片"}, {"message_content", "图片"}}));
  EXPECT_EQ(EaseMessageRules::sendFailureExtra(*of(IMMessageBody::voiceBody("/x", "audio", 2))),
            std::optional<Value>(Value{{"message_type", "语音"}, {"message_content", "语音"}}));
  EXPECT_EQ(EaseMessageRules::sendFailureExtra(*of(IMMessageBody::locationBody(1, 2, ""))), std::nullopt);
  const auto text = EaseMessageRules::sendFailureExtra(*of(IMMessageBody::textBody("hi")));
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)["message_type"], "文本");
  EXPECT_EQ((*text)["message_content"], "hi");
}

// Only an outright denial counts. "Not determined" must pass, because the system has yet to ask
// the user, and a restricted microphone is not treated as refused either.
TEST(MessageRulesTest, OnlyADeniedMicrophoneIsRefused) {
  struct Case {
    AVAuthorizationStatus status;
    bool refused;
  };
  for (const Case& c : {Case{AVAuthorizationStatusNotDetermined, false}, Case{AVAuthorizationStatusRestricted, false},
                        Case{AVAuthorizationStatusDenied, true}, Case{AVAuthorizationStatusAuthorized, false}}) {
    SCOPED_TRACE(static_cast<int>(c.status));
    EXPECT_EQ(EaseMessageRules::microphoneRefused(c.status), c.refused);
  }
}

// A row is needed when tag and stamp are more than 60,000 apart in either direction: exactly
// 60,000 is not enough, 61,000 is, and a stamp older than the tag counts the same. From 100,000 to
// 150,000 the gap is 50,000, so no row. A tag of -1 asks for a row although the gap to 0 is only
// 1, which gives the first message its time.
TEST(MessageRulesTest, TimeRowGap) {
  struct Case {
    double tag;
    std::int64_t stamp;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{-1, 0, true},
                                         {0, 59'000, false},
                                         {0, 60'000, false},
                                         {0, 61'000, true},
                                         {61'000, 0, true},
                                         {60'000, 0, false},
                                         {100'000, 150'000, false}}) {
    SCOPED_TRACE(std::to_string(c.tag) + " " + std::to_string(c.stamp));
    EXPECT_EQ(EaseMessageRules::needsTimeRow(c.tag, c.stamp), c.expected);
  }
}

}  // namespace
