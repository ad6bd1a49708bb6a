// A colleague's avatar of 10,000 × 10,000 pixels on the person card: the row's picture is decoded at
// the row's 64 points, from the network or the disk cache alike, and the full-screen view of it at
// the screen's size. Decoded whole it was 400 MB each time the card was shown.
#include <gtest/gtest.h>

#include "app/contacts/ContactDetailCells.h"
#include "platform/foundation/Value.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/photos/GreyJpeg.h"
#include "tests/support/server/PictureHost.h"

namespace {

using CardAvatarSizeTest = AppSandboxTest;

TEST_F(CardAvatarSizeTest, TheCardsAvatarIsDecodedAtTheSizeOfTheRowAndOfTheScreen) {
  ImageCache::sharedImageCache().clearMemory();
  PictureHost host;
  const std::string grey = grey_jpeg::make(10000, 10000);
  host.setPicture("/avatar.jpg", Data(grey.begin(), grey.end()));
  const Value person = {{"name", "王五"}, {"avatar", host.url("/avatar.jpg")}};

  auto cell = BasicInfoCell::create();
  cell->setData(person, false);
  ASSERT_TRUE(sandbox.runUntil([&] { return cell->imageViewAvatar()->image()->pixelWidth() == 128; }));
  ImageCache::sharedImageCache().flush();

  // Shown again from the disk cache (memory cleared, as after a warning).
  ImageCache::sharedImageCache().clearMemory();
  auto again = BasicInfoCell::create();
  again->setData(person, false);
  ASSERT_TRUE(again->imageViewAvatar()->image());
  EXPECT_EQ(again->imageViewAvatar()->image()->pixelWidth(), 128);
  EXPECT_EQ(ImageCache::sharedImageCache().totalMemoryCost(), 128u * 128u * 4u);

  // Tapped, the screen-sized view gets a picture of its own: 750 × 1334 pixels, covered.
  auto window = UIWindow::create();
  window->makeKeyAndVisible();
  again->avatar_click();
  ASSERT_TRUE(again->zoomedAvatar());
  const auto large = std::dynamic_pointer_cast<UIImageView>(again->zoomedAvatar()->subviews().front());
  ASSERT_TRUE(large);
  ASSERT_TRUE(sandbox.runUntil([&] { return large->image()->pixelWidth() == 1334; }));
}

}  // namespace
