/*
 * Checks what EaseMessageModel derives from a message when it is made and what it goes on reading
 * from the message afterwards. Thumbnails, sizes, file descriptions and the played mark are worked
 * out at creation, from the body, its local files and the ext. Status, read mark, ext and local
 * path are read through to the message, so later changes show in an existing model. The cell
 * height belongs to the model and starts at -1.
 */
#include <gtest/gtest.h>

#include "app/chatkit/EaseMessageModel.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIImage.h"
#include "tests/app/chatkit/ChatKitFixtures.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/photos/GreyJpeg.h"

namespace {

using namespace chatkit_fixtures;

class EaseMessageModelTest : public AppSandboxTest {
 protected:
  std::string folder() const { return sandbox.path("pictures"); }
};

// A picture is first cut to its middle if it is longer than 3 : 1, then scaled by the square root
// of 40,000 / area if it is still too large. 400 x 300 is 120,000, so each side takes √(1/3) =
// 0.577 and gives 230.94 x 173.21. 1000 x 10 is cut to 30 x 10 and needs no scaling. The order
// matters: 3000 x 200 is measured by its middle 600 x 200, not by its full area.
TEST_F(EaseMessageModelTest, PicturesWithoutThumbnailFileGetOneOfAboutFortyThousandSquarePointsAtMostThreeToOne) {
  struct Case {
    double width, height;
    double thumbWidth, thumbHeight;
  };
  const Case cases[] = {
      {100, 100, 100, 100},        // small: the picture itself
      {200, 200, 200, 200},        // exactly 40,000: not scaled
      {400, 300, 230.94, 173.21},  // scale √(1/3)
      {2000, 1000, 282.84, 141.42},  // the area alone bounds it, however long a side comes out
      // Deviation kept: a strip longer than 3 : 1 shows its middle part, as its row would draw it
      // stretched many times over.
      {1000, 10, 30, 10},
      {3000, 200, 346.41, 115.47},  // its middle 600 × 200, brought to the area
      {10, 3000, 10, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const std::string path = pictureFile(folder(), "p.png", c.width, c.height);
    auto m = model(picture(path), true);
    ASSERT_TRUE(m->image);
    ASSERT_TRUE(m->thumbnailImage);
    EXPECT_NEAR(m->thumbnailImageSize.width, c.thumbWidth, 1.0);
    EXPECT_NEAR(m->thumbnailImageSize.height, c.thumbHeight, 1.0);
    // Area and shape must both be within bounds for the picture to serve as its own thumbnail. 10
    // x 3000 has an area of just 30,000 but is too long, so it gets a cut copy.
    if (c.width * c.height <= 40000 && c.width <= 3 * c.height && c.height <= 3 * c.width) {
      EXPECT_EQ(m->thumbnailImage, m->image) << "a small picture is its own thumbnail";
    }
  }
}

TEST_F(EaseMessageModelTest, AThumbnailFileIsUsedAsItIsAndAReceivedPictureKeepsItsAddress) {
  const std::string full = pictureFile(folder(), "full.png", 800, 600);
  const std::string thumb = pictureFile(folder(), "thumb.png", 160, 120);
  IMMessageBody body = picture(full, thumb);
  body.width = 800;
  body.height = 600;
  auto received = model(body, false);
  EXPECT_EQ(received->thumbnailImageSize, CGSizeMake(160, 120));
  EXPECT_EQ(received->imageSize, CGSizeMake(800, 600));
  EXPECT_EQ(received->fileURLPath, "http://127.0.0.1:9/picture.png");
  EXPECT_EQ(received->fileLocalPath(), full);

  auto sent = model(body, true);
  EXPECT_EQ(sent->fileURLPath, "") << "a sent picture has no address to load";
}

// A sender chooses the size of what it uploads: a thumbnail of 10,000 × 10,000 pixels was decoded whole
// into the row (400 MB), and the picture too once fetched. Each is decoded at the size it is drawn:
// the thumbnail at the row's 120 points, the picture at the chat's reduced copy of 270 points.
TEST_F(EaseMessageModelTest, PicturesLargerThanTheRowDrawsThemAreKeptAtTheSizeDrawn) {
  // This picture is written by hand rather than through pictureFile, so its folder has to be made
  // first.
  NSFileManager::defaultManager().createDirectoryAtPath(folder(), true);
  const std::string path = folder() + "/grey.jpg";
  ASSERT_TRUE(NSFileManager::defaultManager().createFileAtPath(
      path, Values::dataFromString(grey_jpeg::make(10000, 5000))));
  for (const bool video : {false, true}) {
    SCOPED_TRACE(video ? "video" : "picture");
    // The same large file serves as picture and as thumbnail, so both ways of decoding are put to
    // the test.
    IMMessageBody body = picture(path, path);
    if (video) body.type = IMMessageBody::Video;
    auto m = model(body, false);
    ASSERT_TRUE(m->thumbnailImage);
    // The phone draws two pixels a point: the thumbnail covers 240 × 240 pixels, at that scale.
    EXPECT_EQ(m->thumbnailImage->pixelWidth(), 480);
    EXPECT_EQ(m->thumbnailImage->pixelHeight(), 240);
    EXPECT_EQ(m->thumbnailImage->size(), CGSizeMake(240, 120));
    ASSERT_TRUE(m->image);
    if (video) continue;
    EXPECT_EQ(m->thumbnailImageSize, CGSizeMake(240, 120)) << "the shape of the picture";
    // 270 points at two pixels each are 540 for the short side, so 5000 shrinks by 0.108 and 10000
    // becomes 1080. Code that needs the real pixel count must ask for pixelWidth, since size()
    // still reports the original.
    EXPECT_EQ(m->image->pixelWidth(), 1080);
    EXPECT_EQ(m->image->pixelHeight(), 540);
    EXPECT_EQ(m->image->size(), CGSizeMake(10000, 5000)) << "its size in points stays the picture's";
  }
}

// A width of 0 is how the model says that neither a thumbnail nor a stated size exists. Code that
// divides by the width to find a row's height has to check for it first.
TEST_F(EaseMessageModelTest, APictureWithoutFilesHasAZeroThumbnailWidth) {
  auto m = model(picture(folder() + "/missing.png", folder() + "/missing-thumb.png"), false);
  EXPECT_FALSE(m->image);
  EXPECT_FALSE(m->thumbnailImage);
  EXPECT_EQ(m->thumbnailImageSize.width, 0);
}

TEST_F(EaseMessageModelTest, AReceivedPictureNotHereYetTakesTheShapeItsBodyStates) {
  // Otherwise its row is a square, and the picture loaded before the thumbnail arrives is stretched.
  struct Case {
    const char* name;
    double thumbWidth, thumbHeight, width, height;
    CGSize expected;
  };
  // The stated thumbnail size wins over the picture size, which is the second choice. It is taken
  // over unscaled, 300 x 600 included, because no picture is there to reduce. With neither, the
  // size stays zero.
  for (const Case& c : {Case{"thumbnail size", 200, 100, 800, 400, CGSizeMake(200, 100)},
                        Case{"picture size only", 0, 0, 300, 600, CGSizeMake(300, 600)},
                        Case{"no size", 0, 0, 0, 0, CGSizeMake(0, 0)}}) {
    SCOPED_TRACE(c.name);
    IMMessageBody body = picture("", "");
    body.localPath.clear();
    body.thumbnailWidth = c.thumbWidth, body.thumbnailHeight = c.thumbHeight;
    body.width = c.width, body.height = c.height;
    auto m = model(body, false);
    EXPECT_FALSE(m->thumbnailImage);
    EXPECT_EQ(m->thumbnailImageSize, c.expected);
  }
}

// The units change at 1024 and 1024 x 1024 bytes: 1536 / 1024 is 1.50kB. The limit is 2014 x
// 1,048,576 = 2,111,832,064 bytes. One byte less still rounds to 2014.00MB; from the limit on
// there is no description, while fileSize keeps the exact number.
TEST_F(EaseMessageModelTest, FileSizesReadInBytesKilobytesAndMegabytesUpToTheOldLimit) {
  const std::pair<long long, std::optional<std::string>> cases[] = {
      {512, "512.000000B"},  {1024, "1.00kB"},          {1536, "1.50kB"},
      {1048576, "1.00MB"},   {2111832063LL, "2014.00MB"}, {2111832064LL, std::nullopt},
  };
  for (const auto& [bytes, text] : cases) {
    IMMessageBody body = IMMessageBody::fileBody("", "报告.pdf");
    body.fileLength = bytes;
    auto m = model(body, false);
    EXPECT_EQ(m->fileSizeDes, text) << bytes;
    EXPECT_EQ(m->fileName, "报告.pdf");
    EXPECT_EQ(m->fileIconName, "chat_item_file");
    EXPECT_EQ(m->fileSize, static_cast<double>(bytes));
  }
}

// Both the boolean true and the string "1" count as played, while an ext with other keys does not.
// A new model is never playing, whatever the ext says.
TEST_F(EaseMessageModelTest, VoiceStartsPlayedOnlyWhenItsExtSaysSo) {
  const std::pair<std::optional<Value>, bool> cases[] = {
      {std::nullopt, false},
      {Value{{"em_at_list", Value::array()}}, false},
      {Value{{"isPlayed", true}}, true},
      {Value{{"isPlayed", "1"}}, true},
      {Value{{"isPlayed", false}}, false},
  };
  for (const auto& [ext, played] : cases) {
    auto m = model(voice(7), false, IMMessage::Chat, ext);
    EXPECT_EQ(m->isMediaPlayed, played) << (ext ? ext->dump() : "no ext");
    EXPECT_FALSE(m->isMediaPlaying);
    EXPECT_EQ(m->mediaDuration, 7);
    EXPECT_EQ(m->fileURLPath, "http://127.0.0.1:9/voice.amr");
  }
}

// The kit names a received voice's file once it has fetched it, into the message the row holds: a
// tap on a row drawn before then plays the file, not nothing.
TEST_F(EaseMessageModelTest, TheLocalPathIsReadThroughSoAFileFetchedAfterTheModelWasMadeIsFound) {
  IMMessageBody body = voice(3);
  body.localPath.clear();
  body.downloadStatus = IMMessageBody::Pending;
  auto message = chatkit_fixtures::message(body, false);
  auto m = EaseMessageModel::initWithMessage(message);
  EXPECT_EQ(m->fileLocalPath(), "");
  body.localPath = folder() + "/fetched.amr";
  body.downloadStatus = IMMessageBody::Succeed;
  // The model was made before this call and is not made again, so a path copied at creation would
  // still be empty below.
  message->setBody(body);
  EXPECT_EQ(m->fileLocalPath(), folder() + "/fetched.amr");
}

TEST_F(EaseMessageModelTest, TextShowsEmojiForTheirCodesAndReadsThroughToTheMessage) {
  auto message = chatkit_fixtures::message(text("好的[):]"), false, IMMessage::GroupChat);
  auto m = EaseMessageModel::initWithMessage(message);
  EXPECT_EQ(m->text, "好的\xF0\x9F\x98\x8A");
  EXPECT_EQ(m->nickname, "peer");
  EXPECT_FALSE(m->isSender);
  EXPECT_EQ(m->messageType(), IMMessage::GroupChat);
  EXPECT_EQ(m->cellHeight, -1);
  EXPECT_FALSE(m->attrBody);

  // These changes come after the model was made and still have to show in it. The text, by
  // contrast, is a field with the emoji code already replaced.
  message->setStatus(IMMessage::Failed);
  message->setIsReadAcked(true);
  message->setExt(Value{{"k", 1}});
  EXPECT_EQ(m->messageStatus(), IMMessage::Failed);
  EXPECT_TRUE(m->isMessageRead());
  EXPECT_EQ(m->ext(), Value({{"k", 1}})) << "the ext is the message's own, not a copy";

  // The stored height stays with this one model and is not written to the message.
  m->cellHeight = 66;
  EXPECT_EQ(EaseMessageModel::initWithMessage(message)->cellHeight, -1) << "a new model measures again";
}

TEST_F(EaseMessageModelTest, LocationsVideosAndCommandsTakeTheirFieldsFromTheBody) {
  auto place = model(IMMessageBody::locationBody(31.23, 121.47, "上海市黄浦区"), true);
  EXPECT_EQ(place->address, "上海市黄浦区");
  EXPECT_DOUBLE_EQ(place->latitude, 31.23);
  EXPECT_DOUBLE_EQ(place->longitude, 121.47);

  IMMessageBody clip = IMMessageBody::videoBody("", "clip.mp4");
  clip.thumbnailLocalPath = pictureFile(folder(), "still.png", 160, 90);
  clip.thumbnailWidth = 160;
  clip.thumbnailHeight = 90;
  clip.remotePath = "http://127.0.0.1:9/clip.mp4";
  auto video = model(clip, false);
  EXPECT_EQ(video->thumbnailImageSize, CGSizeMake(160, 90));
  ASSERT_TRUE(video->thumbnailImage);
  // A video has no full picture of its own: image and thumbnailImage are the same object, read
  // from the still file.
  EXPECT_EQ(video->image, video->thumbnailImage);
  EXPECT_EQ(video->fileURLPath, "http://127.0.0.1:9/clip.mp4");

  // A kind without picture, sound or file leaves those fields at their empty defaults, but the
  // sender is still filled in.
  auto command = model(IMMessageBody::commandBody("typing"), false);
  EXPECT_EQ(command->nickname, "peer");
  EXPECT_EQ(command->text, "");
  EXPECT_FALSE(command->image);
  EXPECT_EQ(command->mediaDuration, 0);
  EXPECT_EQ(command->fileLocalPath(), "");
}

}  // namespace
