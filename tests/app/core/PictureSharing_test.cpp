/*
 * Checks how pictures are made and handed to other apps: WeChat and QQ shares, QR codes and
 * screenshots. A share test calls ShareManager and then reads back from ServiceOutbox what the
 * client recorded, so the size limits are checked on the message itself. The QR tests decode a
 * generated picture again or probe single pixels, and the screenshot test stacks two windows and
 * probes the rendered result. The clients and the application are process-wide singletons, so the
 * fixture registers them before each test and resets them afterwards.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/ImageHelper.h"
#include "app/core/QRCodeGenerator.h"
#include "app/core/ShareManager.h"
#include "platform/services/QQClient.h"
#include "platform/services/QRCodeDecoder.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/services/WeChatClient.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/ui/NoisePicture.h"

namespace {

// One flat colour makes a very small JPEG, while noisePicture compresses badly; the tests pick
// between them to stay under a size limit or to press against it.
std::shared_ptr<UIImage> plain(CGFloat side, CGFloat scale = 1) {
  return UIImage::imageWithColor(UIColor(0.9, 0.3, 0.1, 1), {side, side}, scale);
}

class PictureSharing : public AppSandboxTest {
 protected:
  PictureSharing() {
    UIApplication::sharedApplication().registerURLScheme("weixin");
    UIApplication::sharedApplication().registerURLScheme("mqqapi");
    WeChatClient::sharedInstance().registerApp("wx0123456789abcdef", "");
    QQClient::sharedInstance().registerApp("1100000001");
  }
  ~PictureSharing() override {
    WeChatClient::sharedInstance().reset();
    QQClient::sharedInstance().reset();
    UIApplication::sharedApplication().reset();
  }
  // A record describes binary data by its length; the bytes themselves are fetched separately with
  // ServiceOutbox::attachment.
  std::size_t sizeOf(const Value& record) { return record["length"].get<std::size_t>(); }
};

TEST_F(PictureSharing, WeChatGetsThePictureAndThumbnailWithinTheirLimits) {
  // The noise thumbnail is the harder one to fit under the limit, so the size checks below look at
  // this first message.
  ShareManager::sharedInstance().shareImageWxFriend(plain(300), noisePicture(120, 120));
  ShareManager::sharedInstance().shareImageWxTimeline(plain(300), plain(60));
  const Value sent = ServiceOutbox::records(WeChatClient::kOutbox);
  ASSERT_EQ(sent.size(), 2u);
  // Records keep the order of the calls: index 0 comes from shareImageWxFriend and index 1 from
  // shareImageWxTimeline.
  EXPECT_EQ(sent[0]["scene"], 0);
  EXPECT_EQ(sent[1]["scene"], 1);
  EXPECT_FALSE(sent[0]["bText"].get<bool>());
  EXPECT_LE(sizeOf(sent[0]["message"]["thumbData"]), ShareManager::kWeChatThumbLimit);
  // An empty thumbnail would also pass the limit check above, so the lower bound is needed too.
  EXPECT_GT(sizeOf(sent[0]["message"]["thumbData"]), 0u);
  const auto picture =
      ServiceOutbox::attachment(WeChatClient::kOutbox, sent[0]["message"]["mediaObject"]["imageData"]["file"]);
  ASSERT_TRUE(picture);
  // Encoding an equal picture at 1.0 gives the same bytes, so any loss of quality on the way would
  // show as a difference.
  EXPECT_EQ(*picture, UIImageJPEGRepresentation(plain(300), 1.0)) << "a picture under the limit goes at quality 1.0";
}

TEST_F(PictureSharing, APictureThatStaysOverTheLimitGoesWithTheSmallestEncoding) {
  const auto thumbnail = noisePicture(1000, 1000);
  const Data smallest = UIImageJPEGRepresentation(thumbnail, 0.0);
  // A precondition: if the lowest quality fitted the limit, the search would simply succeed and
  // the fallback would go untested.
  ASSERT_GT(smallest.size(), ShareManager::kWeChatThumbLimit);
  EXPECT_EQ(ShareManager::comrepssImage(ShareManager::kWeChatThumbLimit, thumbnail), smallest);

  ShareManager::sharedInstance().shareImageWxFriend(plain(100), thumbnail);
  const Value sent = ServiceOutbox::records(WeChatClient::kOutbox);
  ASSERT_EQ(sent.size(), 1u);
  // The oversized encoding is not dropped or replaced by an empty one: the message carries a
  // thumbnail larger than kWeChatThumbLimit.
  EXPECT_EQ(sizeOf(sent[0]["message"]["thumbData"]), smallest.size());
}

TEST_F(PictureSharing, WithoutAThumbnailOrPictureNothingIsSent) {
  // Each of the three calls leaves out one picture: the thumbnail for the friend share, the
  // picture itself for the timeline, the preview for QQ. One missing input is enough to stop the
  // whole share.
  ShareManager::sharedInstance().shareImageWxFriend(plain(100), nullptr);
  ShareManager::sharedInstance().shareImageWxTimeline(nullptr, plain(10));
  ShareManager::sharedInstance().shareImageQQ(plain(100), nullptr, "", "");
  EXPECT_TRUE(ServiceOutbox::records(WeChatClient::kOutbox).empty());
  EXPECT_TRUE(ServiceOutbox::records(QQClient::kOutbox).empty());
}

TEST_F(PictureSharing, QQGetsAPictureWithItsPreviewTitleAndDescription) {
  ShareManager::sharedInstance().shareImageQQ(plain(200), noisePicture(120, 120), "", "");
  const Value sent = ServiceOutbox::records(QQClient::kOutbox);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["content"]["kind"], "image");
  // Empty texts must arrive as empty strings; a null in the record would not compare equal to "".
  EXPECT_EQ(sent[0]["content"]["title"], "");
  EXPECT_EQ(sent[0]["content"]["description"], "");
  EXPECT_LE(sizeOf(sent[0]["content"]["previewImageData"]), ShareManager::kQQThumbLimit);
}

// The text of the code in a picture, "<nothing>" without one.
std::string scan(const std::shared_ptr<UIImage>& image) {
  return QRCodeDecoder::decodeImage(image).value_or("<nothing>");
}

TEST_F(PictureSharing, QRPicturesDecodeBackToTheirText) {
  // The first text holds non-ASCII characters, so its UTF-8 bytes have to survive encoding and
  // decoding; the second is as short as a text can be without being empty.
  for (const std::string text : {"https://cfn.example.test/download?from=recommend&tenant=港澳", "1"}) {
    const auto picture = QRCodeGenerator::qrImageForString(text, 150, nullptr);
    ASSERT_TRUE(picture) << text;
    EXPECT_EQ(scan(picture), text);
  }
  // Level H survives the centre logo (120 pixels on a 2x screen, over a 500-pixel code).
  const auto withLogo = QRCodeGenerator::qrImageForString("https://cfn.example.test/d", 250, plain(60));
  ASSERT_TRUE(withLogo);
  EXPECT_EQ(scan(withLogo), "https://cfn.example.test/d");
  EXPECT_FALSE(QRCodeGenerator::qrImageForString("", 100, nullptr));
  // At level H the largest QR code holds 1273 bytes, so 3000 cannot fit and the result is a null
  // picture, as it is for an empty text.
  EXPECT_FALSE(QRCodeGenerator::qrImageForString(std::string(3000, 'x'), 100, nullptr));
}

TEST_F(PictureSharing, AOneCharacterQRPictureHasATransparentTwoModuleBorder) {
  // The pixel numbers below hold on a 2x screen only: 100 points asked for become 200 pixels.
  ASSERT_EQ(UIScreen::mainScreen().scale(), 2);
  const auto picture = QRCodeGenerator::qrImageForString("1", 100, nullptr);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixelWidth(), 200);
  EXPECT_EQ(picture->pixelHeight(), 200);
  // The result counts one point per pixel, so its size in points is 200, twice the side that was
  // asked for.
  EXPECT_EQ(picture->scale(), 1);
  // 21 modules and 4 of quiet zone: 8 pixels a module, 16 pixels of border.
  for (int i = 0; i < 200; i += 3) {
    // Rows 0 and 15 are the first and last rows of the top border; the other three sides are
    // probed at their outermost pixel.
    for (const auto& [x, y] : {std::pair{i, 0}, std::pair{i, 15}, std::pair{0, i}, std::pair{199, i}, std::pair{i, 199}}) {
      EXPECT_EQ(picture->colorAtPixel(x, y).alpha(), 0) << x << "," << y;
    }
  }
  // The finder pattern's corner module, first row at the top.
  const UIColor corner = picture->colorAtPixel(20, 20);
  // Pixel 20 is 16 of border plus 4, the middle of the first module, which covers pixels 16 to 23.
  // Probing the middle keeps clear of module edges.
  EXPECT_EQ(corner.alpha(), 1);
  EXPECT_EQ(corner.red(), 0);
  // Pixel 28 lies in the middle of the second module both ways. Light modules are transparent like
  // the border, not painted white.
  EXPECT_EQ(picture->colorAtPixel(16 + 8 + 4, 16 + 8 + 4).alpha(), 0) << "the light ring inside the finder";
}

TEST_F(PictureSharing, TheCentreLogoSideFollowsTheGivenPictureAndScreenScale) {
  const auto logo240 = UIImage::imageNamed("logo_border_240");
  const auto logo360 = UIImage::imageNamed("logo_border_360");
  ASSERT_TRUE(logo240 && logo360);
  // The given picture sets only the size of the logo. 60 points at scale 1 give a side of 120
  // pixels and at scale 2 give 240, so the picture's scale and the screen's both count.
  const struct {
    std::shared_ptr<UIImage> centre;
    int side;
  } cases[] = {{plain(60, 1), 120}, {plain(60, 2), 240}};
  for (const auto& c : cases) {
    const auto picture = QRCodeGenerator::qrImageForString("https://cfn.example.test/d", 150, c.centre);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->pixelWidth(), 300);
    EXPECT_EQ(picture->scale(), 1);
    // The square is centred in the 300 pixels: a side of 120 starts at 90 and one of 240 at 30.
    // The probe two pixels further in, at 92 or 32, hits the frame only if the side is right.
    const int start = (300 - c.side) / 2;
    // The logo's blue frame runs along the square's edge; outside it the QR code shows.
    const UIColor frame = picture->colorAtPixel(150, start + 2);
    EXPECT_NEAR(frame.blue(), 1, 0.02) << c.side;
    EXPECT_NEAR(frame.red(), 0x24 / 255.0, 0.02) << c.side;
    const UIColor centre = picture->colorAtPixel(150, 150);
    // The given picture is orange with a blue of 0.1, so a blue near 1 cannot come from it.
    EXPECT_NEAR(centre.blue(), 1, 0.02) << "the logo, not the given picture, is drawn";
  }
}

TEST_F(PictureSharing, AScreenshotShowsEveryWindowInOrder) {
  auto back = UIWindow::create();
  back->setBackgroundColor(UIColor(1, 0, 0, 1));
  back->makeKeyAndVisible();
  auto front = UIWindow::create(CGRectMake(0, 0, 100, 100));
  front->setWindowLevel(UIWindowLevelAlert);
  front->setBackgroundColor(UIColor(0, 0, 1, 1));
  front->makeKeyAndVisible();

  // At scale 1 the positions below are the PNG's own pixels; 750 x 1334 is the 375 x 667 point
  // screen at 2x.
  const auto shot = UIImage::imageWithData(ImageHelper::dataWithScreenshotInPNGFormat(), 1);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->pixelWidth(), 750);
  EXPECT_EQ(shot->pixelHeight(), 1334);
  // Pixel (100, 100) is point (50, 50), which both windows cover; pixel (400, 400) is point (200,
  // 200), outside the 100-point front window.
  EXPECT_EQ(shot->colorAtPixel(100, 100).blue(), 1) << "the later window lies over the earlier one";
  EXPECT_EQ(shot->colorAtPixel(400, 400).red(), 1);
  EXPECT_EQ(ImageHelper::imageWithScreenshot()->pixelWidth(), 750);

  // Turned, the picture follows the status bar's orientation: the windows' top-left corner (the blue
  // window) turns with the device into another corner, and the windows fill the whole picture.
  struct Turn {
    UIInterfaceOrientation orientation;
    int width, height;
    int blueX, blueY;  // a pixel inside the turned blue corner
  };
  // Each blue probe sits 20 pixels in from a corner: bottom left for landscape right (750 - 20 =
  // 730), top right for landscape left (1334 - 20 = 1314), bottom right for upside down.
  const Turn turns[] = {
      {UIInterfaceOrientationLandscapeRight, 1334, 750, 20, 730},
      {UIInterfaceOrientationLandscapeLeft, 1334, 750, 1314, 20},
      {UIInterfaceOrientationPortraitUpsideDown, 750, 1334, 730, 1314},
  };
  for (const Turn& turn : turns) {
    SCOPED_TRACE(turn.orientation);
    UIApplication::sharedApplication().setStatusBarOrientation(turn.orientation);
    const auto turned = UIImage::imageWithData(ImageHelper::dataWithScreenshotInPNGFormat(), 1);
    // Turned back before the assertion, because a failing ASSERT_TRUE leaves the test at once.
    UIApplication::sharedApplication().setStatusBarOrientation(UIInterfaceOrientationPortrait);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->pixelWidth(), turn.width);
    EXPECT_EQ(turned->pixelHeight(), turn.height);
    EXPECT_EQ(turned->colorAtPixel(turn.blueX, turn.blueY).blue(), 1);
    // The corner opposite the blue one, for example (1313, 19) for landscape right. Red there
    // shows that the back window reaches the far edge and no strip stays empty.
    EXPECT_EQ(turned->colorAtPixel(turn.width - 1 - turn.blueX, turn.height - 1 - turn.blueY).red(), 1);
    EXPECT_EQ(turned->colorAtPixel(turn.width / 2, turn.height / 2).red(), 1);
  }
  back->setHidden(true);
  front->setHidden(true);
}

}  // namespace
