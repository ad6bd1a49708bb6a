// The conversation screen's answers to what happens around it: the application coming back to the
// foreground, command messages, the proximity sensor, the camera item and the pictures picked from
// the album (the size limit), each through the platform's or the IM client's own report.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/chat/EaseMessageViewController.h"
#include "app/chatkit/ChatKitResources.h"
#include "app/chatkit/EMCDDeviceManager.h"
#include "app/chatkit/EaseChatBarMoreView.h"
#include "app/chatkit/EaseChatToolbar.h"
#include "platform/device/AVAudioSession.h"
#include "platform/photos/CameraDevice.h"
#include "platform/photos/PHPhotoLibrary.h"
#include "platform/photos/UIImagePickerController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/app/chat/KitChatScreen.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// Drives an open conversation screen through events from outside it and checks its rows, hints,
// alerts and acknowledgements. Each test signs in both clients first and then opens the chat with
// the peer, because the screen works on the signed-in client. Events enter through the simulated
// application, device, camera and photo library, or as messages the peer sends; the results are
// read from the screen, from the peer's inbox or through the driver. Network results are waited
// for with runUntil, while local ones are checked after the event loop has gone idle.
class ChatEventsTest : public ChatTest {
 protected:
  // The sensor, audio session and permissions are shared by the whole process, so they are put
  // back before the base class tears down. The camera test, for one, ends with access denied,
  // which would otherwise carry over into the next test.
  void TearDown() override {
    EMCDDeviceManager::sharedInstance().disableProximitySensor();
    AVAudioSession::sharedInstance().reset();
    PHPhotoLibrary::setAuthorizationStatus(PHAuthorizationStatusAuthorized);
    CameraDevice::setAuthorizationStatus(AVAuthorizationStatusAuthorized);
    ChatTest::TearDown();
  }
  std::shared_ptr<EaseMessageViewController> open(const std::string& id) { return openKitChat(sandbox, driver, id); }
  void settle(const std::shared_ptr<EaseMessageViewController>& screen) { settleChat(sandbox, driver, screen); }
  // Hidden HUDs that are still among the views are skipped. Comparing the result with a
  // one-element list therefore also proves that no second hint is showing.
  std::vector<std::string> shownHints() const {
    std::vector<std::string> texts;
    for (auto& hud : driver.findAllByClass<ProgressHUD>()) {
      if (hud->isShowing()) texts.push_back(hud->labelText());
    }
    return texts;
  }
  // Gives null when the toolbar or its panel is of another type, so callers assert the result
  // before tapping anything in it.
  static std::shared_ptr<EaseChatBarMoreView> morePanel(const std::shared_ptr<EaseMessageViewController>& screen) {
    auto* bar = dynamic_cast<EaseChatToolbar*>(screen->chatToolbar().get());
    return bar ? std::dynamic_pointer_cast<EaseChatBarMoreView>(bar->moreView()) : nullptr;
  }
  std::shared_ptr<IMConversation> conversationWith(const std::string& id) {
    return me.im->chatManager().getConversation(id, IMConversation::Chat, false);
  }

  UIDriver driver;
};

TEST_F(ChatEventsTest, BackInTheForegroundTheShownChatAcknowledgesWhatCameMeanwhileAndIsAllRead) {
  signInBoth();
  auto screen = open(peer.user);
  auto& application = UIApplication::sharedApplication();
  application.enterBackground();
  sendFrom(peer, me.user, IMMessageBody::textBody("在吗"));
  ASSERT_TRUE(sandbox.runUntil([&] { return screen->messsagesSource().size() == 1; }, 60));
  // Settling gives the screen its chance to acknowledge. Without it the empty inbox below could
  // merely mean that the check ran too early.
  settle(screen);
  EXPECT_TRUE(peer.inbox->read.empty()) << "nothing is acknowledged in the background";
  ASSERT_TRUE(conversationWith(peer.user));
  EXPECT_EQ(conversationWith(peer.user)->unreadMessagesCount(), 1);

  application.enterForeground();
  sandbox.runUntilIdle();
  // Waits on the peer's side, so the acknowledgement must really have travelled back to the sender
  // and not just been marked locally.
  ASSERT_TRUE(sandbox.runUntil([&] { return peer.inbox->read.size() == 1; }, 60));
  EXPECT_EQ(peer.inbox->read[0]->body().text, "在吗");
  EXPECT_EQ(conversationWith(peer.user)->unreadMessagesCount(), 0);
  // The list is formatted again from the time-row tag the message itself left, so its time row
  // is not made again.
  ASSERT_EQ(screen->dataArray().size(), 1u);
  // The pointer form of any_cast yields null for a row of another type instead of throwing, so
  // this fails plainly if the single row is not a message.
  EXPECT_TRUE(std::any_cast<IMessageModelPtr>(&screen->dataArray()[0]));
}

TEST_F(ChatEventsTest, ACommandMessageOfThisChatShowsTheHintAndAddsNoRow) {
  signInBoth();
  auto screen = open(peer.user);
  sendFrom(peer, me.user, IMMessageBody::commandBody("refresh"));
  const std::string hint = ChatKitResources::localizedString("receiveCmd");
  // An empty text would make the comparison below say nothing about which hint was shown.
  ASSERT_FALSE(hint.empty());
  ASSERT_TRUE(sandbox.runUntil([&] { return !shownHints().empty(); }, 60));
  EXPECT_EQ(shownHints(), std::vector<std::string>{hint});
  // A row added late would show up while settling, so the two empty checks come after it.
  settle(screen);
  EXPECT_TRUE(screen->dataArray().empty());
  EXPECT_TRUE(screen->messsagesSource().empty());
}

TEST_F(ChatEventsTest, TheEarTakesTheVoiceToTheReceiverAndAwayFromItToTheLoudspeaker) {
  signInBoth();
  auto screen = open(peer.user);
  auto& device = EMCDDeviceManager::sharedInstance();
  // Opening the screen must have made it the manager's delegate, or the sensor's reports would not
  // reach it. The cast picks the screen's delegate base, whose address may differ from that of the
  // whole object.
  ASSERT_EQ(device.delegate().get(), static_cast<EMCDDeviceManagerDelegate*>(screen.get()));
  ASSERT_TRUE(device.enableProximitySensor());
  auto& session = AVAudioSession::sharedInstance();
  UIDevice::currentDevice().setNearUser(true);
  EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayAndRecord);
  EXPECT_TRUE(session.isActive());
  // The sensor has to stay on while the phone is at the ear, since moving it away is the next
  // thing to be noticed.
  EXPECT_TRUE(device.isProximitySensorEnabled());
  UIDevice::currentDevice().setNearUser(false);
  EXPECT_EQ(session.category(), AVAudioSessionCategoryPlayback);
  EXPECT_TRUE(session.isActive());
  EXPECT_FALSE(device.isProximitySensorEnabled()) << "away from the ear the sensor goes off";
}

TEST_F(ChatEventsTest, TheCameraItemHintsThatThereIsNoCameraOrAsksForTheRightToUseIt) {
  signInBoth();
  auto screen = open(peer.user);
  auto* bar = dynamic_cast<EaseChatToolbar*>(screen->chatToolbar().get());
  ASSERT_TRUE(bar);
  auto more = morePanel(screen);
  ASSERT_TRUE(more);
  // With access granted, the missing camera is the only reason left for the hint.
  CameraDevice::setAuthorizationStatus(AVAuthorizationStatusAuthorized);
  ASSERT_TRUE(driver.tap(bar->moreButton()));
  ASSERT_TRUE(driver.tap(more->takePicButton()));
  EXPECT_EQ(shownHints(), std::vector<std::string>{ChatKitResources::localizedString("message.simulatorNotSupportCamera")});
  EXPECT_FALSE(screen->presentedViewController()) << "no camera picker";

  // The camera is still missing, yet now the alert is expected: a denied permission is reported
  // ahead of the missing device.
  CameraDevice::setAuthorizationStatus(AVAuthorizationStatusDenied);
  ASSERT_TRUE(driver.tap(bar->moreButton()));
  ASSERT_TRUE(driver.tap(more->takePicButton()));
  EXPECT_EQ(driver.alertMessage(), "请在iPhone的“设置－隐私－相机”选项中，允许岚拓澄帆访问你的相机。");
  ASSERT_TRUE(driver.pressAlertButton("设置"));
  // Calling back() on an empty list is undefined, so the test stops here if no address was opened.
  ASSERT_FALSE(UIApplication::sharedApplication().openedURLs().empty());
  EXPECT_EQ(UIApplication::sharedApplication().openedURLs().back(), UIApplicationOpenSettingsURLString);
}

// A picture of the album of exactly `size` bytes as stored (a PNG followed by padding).
Data pictureOfBytes(std::size_t size) {
  Data data = UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::redColor(), {40, 30}));
  // The zeros land after the end of the PNG, where a decoder has already stopped, so the picture
  // stays readable at the wanted size. A size below that of the PNG itself would cut it off
  // instead.
  data.resize(size, 0);
  return data;
}

TEST_F(ChatEventsTest, AnAlbumPictureOfTenMillionBytesIsSentAndOneByteMoreIsRefused) {
  signInBoth();
  auto screen = open(peer.user);
  auto more = morePanel(screen);
  ASSERT_TRUE(more);
  struct Case {
    std::size_t bytes;
    bool sent;
  };
  // The limit is inclusive. The refused picture goes first: the message count stays at 0 for
  // 10,000,001 bytes, then goes from 0 to 1 for 10,000,000.
  for (const Case& c : {Case{10'000'001, false}, Case{10'000'000, true}}) {
    SCOPED_TRACE(c.bytes);
    const auto saved = PHPhotoLibrary::saveImageData(pictureOfBytes(c.bytes));
    ASSERT_TRUE(saved);
    const std::size_t before = screen->messsagesSource().size();
    screen->moreViewPhotoAction(*more);
    sandbox.runUntilIdle();
    ASSERT_TRUE(std::dynamic_pointer_cast<UIImagePickerController>(screen->presentedViewController()));
    // The album's tiles follow the library's order.
    const auto assets = PHPhotoLibrary::fetchAssets();
    // The picture is found by its identifier because the library holds more than one by the second
    // round. Its position names the tile: a picture at index 1 is tapped as "photo.1".
    const auto at = std::find_if(assets.begin(), assets.end(), [&](const PHAsset& asset) {
      return asset.localIdentifier == saved->localIdentifier;
    });
    ASSERT_NE(at, assets.end());
    auto cell = driver.findByAccessibilityId("photo." + std::to_string(at - assets.begin()));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell));
    driver.settle();
    EXPECT_FALSE(screen->presentedViewController()) << "the picker closes";
    EXPECT_TRUE(screen->isViewDidAppear());
    EXPECT_EQ(screen->messsagesSource().size(), before + (c.sent ? 1 : 0));
    if (c.sent) {
      const auto& sent = screen->messsagesSource().back();
      EXPECT_EQ(sent->body().type, IMMessageBody::Image);
    } else {
      EXPECT_EQ(shownHints(), std::vector<std::string>{ChatKitResources::localizedString("message.smallerImage")});
    }
  }
}

// The album offers pictures only, as the screen asks; a movie handed over all the same is refused.
TEST_F(ChatEventsTest, APickedMovieIsRefusedWithTheAlertAndNothingIsSent) {
  signInBoth();
  auto screen = open(peer.user);
  auto more = morePanel(screen);
  ASSERT_TRUE(more);
  screen->moreViewPhotoAction(*more);
  sandbox.runUntilIdle();
  auto picker = std::dynamic_pointer_cast<UIImagePickerController>(screen->presentedViewController());
  ASSERT_TRUE(picker);
  UIImagePickerMediaInfo movie;
  // Only the type is filled in, so the refusal has to rest on it alone. The result goes straight
  // to the screen's delegate method, past the picker's own choice of what to offer.
  movie.mediaType = "public.movie";
  screen->imagePickerControllerDidFinishPickingMediaWithInfo(*picker, movie);
  driver.settle();
  EXPECT_EQ(driver.alertMessage(), "暂不支持发送视频消息");
  // The alert is answered before the checks that nothing is presented any more and that the chat
  // is back in view.
  EXPECT_TRUE(driver.pressAlertButton("确定"));
  EXPECT_TRUE(screen->messsagesSource().empty());
  EXPECT_FALSE(screen->presentedViewController());
  EXPECT_TRUE(screen->isViewDidAppear());
}

}  // namespace
