// The message builders: what each kind of outgoing message carries, and that the kit sends what
// they build as the peer then receives it.
#include <gtest/gtest.h>

#include "app/chat/EaseSDKHelper.h"
#include "app/chatkit/EaseConvertToCommonEmoticonsHelper.h"
#include "app/chatkit/EaseEmoji.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "tests/app/chat/ChatFixture.h"

namespace {

// Builds outgoing messages of each kind and checks their addressing, extra and body, then sends
// two of them between two signed-in users. Most tests only look at the message a builder returns,
// without sending it. The last sending test passes built messages to the chat manager and reads
// them from the peer's inbox, which shows that the text codes and the extra survive the trip.
// Picture checks read the file named by the body's local path, because the bytes are stored there.
class EaseSDKHelperTest : public ChatTest {};

// A missing file gives empty data, so a picture check fails on the comparison instead of crashing
// on a null pointer.
Data fileBytes(const std::string& path) {
  auto data = NSFileManager::defaultManager().contentsAtPath(path);
  return data ? *data : Data();
}

// Signing in comes first because the builders take the sender from the signed-in user instead of a
// parameter. The paths need not exist for this test, since nothing is sent.
TEST_F(EaseSDKHelperTest, EveryBuilderAddressesTheConversationFromTheSignedInUserWithTheGivenTypeAndExt) {
  signInBoth();
  const Value ext = {{"em_at_list", "all"}};
  struct Case {
    const char* kind;
    IMMessagePtr message;
    int bodyType;
  };
  const std::string to = "room-or-peer";
  const std::vector<Case> cases = {
      {"text", EaseSDKHelper::sendTextMessage("hi", to, IMMessage::GroupChat, ext), IMMessageBody::Text},
      {"location", EaseSDKHelper::sendLocationMessageWithLatitude(31.2, 121.5, "外滩", to, IMMessage::GroupChat, ext),
       IMMessageBody::Location},
      {"image data", EaseSDKHelper::sendImageMessageWithImageData(Data{1, 2, 3}, to, IMMessage::GroupChat, ext),
       IMMessageBody::Image},
      {"voice", EaseSDKHelper::sendVoiceMessageWithLocalPath("/v.amr", 3, to, IMMessage::GroupChat, ext),
       IMMessageBody::Voice},
      {"video", EaseSDKHelper::sendVideoMessageWithURL("file:///m.mp4", to, IMMessage::GroupChat, ext),
       IMMessageBody::Video},
      {"command", EaseSDKHelper::sendCmdMessage("ping", to, IMMessage::GroupChat, ext, nullptr), IMMessageBody::Command},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(c.message);
    // For an outgoing message the conversation is named after its target, so both fields hold the
    // same id, for a group as well.
    EXPECT_EQ(c.message->conversationId(), to);
    EXPECT_EQ(c.message->to(), to);
    EXPECT_EQ(c.message->from(), me.user);
    EXPECT_EQ(c.message->chatType(), IMMessage::GroupChat);
    EXPECT_EQ(c.message->direction(), IMMessage::Send);
    EXPECT_EQ(c.message->status(), IMMessage::Pending);
    EXPECT_EQ(c.message->body().type, c.bodyType);
    EXPECT_EQ(c.message->ext(), std::optional<Value>(ext));
  }
}

// No extra must stay distinguishable from an empty one, so the optional itself is checked. The
// empty target is neither refused nor replaced.
TEST_F(EaseSDKHelperTest, NoExtStaysNoneAndAnEmptyTargetIsKeptAsItIs) {
  const auto message = EaseSDKHelper::sendTextMessage("hi", "", IMMessage::Chat, std::nullopt);
  EXPECT_FALSE(message->ext().has_value());
  EXPECT_EQ(message->conversationId(), "");
  EXPECT_EQ(message->to(), "");
  EXPECT_EQ(message->chatType(), IMMessage::Chat);
}

TEST_F(EaseSDKHelperTest, PanelEmojiTravelAsTextCodesAndOtherEmojiStay) {
  const std::string panel = EaseEmoji::allEmoji().front();
  const std::string code = EaseConvertToCommonEmoticonsHelper::convertToCommonEmoticons(panel);
  // Guards the test itself: if the panel emoji had no code, the comparison below would pass
  // without any conversion.
  ASSERT_NE(code, panel);
  // The unicorn is not on the panel and stays as typed, and the text around the emoji is left
  // alone.
  const auto message = EaseSDKHelper::sendTextMessage("好" + panel + "🦄", "p", IMMessage::Chat, std::nullopt);
  EXPECT_EQ(message->body().text, "好" + code + "🦄");
}

// Raw data is written out byte for byte under a PNG name, while an image object has to be encoded
// first and becomes a JPEG at quality 1.0.
TEST_F(EaseSDKHelperTest, PicturesKeepTheirBytesOrBecomeFullQualityJpeg) {
  const Data png = UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor(), {8, 8}));
  const auto fromData = EaseSDKHelper::sendImageMessageWithImageData(png, "p", IMMessage::Chat, std::nullopt);
  const IMMessageBody dataBody = fromData->body();
  EXPECT_EQ(dataBody.displayName, "image.png");
  EXPECT_EQ(dataBody.compressionRatio, 1.0);
  EXPECT_EQ(fileBytes(dataBody.localPath), png);

  const auto image = UIImage::imageWithData(png);
  const auto fromImage = EaseSDKHelper::sendImageMessageWithImage(image, "p", IMMessage::Chat, std::nullopt);
  const IMMessageBody imageBody = fromImage->body();
  // Named as what it is: the upload declares its type by the name.
  EXPECT_EQ(imageBody.displayName, "image.jpg");
  EXPECT_EQ(fileBytes(imageBody.localPath), UIImageJPEGRepresentation(image, 1.0));
  const Data jpeg = fileBytes(imageBody.localPath);
  ASSERT_GE(jpeg.size(), 2u);
  // FF D8 is the marker that starts each JPEG file, so the content agrees with the name.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
}

TEST_F(EaseSDKHelperTest, VoiceVideoAndLocationBodies) {
  const IMMessageBody voice =
      EaseSDKHelper::sendVoiceMessageWithLocalPath("/a/b.amr", 7, "p", IMMessage::Chat, std::nullopt)->body();
  EXPECT_EQ(voice.localPath, "/a/b.amr");
  EXPECT_EQ(voice.displayName, "audio");
  EXPECT_EQ(voice.duration, 7);
  const IMMessageBody video =
      EaseSDKHelper::sendVideoMessageWithURL("file:///c/d.mp4", "p", IMMessage::Chat, std::nullopt)->body();
  EXPECT_EQ(video.localPath, "/c/d.mp4");
  EXPECT_EQ(video.displayName, "video.mp4");
  // Zero coordinates and an empty address are a valid place and must not be treated as missing.
  const IMMessageBody place =
      EaseSDKHelper::sendLocationMessageWithLatitude(0, 0, "", "p", IMMessage::Chat, std::nullopt)->body();
  EXPECT_EQ(place.latitude, 0);
  EXPECT_EQ(place.longitude, 0);
}

TEST_F(EaseSDKHelperTest, TheKitSendsWhatTheBuildersMake) {
  signInBoth();
  const std::string panel = EaseEmoji::allEmoji().back();
  const Data png = UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::blueColor(), {16, 16}));
  for (const auto& message :
       {EaseSDKHelper::sendTextMessage("看" + panel, peer.user, IMMessage::Chat, Value{{"k", 1}}),
        EaseSDKHelper::sendImageMessageWithImageData(png, peer.user, IMMessage::Chat, std::nullopt)}) {
    // The callback writes to these two by reference, so they must live until it has run; the wait
    // below sees to that before the next round begins.
    bool done = false;
    IMResult result;
    me.im->chatManager().sendMessage(message, nullptr, [&](const IMMessagePtr&, const IMResult& error) {
      result = error;
      done = true;
    });
    ASSERT_TRUE(sandbox.runUntil([&] { return done; }, 60));
    // A result converts to true when it holds an error, so false means the message was sent.
    ASSERT_FALSE(result) << result->errorDescription;
  }
  // A finished send says nothing about the peer, so its arrival is awaited separately. The text is
  // expected first because the picture is sent only after the text's callback.
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->received.size() >= 2; }, 60));
  const auto& text = peer.inbox->received[0];
  EXPECT_EQ(text->from(), me.user);
  EXPECT_EQ(text->body().text, "看" + EaseConvertToCommonEmoticonsHelper::convertToCommonEmoticons(panel));
  EXPECT_EQ(text->ext(), std::optional<Value>(Value{{"k", 1}}));
  EXPECT_EQ(peer.inbox->received[1]->body().type, IMMessageBody::Image);
}

// Both calls go through shareHelper(), so the value set by one must be seen by the next. Ending on
// false leaves the flag down for later tests in the same process.
TEST_F(EaseSDKHelperTest, ThePickerFlagIsOneForTheProcess) {
  EaseSDKHelper::shareHelper().setIsShowingimagePicker(true);
  EXPECT_TRUE(EaseSDKHelper::shareHelper().isShowingimagePicker());
  EaseSDKHelper::shareHelper().setIsShowingimagePicker(false);
  EXPECT_FALSE(EaseSDKHelper::shareHelper().isShowingimagePicker());
}

}  // namespace
