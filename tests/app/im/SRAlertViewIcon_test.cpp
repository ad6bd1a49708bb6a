/*
 * Checks that the link card's icon starts as the bundled placeholder and changes only when a
 * picture arrives from the address in the topic. A local server supplies one good picture, and the
 * tests run the sandbox loop to let loading finish.
 */
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIImageView.h"
#include "tests/app/im/ShareDialogFixture.h"
#include "tests/support/server/PictureHost.h"

namespace {

// "/icon.png" is a small green picture; everything else is 404.
class IconServer final : public PictureHost {
 public:
  IconServer() {
    setPicture("/icon.png", UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::greenColor(), {8, 8})));
  }
};

class ShareDialogIconTest : public ShareDialogTest {
 protected:
  IconServer server;
  // Compared by pointer below, so the dialog has to get the same object from imageNamed.
  std::shared_ptr<UIImage> placeholder = UIImage::imageNamed("im_share_icon");
};

TEST_F(ShareDialogIconTest, PlaceholderIsASmallDrawnIcon) {
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->size(), CGSizeMake(40, 40));
  EXPECT_EQ(placeholder->scale(), 2);
}

TEST_F(ShareDialogIconTest, LoadedIconReplacesThePlaceholder) {
  shareLink(1, linkTopic("周报", "", "http://example.test/r", server.url("/icon.png")));
  auto dialog = open();
  auto icon = dialog->iconView();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image(), placeholder);
  // Loading completes while the loop runs, so the test waits for the change.
  ASSERT_TRUE(sandbox.runUntil([&] { return icon->image() != placeholder; }));
  ASSERT_TRUE(icon->image());
  EXPECT_EQ(icon->image()->colorAtPixel(4, 4), UIColor::greenColor());
}

TEST_F(ShareDialogIconTest, UnloadableAddressesKeepThePlaceholder) {
  // An empty address, a 404 answer, another port and text that is no address.
  for (const std::string& address : {std::string(), server.url("/missing.png"),
                                     std::string("http://127.0.0.1:9/icon.png"), std::string("不是 地址")}) {
    SCOPED_TRACE(address);
    shareLink(1, linkTopic("周报", "", "http://example.test/r", address));
    auto dialog = open();
    // Gives a failing load time to finish before the placeholder is checked.
    sandbox.runUntilIdle();
    EXPECT_EQ(dialog->iconView()->image(), placeholder);
    dialog->removeFromSuperview();
  }
}

}  // namespace
