#include "platform/services/im/IMPayloadCodec.h"

#include <gtest/gtest.h>

namespace {

// Where the sender keeps its files; no file is read or written there.
constexpr const char* kSenderFolder = "sender-device-files/";

TEST(IMPayloadCodecTest, EveryBodyKindTravelsWithItsExtAndWithoutLocalPaths) {
  std::vector<IMMessageBody> bodies = {
      IMMessageBody::textBody("你好 [):]"),
      IMMessageBody::locationBody(31.2, 121.5, "上海"),
      IMMessageBody::commandBody("refresh", Value{{"n", 1}}),
  };
  auto picture = IMMessageBody::imageBody(std::string(kSenderFolder) + "pic.jpg", "image.png");
  picture.remotePath = "http://127.0.0.1:1/upload/a.jpg";
  picture.thumbnailRemotePath = "http://127.0.0.1:1/upload/a-thumb.jpg";
  picture.width = 400;
  picture.height = 300;
  picture.thumbnailWidth = 200;
  picture.thumbnailHeight = 150;
  bodies.push_back(picture);
  auto voice = IMMessageBody::voiceBody(std::string(kSenderFolder) + "v.amr", "audio", 7);
  voice.remotePath = "https://files.example/v.amr";
  bodies.push_back(voice);
  Value ext = {{"VANTREL_SHARE_MSG", true}, {"em_at_list", {"a", "b"}}};
  for (const auto& body : bodies) {
    auto encoded = IMPayloadCodec::encode(body, ext, 0);
    EXPECT_EQ(encoded.payload.find(kSenderFolder), std::string::npos);
    auto decoded = IMPayloadCodec::decode(encoded.payload, encoded.bodyText);
    ASSERT_TRUE(decoded) << encoded.payload;
    EXPECT_EQ(decoded->body.type, body.type);
    EXPECT_EQ(decoded->ext, std::optional<Value>(ext));
    EXPECT_EQ(decoded->chatType, std::optional<int>(0));
    EXPECT_EQ(decoded->body.text, body.text);
    EXPECT_EQ(decoded->body.remotePath, body.remotePath);
    EXPECT_EQ(decoded->body.thumbnailRemotePath, body.thumbnailRemotePath);
    EXPECT_EQ(decoded->body.duration, body.duration);
    EXPECT_EQ(decoded->body.address, body.address);
    EXPECT_EQ(decoded->body.action, body.action);
    EXPECT_DOUBLE_EQ(decoded->body.width, body.width);
    EXPECT_TRUE(decoded->body.localPath.empty());
    if (body.hasAttachment()) {
      EXPECT_EQ(decoded->body.downloadStatus, IMMessageBody::Pending);
    }
  }
  // No ext on the way in, none on the way out.
  auto plain = IMPayloadCodec::encode(IMMessageBody::textBody("x"), std::nullopt, 0);
  EXPECT_FALSE(IMPayloadCodec::decode(plain.payload, plain.bodyText)->ext.has_value());
}

TEST(IMPayloadCodecTest, BadInputIsPlainTextOrIgnoredNeverACrashAndLongTextIsCutWithAMarker) {
  std::string big(IMPayloadCodec::kMaxPayloadBytes + 1, 'a');
  std::string deep(60000, '[');
  // Text past the limit is shown cut, with the marker, never split inside a character.
  const std::string marker = IMPayloadCodec::kCutMarker;
  const std::size_t room = IMPayloadCodec::kMaxBodyTextBytes - marker.size();
  std::string longAscii(IMPayloadCodec::kMaxBodyTextBytes + 1, 'b');
  std::string longChinese;
  while (longChinese.size() <= IMPayloadCodec::kMaxBodyTextBytes) longChinese += "中";
  std::string longPayload = R"({"type":"txt","body":{"text":")" + longAscii + R"("}})";
  struct Case {
    std::string name, payload, body;
    bool kept;
    std::string text;
    bool hasExt;
  } cases[] = {
      {"no payload: a plain XMPP client", "", "hi", true, "hi", false},
      {"malformed JSON", "{\"type\":", "fallback", true, "fallback", false},
      {"payload not an object", "[1,2]", "fallback", true, "fallback", false},
      {"unknown kind keeps its ext", R"({"type":"hologram","body":{},"ext":{"a":1}})", "see app", true, "see app", true},
      {"kind without body", R"({"type":"img"})", "pic", true, "pic", false},
      {"foreign ext (not a dictionary) dropped", R"({"type":"txt","body":{"text":"t"},"ext":"evil"})", "", true, "t", false},
      {"oversized payload read as its plain text", big, "x", true, "x", false},
      {"long body cut", "", longAscii, true, longAscii.substr(0, room) + marker, false},
      {"long Chinese body cut on a character", "", longChinese, true, longChinese.substr(0, room / 3 * 3) + marker,
       false},
      {"long payload text cut", longPayload, "b", true, longAscii.substr(0, room) + marker, false},
      {"nesting past the limit", deep, "deep", true, "deep", false},
      {"nothing readable", "not json", "", false, "", false},
      {"bad UTF-8 body", "", "\xff\xfe", false, "", false},
      {"wrong field types", R"({"type":"txt","body":{"text":5},"chat":"x"})", "", true, "", false},
  };
  for (const auto& c : cases) {
    auto decoded = IMPayloadCodec::decode(c.payload, c.body);
    ASSERT_EQ(decoded.has_value(), c.kept) << c.name;
    if (!decoded) continue;
    EXPECT_EQ(decoded->body.type, IMMessageBody::Text) << c.name;
    EXPECT_EQ(decoded->body.text, c.text) << c.name;
    EXPECT_EQ(decoded->ext.has_value(), c.hasExt) << c.name;
  }
}

// The payload is left off only where the body alone reads back the same message.
TEST(IMPayloadCodecTest, PlainTextToOnePersonGoesAsItsBodyAloneAndReadsBackTheSame) {
  const Value ext = {{"em_at_list", {"a"}}};
  struct Case {
    std::string name, text;
    std::optional<Value> ext;
    int chatType;
    bool payload;
  } cases[] = {
      {"plain text", "ping", std::nullopt, 0, false},
      {"Chinese and emoji", "你好 😀\n第二行", std::nullopt, 0, false},
      {"with an extension", "ping", ext, 0, true},
      {"to a group", "ping", std::nullopt, 1, true},
      {"a carriage return, which XML reads as a line feed", "a\r\nb", std::nullopt, 0, true},
      {"empty", "", std::nullopt, 0, true},
      {"past the shown length", std::string(IMPayloadCodec::kMaxBodyTextBytes + 1, 'a'), std::nullopt, 0, true},
  };
  for (const auto& c : cases) {
    auto encoded = IMPayloadCodec::encode(IMMessageBody::textBody(c.text), c.ext, c.chatType);
    EXPECT_EQ(!encoded.payload.empty(), c.payload) << c.name;
    auto decoded = IMPayloadCodec::decode(encoded.payload, encoded.bodyText);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(decoded->body.type, IMMessageBody::Text) << c.name;
    EXPECT_EQ(decoded->body.text, IMPayloadCodec::shownText(c.text)) << c.name;
    EXPECT_EQ(decoded->ext, c.ext) << c.name;
  }
}

// Receivers keep 32 KiB of a text: no more goes on the wire, in the body or in the payload, which
// keeps the largest message within what our server carries (IMStanza::kMaxStanzaBytes).
TEST(IMPayloadCodecTest, ATextGoesAsReceiversKeepIt) {
  std::string text;
  while (text.size() < 100000) text += "长";
  for (const int chatType : {0, 1}) {
    const auto encoded = IMPayloadCodec::encode(IMMessageBody::textBody(text), std::nullopt, chatType);
    EXPECT_EQ(encoded.bodyText, IMPayloadCodec::shownText(text));
    EXPECT_LT(encoded.payload.size(), IMPayloadCodec::kMaxBodyTextBytes + 100);
    const auto decoded = IMPayloadCodec::decode(encoded.payload, encoded.bodyText);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->body.text, IMPayloadCodec::shownText(text));
  }
}

// The kit's own bound on a text it sends: what receivers keep whole (32 KiB) and what fits our
// server's stanza written out, however many of its characters must be escaped. Cut on a
// character's edge with the marker; cutting again changes nothing; and what is cut is what goes.
TEST(IMPayloadCodecTest, ATextIsSentWithinTheKitsOwnBound) {
  const std::string marker = IMPayloadCodec::kCutMarker;
  std::string pasted;
  while (pasted.size() < 40013 * 3) pasted += "长";
  struct Case {
    const char* name;
    std::string text;
    bool cut;
  } cases[] = {
      {"short", "明天见", false},
      {"a long paste", pasted, true},
      {"32 KiB of plain letters", std::string(IMPayloadCodec::kMaxBodyTextBytes, 'a'), false},
      {"quotes, six bytes each written and seven in the payload", std::string(32000, '"'), true},
      {"ampersands", std::string(20000, '&'), true},
      {"escaped but within the bound", std::string(6000, '<'), false},
  };
  for (const Case& c : cases) {
    const std::string sent = IMPayloadCodec::sentText(c.text);
    EXPECT_EQ(sent != c.text, c.cut) << c.name;
    EXPECT_LE(sent.size(), IMPayloadCodec::kMaxBodyTextBytes) << c.name;
    EXPECT_EQ(IMPayloadCodec::sentText(sent), sent) << c.name;
    if (c.cut) {
      EXPECT_EQ(sent.substr(sent.size() - marker.size()), marker) << c.name;
      EXPECT_EQ(c.text.compare(0, sent.size() - marker.size(), sent, 0, sent.size() - marker.size()), 0) << c.name;
    }
    // Written out, body and payload (the largest case: a group's message with an extension).
    const auto encoded = IMPayloadCodec::encode(IMMessageBody::textBody(sent), Value{{"k", "v"}}, 1);
    EXPECT_EQ(encoded.bodyText, sent) << c.name;
    const auto decoded = IMPayloadCodec::decode(encoded.payload, encoded.bodyText);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(decoded->body.text, sent) << c.name;
  }
}

// A long text of emoji travels as their codes ("[:D]", "[:-o]"): a cut, by the kept length or by
// what the text costs written out ("'" is escaped in both), falls between whole codes wherever the
// bound would have split one. Codes of both lengths, shifted by up to four leading letters, put
// every position of a code under the bound.
TEST(IMPayloadCodecTest, ALongTextOfEmojiCodesIsCutBetweenWholeCodes) {
  const std::string marker = IMPayloadCodec::kCutMarker;
  const auto wholeCodes = [&](const std::string& cut, std::size_t lead, const std::string& code) {
    if (cut.size() < marker.size() || cut.compare(cut.size() - marker.size(), marker.size(), marker) != 0) return false;
    const std::size_t kept = cut.size() - marker.size() - lead;
    return kept % code.size() == 0;
  };
  for (const std::string code : {"[:D]", "[:-o]", "[:'(]"}) {
    for (std::size_t lead = 0; lead <= 4; ++lead) {
      std::string text(lead, 'x');
      while (text.size() < 40000) text += code;
      const std::string shown = IMPayloadCodec::shownText(text);
      EXPECT_TRUE(wholeCodes(shown, lead, code)) << code << " after " << lead << ": "
                                                  << shown.substr(shown.size() - marker.size() - 8);
      const std::string sent = IMPayloadCodec::sentText(text);
      EXPECT_TRUE(wholeCodes(sent, lead, code)) << code << " after " << lead << ": "
                                                 << sent.substr(sent.size() - marker.size() - 8);
      EXPECT_EQ(IMPayloadCodec::sentText(sent), sent);
      EXPECT_EQ(IMPayloadCodec::shownText(sent), sent);
    }
  }
  // Brackets that make no code are cut as any text is.
  std::string brackets;
  while (brackets.size() < 40000) brackets += "[a b]";
  const std::string cut = IMPayloadCodec::shownText(brackets);
  EXPECT_EQ(cut.size(), IMPayloadCodec::kMaxBodyTextBytes);
}

TEST(IMPayloadCodecTest, OnlyWebAddressesAreKeptForAttachments) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/local/path", ""}) {
    std::string payload = std::string(R"({"type":"file","body":{"url":")") + url + R"(","name":"../../x"}})";
    auto decoded = IMPayloadCodec::decode(payload, "f");
    ASSERT_TRUE(decoded) << url;
    EXPECT_EQ(decoded->body.type, IMMessageBody::File);
    EXPECT_TRUE(decoded->body.remotePath.empty()) << url;
  }
}

}  // namespace
