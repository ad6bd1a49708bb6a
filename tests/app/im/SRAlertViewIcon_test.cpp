#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/foundation/Value.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIImageView.h"
#include "tests/app/im/ShareDialogFixture.h"

namespace {

// "/icon.png" is a small green picture; everything else is 404.
class IconServer final {
 public:
  IconServer() {
    icon_ = Values::stringFromData(
        UIImagePNGRepresentation(UIImage::imageWithColor(UIColor::greenColor(), {8, 8})));
    server_.Get(".*", [this](const httplib::Request& in, httplib::Response& out) {
      if (in.path == "/icon.png") {
        out.set_content(icon_, "image/png");
      } else {
        out.status = 404;
      }
    });
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~IconServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::string icon_;
  int port_ = 0;
};

class ShareDialogIconTest : public ShareDialogTest {
 protected:
  IconServer server;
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
  ASSERT_TRUE(sandbox.runUntil([&] { return icon->image() != placeholder; }));
  ASSERT_TRUE(icon->image());
  EXPECT_EQ(icon->image()->colorAtPixel(4, 4), UIColor::greenColor());
}

TEST_F(ShareDialogIconTest, UnloadableAddressesKeepThePlaceholder) {
  for (const std::string& address : {std::string(), server.url("/missing.png"),
                                     std::string("http://127.0.0.1:9/icon.png"), std::string("不是 地址")}) {
    SCOPED_TRACE(address);
    shareLink(1, linkTopic("周报", "", "http://example.test/r", address));
    auto dialog = open();
    sandbox.runUntilIdle();
    EXPECT_EQ(dialog->iconView()->image(), placeholder);
    dialog->removeFromSuperview();
  }
}

}  // namespace
