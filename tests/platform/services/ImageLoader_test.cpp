#include "platform/services/ImageLoader.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/services/ImageCache.h"
#include "platform/services/UIImageView_WebCache.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Pictures on 127.0.0.1: "/red.png", "/blue@2x.png", "/text" (no picture) and 404 for the rest.
class PictureServer final {
 public:
  PictureServer() {
    red_ = Values::stringFromData(UIImagePNGRepresentation(UIImage::imageWithColor(UIColor(1, 0, 0, 1), {4, 3})));
    blue_ = Values::stringFromData(UIImagePNGRepresentation(UIImage::imageWithColor(UIColor(0, 0, 1, 1), {4, 3})));
    server_.Get(".*", [this](const httplib::Request& in, httplib::Response& out) {
      ++hits_;
      if (in.path == "/red.png") {
        out.set_content(red_, "image/png");
      } else if (in.path == "/blue@2x.png") {
        out.set_content(blue_, "image/png");
      } else if (in.path == "/text") {
        out.set_content("hello", "text/plain");
      } else {
        out.status = 404;
      }
    });
    server_.set_keep_alive_max_count(1);  // stopping never waits out a kept-alive connection
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~PictureServer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int hits() const { return hits_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  std::string red_;
  std::string blue_;
  int port_ = 0;
  std::atomic<int> hits_{0};
};

struct Outcome {
  std::shared_ptr<UIImage> image;
  std::optional<NSError> error;
  ImageCacheType type = ImageCacheType::None;
  bool done = false;
};

class ImageLoaderTest : public AppSandboxTest {
 protected:
  ImageLoader::Completion into(Outcome& outcome) {
    return [&outcome](const std::shared_ptr<UIImage>& image, const std::optional<NSError>& error, ImageCacheType type,
                      const std::string&) {
      outcome.image = image;
      outcome.error = error;
      outcome.type = type;
      outcome.done = true;
    };
  }

  Outcome load(const std::string& url) {
    Outcome outcome;
    loader.loadImageWithURL(url, into(outcome));
    EXPECT_TRUE(sandbox.runUntil([&] { return outcome.done; }));
    return outcome;
  }

  PictureServer server;
  ImageCache cache{"test"};
  ImageLoader loader{cache};
};

TEST_F(ImageLoaderTest, DownloadsOnceThenServesFromMemoryAndFromDisk) {
  const std::string url = server.url("/red.png");
  const Outcome first = load(url);
  ASSERT_TRUE(first.image) << (first.error ? first.error->localizedDescription : "");
  EXPECT_EQ(first.type, ImageCacheType::None);
  EXPECT_EQ(first.image->size(), CGSizeMake(4, 3));

  Outcome second;
  loader.loadImageWithURL(url, into(second));
  EXPECT_TRUE(second.done) << "a memory hit answers before the call returns";
  EXPECT_EQ(second.type, ImageCacheType::Memory);

  cache.clearMemory();
  const Outcome third = load(url);
  EXPECT_EQ(third.type, ImageCacheType::Disk);
  ASSERT_TRUE(third.image);
  EXPECT_EQ(server.hits(), 1);
  cache.flush();
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(cache.defaultCachePathForKey(url)));
}

TEST_F(ImageLoaderTest, RequestsForOneAddressShareOneDownload) {
  Outcome a;
  Outcome b;
  Outcome cancelled;
  loader.loadImageWithURL(server.url("/red.png"), into(a));
  loader.loadImageWithURL(server.url("/red.png"), into(b));
  loader.loadImageWithURL(server.url("/red.png"), into(cancelled))->cancel();
  ASSERT_TRUE(sandbox.runUntil([&] { return a.done && b.done; }));
  sandbox.runUntilIdle();
  EXPECT_TRUE(a.image && b.image);
  EXPECT_FALSE(cancelled.done);
  EXPECT_EQ(server.hits(), 1);
}

TEST_F(ImageLoaderTest, FailuresKeepNothing) {
  const struct {
    const char* path;
    long code;
  } cases[] = {{"/missing.png", 404}, {"/text", NSURLErrorCannotDecodeContentData}};
  for (const auto& c : cases) {
    const Outcome outcome = load(server.url(c.path));
    EXPECT_FALSE(outcome.image) << c.path;
    ASSERT_TRUE(outcome.error) << c.path;
    EXPECT_EQ(outcome.error->code, c.code) << c.path;
    EXPECT_FALSE(cache.diskImageExistsWithKey(server.url(c.path))) << c.path;
  }
  const Outcome notAnAddress = load("");
  ASSERT_TRUE(notAnAddress.error);
  EXPECT_EQ(notAnAddress.error->code, NSURLErrorUnsupportedURL);
}

TEST_F(ImageLoaderTest, PrefetchFillsTheDiskCacheForALaterSynchronousLookUp) {
  const std::string url = server.url("/blue@2x.png");
  EXPECT_FALSE(cache.imageFromDiskCacheForKey(url));
  loader.prefetchURLs({url, "not an address"});
  ASSERT_TRUE(sandbox.runUntil([&] { return cache.diskImageExistsWithKey(url); }));
  sandbox.runUntilIdle();

  cache.clearMemory();
  const auto image = cache.imageFromDiskCacheForKey(url);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->size(), CGSizeMake(2, 1.5));
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey(url)) << "a disk hit is kept in memory";

  loader.prefetchURLs({url});
  sandbox.runUntilIdle();
  EXPECT_EQ(server.hits(), 1) << "a cached address is not fetched again";
}

TEST_F(ImageLoaderTest, StoresMeasuresAndClears) {
  const auto picture = UIImage::imageWithColor(UIColor(0, 1, 0, 1), {10, 10});
  cache.storeImage(picture, "memory-only", false);
  cache.storeImage(picture, "both", true);
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("memory-only"));
  EXPECT_FALSE(cache.diskImageExistsWithKey("memory-only"));
  EXPECT_TRUE(cache.diskImageExistsWithKey("both")) << "a queued write already counts";
  cache.flush();
  EXPECT_EQ(cache.getDiskCount(), 1u);
  EXPECT_GT(cache.getSize(), 0u);

  cache.removeImageForKey("both");
  EXPECT_FALSE(cache.imageFromDiskCacheForKey("both"));
  cache.storeImage(picture, "again", true);
  cache.clearDisk();
  cache.flush();
  EXPECT_EQ(cache.getDiskCount(), 0u);
  EXPECT_EQ(cache.getSize(), 0u);
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("again")) << "clearing the disk leaves the memory";

  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
  EXPECT_FALSE(cache.imageFromMemoryCacheForKey("again"));
  EXPECT_EQ(cache.totalMemoryCost(), 0u);
}

TEST_F(ImageLoaderTest, MemoryKeepsTheMostRecentlyUsedWithinItsLimit) {
  const auto picture = UIImage::imageWithColor(UIColor(0, 0, 1, 1), {10, 10});  // 400 bytes
  cache.setMaxMemoryCost(1000);
  cache.storeImage(picture, "a", false);
  cache.storeImage(picture, "b", false);
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("a"));  // "b" is now the oldest
  cache.storeImage(picture, "c", false);
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("a"));
  EXPECT_FALSE(cache.imageFromMemoryCacheForKey("b"));
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("c"));
  EXPECT_EQ(cache.totalMemoryCost(), 800u);
}

class ImageViewLoading : public AppSandboxTest {
 protected:
  ImageViewLoading() { ImageCache::sharedImageCache().clearMemory(); }
  ~ImageViewLoading() override { ImageCache::sharedImageCache().clearMemory(); }

  static double blueOf(const UIImageView& view) { return view.image()->colorAtPixel(1, 1).blue(); }

  PictureServer server;
  std::shared_ptr<UIImage> placeholder = UIImage::imageWithColor(UIColor(0, 1, 0, 1), {4, 3});
  std::shared_ptr<UIImageView> view = UIImageView::create(CGRectMake(0, 0, 40, 30));
};

TEST_F(ImageViewLoading, ShowsThePlaceholderUntilThePictureArrives) {
  bool done = false;
  UIImageView_WebCache::setImageWithURL(view, server.url("/blue@2x.png"), placeholder,
                                        [&](const std::shared_ptr<UIImage>&, const std::optional<NSError>&,
                                            ImageCacheType, const std::string&) { done = true; });
  EXPECT_EQ(view->image(), placeholder);
  EXPECT_EQ(UIImageView_WebCache::imageURL(*view), server.url("/blue@2x.png"));
  ASSERT_TRUE(sandbox.runUntil([&] { return done; }));
  EXPECT_EQ(blueOf(*view), 1);

  // Another view of the same address gets it from memory before the call returns.
  auto other = UIImageView::create();
  UIImageView_WebCache::setImageWithURL(other, server.url("/blue@2x.png"), placeholder);
  EXPECT_NE(other->image(), placeholder);
  EXPECT_EQ(server.hits(), 1);
}

TEST_F(ImageViewLoading, AReusedViewShowsOnlyItsLatestAddress) {
  bool firstDone = false;
  bool secondDone = false;
  UIImageView_WebCache::setImageWithURL(view, server.url("/blue@2x.png"), placeholder,
                                        [&](auto&&...) { firstDone = true; });
  UIImageView_WebCache::setImageWithURL(view, server.url("/red.png"), placeholder,
                                        [&](auto&&...) { secondDone = true; });
  ASSERT_TRUE(sandbox.runUntil([&] { return secondDone; }));
  sandbox.runUntilIdle();
  EXPECT_FALSE(firstDone);
  EXPECT_EQ(view->image()->colorAtPixel(1, 1).red(), 1);
}

TEST_F(ImageViewLoading, AFailedLoadKeepsThePlaceholder) {
  std::optional<NSError> failure;
  UIImageView_WebCache::setImageWithURL(view, server.url("/gone.png"), placeholder,
                                        [&](const std::shared_ptr<UIImage>&, const std::optional<NSError>& error,
                                            ImageCacheType, const std::string&) { failure = error; });
  ASSERT_TRUE(sandbox.runUntil([&] { return failure.has_value(); }));
  EXPECT_EQ(view->image(), placeholder);
  UIImageView_WebCache::setImageWithURL(view, "", nullptr);
  EXPECT_EQ(view->image(), nullptr);
}

}  // namespace
