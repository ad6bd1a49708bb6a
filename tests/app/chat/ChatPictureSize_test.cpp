// A colleague's pictures. One whose thumbnail is 10,000 × 10,000 pixels (what a modified client, or
// any other one, may upload): the row, its arrow picture and the opened picture are decoded at the
// size they are drawn. Decoded whole it was about 430 MB a row and 860 MB once opened.
// One that arrives while the chat is open: its thumbnail is fetched and drawn, and one tap opens it.
// The screen fetched thumbnails only for the messages it loaded, so the first tap on an arrived
// picture only fetched its thumbnail and the second opened it.
#include <gtest/gtest.h>

#include <cairo.h>

#include "app/chat/EaseMessageViewController.h"
#include "app/chatkit/EaseBaseMessageCell.h"
#include "app/chatkit/EaseBubbleView.h"
#include "app/chatkit/EaseMessageModel.h"
#include "app/chatkit/EaseMessageReadManager.h"
#include "platform/foundation/Value.h"
#include "platform/photos/PhotoBrowser.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationBar.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/chat/ChatFixture.h"
#include "tests/support/photos/GreyJpeg.h"
#include "tests/support/server/PictureHost.h"
#include "tests/support/ui/UIDriver.h"

namespace {

// The bytes of the decoded picture, as its surface holds them.
std::size_t surfaceBytes(const UIImage& image) {
  return static_cast<std::size_t>(cairo_image_surface_get_stride(image.surface())) *
         static_cast<std::size_t>(cairo_image_surface_get_height(image.surface()));
}

// A colleague's pictures, served by a host of the test's own.
class ChatPictureTest : public ChatTest {
 protected:
  // Already uploaded: the body names the host's picture as both the thumbnail and the whole.
  IMMessageBody uploadedPicture(int width, int height, int thumbnailWidth, int thumbnailHeight) {
    const std::string grey = grey_jpeg::make(width, height);
    host.setPicture("/grey.jpg", Data(grey.begin(), grey.end()));
    IMMessageBody body = IMMessageBody::imageBody("", "grey.jpg");
    body.remotePath = host.url("/grey.jpg");
    body.thumbnailRemotePath = host.url("/grey.jpg");
    body.thumbnailWidth = thumbnailWidth;
    body.thumbnailHeight = thumbnailHeight;
    body.width = width;
    body.height = height;
    return body;
  }

  // The chat with the peer, pushed on a stack in the driver's window.
  std::shared_ptr<EaseMessageViewController> openChat(UIDriver& driver) {
    auto screen = EaseMessageViewController::initWithConversationChatter(peer.user, IMConversation::Chat);
    auto navigation = UINavigationController::create(UIViewController::create());
    navigation->navigationBar().setTranslucent(false);
    driver.showInWindow(navigation);
    navigation->pushViewController(screen, false);
    return screen;
  }

  PictureHost host;
};

using ChatPictureSizeTest = ChatPictureTest;

// The picture the browser shows full screen, once it is up.
std::shared_ptr<UIImage> shownPicture(const UIDriver& driver) {
  const auto stack = std::dynamic_pointer_cast<UINavigationController>(driver.presentedViewController());
  const auto browser = stack ? std::dynamic_pointer_cast<PhotoBrowser>(stack->topViewController()) : nullptr;
  return browser ? browser->imageView()->image() : nullptr;
}

TEST_F(ChatPictureSizeTest, AHugeReceivedThumbnailAndPictureAreDecodedAtTheSizeDrawn) {
  signInBoth();
  // Already uploaded: the body names both addresses, and claims a small thumbnail.
  sendFrom(peer, me.user, uploadedPicture(10000, 10000, 200, 200));
  ASSERT_TRUE(sandbox.runUntil([&] { return me.inbox->received.size() == 1; }, 60));

  UIDriver driver;
  auto screen = openChat(driver);
  // The screen fetches the thumbnail and rebuilds the row with it.
  IMessageModelPtr model;
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        (void)screen->messageTimeIntervalTag();
        for (const auto& row : screen->dataArray()) {
          if (const auto* shown = std::any_cast<IMessageModelPtr>(&row); shown && (*shown)->thumbnailImage) {
            model = *shown;
          }
        }
        return model != nullptr;
      },
      60));
  // 120 points on a phone of two pixels a point.
  EXPECT_EQ(model->thumbnailImage->pixelWidth(), 240);
  EXPECT_EQ(model->thumbnailImage->size(), CGSizeMake(120, 120));
  EXPECT_EQ(model->thumbnailImageSize, CGSizeMake(120, 120));
  EXPECT_LE(surfaceBytes(*model->thumbnailImage), 240u * 240u * 4u);

  // The row draws it with its arrow at that size.
  sandbox.runUntilIdle();
  std::shared_ptr<UIImage> drawn;
  for (const auto& cell : screen->tableView()->visibleCells()) {
    const auto row = std::dynamic_pointer_cast<EaseBaseMessageCell>(cell);
    if (row && row->bubbleView()->imageView) drawn = row->bubbleView()->imageView->image();
  }
  ASSERT_TRUE(drawn);
  EXPECT_LE(drawn->pixelWidth(), 240);

  // Opened, the picture is fetched and shown on the screen's 750 × 1334 pixels, covered once.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        screen->messageCellSelected(model);
        sandbox.runUntilIdle();
        return !EaseMessageReadManager::defaultManager().photos().empty();
      },
      60));
  const auto& shown = EaseMessageReadManager::defaultManager().photos().front().image;
  ASSERT_TRUE(shown);
  EXPECT_LE(shown->pixelWidth(), 1475) << "the browser's own limit of 3840 × 3840 points of area";
  // The row made again for the fetched picture keeps it at the size the chat draws it.
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        (void)screen->messageTimeIntervalTag();
        for (const auto& row : screen->dataArray()) {
          if (const auto* m = std::any_cast<IMessageModelPtr>(&row); m && (*m)->image) model = *m;
        }
        return model->image != nullptr;
      },
      60));
  EXPECT_EQ(model->image->pixelWidth(), 540);
  EXPECT_EQ(model->image->size(), CGSizeMake(10000, 10000));
}

TEST_F(ChatPictureTest, OneTapOpensAPictureThatArrivedWhileTheChatWasOpen) {
  signInBoth();
  UIDriver driver;
  auto screen = openChat(driver);
  driver.settle();
  ASSERT_TRUE(screen->dataArray().empty());

  // The colleague sends it now, already uploaded.
  const auto sent = sendFrom(peer, me.user, uploadedPicture(400, 300, 200, 150));

  // Its row shows the thumbnail, with no tap.
  std::size_t row = 0;
  ASSERT_TRUE(sandbox.runUntil(
      [&] {
        const auto& rows = screen->dataArray();
        for (std::size_t i = 0; i < rows.size(); ++i) {
          const auto* model = std::any_cast<IMessageModelPtr>(&rows[i]);
          if (model && *model && (*model)->messageId() == sent->messageId() && (*model)->thumbnailImage) {
            row = i;
            return true;
          }
        }
        return false;
      },
      20));
  driver.settle();
  auto cell = std::dynamic_pointer_cast<EaseBaseMessageCell>(
      screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(static_cast<NSInteger>(row), 0)));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->bubbleView()->imageView->image());

  // One tap opens it whole.
  ASSERT_TRUE(driver.tap(cell->bubbleView()));
  ASSERT_TRUE(sandbox.runUntil([&] { return shownPicture(driver) != nullptr; }, 20));
  EXPECT_EQ(shownPicture(driver)->pixelWidth(), 400);
}

}  // namespace
