/*
 * Runs picture loading against a small HTTP server inside the test process and checks where each
 * answer came from: memory, disk or the network. A request looks in the memory cache first, then
 * on disk, and downloads last; memory hits answer within the call, the others through the run
 * loop. The server counts its requests, which is how the tests prove that downloads are shared or
 * avoided. One fixture drives a loader with a cache of its own, the other goes through image views
 * and the shared cache, which has to be emptied around each test.
 */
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
#include "tests/support/photos/GreyJpeg.h"

namespace {

// Pictures on 127.0.0.1: "/red.png", "/blue@2x.png", "/grey.jpg" (10,000 × 10,000 pixels, 390 KB),
// "/text" (no picture) and 404 for the rest.
class PictureServer final {
 public:
  // Encodes the small pictures first, then binds, then listens on a thread of its own. It returns
  // once the server is running, so a test can send a request at once.
  PictureServer() {
    red_ = Values::stringFromData(UIImagePNGRepresentation(UIImage::imageWithColor(UIColor(1, 0, 0, 1), {4, 3})));
    blue_ = Values::stringFromData(UIImagePNGRepresentation(UIImage::imageWithColor(UIColor(0, 0, 1, 1), {4, 3})));
    server_.Get(".*", [this](const httplib::Request& in, httplib::Response& out) {
      // Counted before the path is looked at, so requests that end in 404 count as well.
      ++hits_;
      if (in.path == "/red.png") {
        out.set_content(red_, "image/png");
      } else if (in.path == "/blue@2x.png") {
        out.set_content(blue_, "image/png");
      } else if (in.path == "/grey.jpg") {
        out.set_content(grey_, "image/jpeg");
      } else if (in.path == "/text") {
        out.set_content("hello", "text/plain");
      } else {
        out.status = 404;
      }
    });
    server_.set_keep_alive_max_count(1);  // stopping never waits out a kept-alive connection
    // The system picks a free port, so test runs side by side do not collide. Binding apart from
    // listening makes the number known before the thread starts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~PictureServer() {
    // Stopping makes the listening call return, and only then can the join finish. The other way
    // round it would wait forever.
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
  // Small to send but 10,000 × 10,000 × 4 bytes, or 400 MB, when decoded whole, which is why the
  // size of the decoding matters in the tests that use it.
  const std::string grey_ = grey_jpeg::make(10000, 10000);
  int port_ = 0;
  // Atomic because the server's threads count while the test's thread reads.
  std::atomic<int> hits_{0};
};

// What one completion reported. done is kept apart from image, because a failed load also
// completes and leaves no image.
struct Outcome {
  std::shared_ptr<UIImage> image;
  std::optional<NSError> error;
  ImageCacheType type = ImageCacheType::None;
  bool done = false;
};

class ImageLoaderTest : public AppSandboxTest {
 protected:
  // Makes a completion that writes into the given outcome. It holds a reference, so the outcome
  // has to live until the load has answered or been cancelled.
  ImageLoader::Completion into(Outcome& outcome) {
    return [&outcome](const std::shared_ptr<UIImage>& image, const std::optional<NSError>& error, ImageCacheType type,
                      const std::string&) {
      outcome.image = image;
      outcome.error = error;
      outcome.type = type;
      outcome.done = true;
    };
  }

  // Loads and waits for the answer, whether a picture or an error. If none comes, the expectation
  // fails and an outcome that is not done is returned.
  Outcome load(const std::string& url) {
    Outcome outcome;
    loader.loadImageWithURL(url, into(outcome));
    EXPECT_TRUE(sandbox.runUntil([&] { return outcome.done; }));
    return outcome;
  }

  PictureServer server;
  // Declared before the loader, which is built on it, and therefore also destroyed after it.
  ImageCache cache{"test"};
  ImageLoader loader{cache};
};

// Sends one address down the three paths in turn: network, memory and, once memory is emptied,
// disk.
TEST_F(ImageLoaderTest, DownloadsOnceThenServesFromMemoryAndFromDisk) {
  const std::string url = server.url("/red.png");
  const Outcome first = load(url);
  ASSERT_TRUE(first.image) << (first.error ? first.error->localizedDescription : "");
  EXPECT_EQ(first.type, ImageCacheType::None);
  EXPECT_EQ(first.image->size(), CGSizeMake(4, 3));

  Outcome second;
  // Called without load(), which would run the loop and hide whether the answer came within the
  // call.
  loader.loadImageWithURL(url, into(second));
  EXPECT_TRUE(second.done) << "a memory hit answers before the call returns";
  EXPECT_EQ(second.type, ImageCacheType::Memory);

  cache.clearMemory();
  const Outcome third = load(url);
  EXPECT_EQ(third.type, ImageCacheType::Disk);
  ASSERT_TRUE(third.image);
  // The one hit is the first load, so neither of the later answers touched the network.
  EXPECT_EQ(server.hits(), 1);
  // Disk writes are queued, so they are waited for before the test looks for the file itself.
  cache.flush();
  EXPECT_TRUE(NSFileManager::defaultManager().fileExistsAtPath(cache.defaultCachePathForKey(url)));
}

TEST_F(ImageLoaderTest, RequestsForOneAddressShareOneDownload) {
  Outcome a;
  Outcome b;
  Outcome cancelled;
  loader.loadImageWithURL(server.url("/red.png"), into(a));
  loader.loadImageWithURL(server.url("/red.png"), into(b));
  // Cancelled while the other two still wait, so one caller giving up must not stop the download
  // for the rest.
  loader.loadImageWithURL(server.url("/red.png"), into(cancelled))->cancel();
  ASSERT_TRUE(sandbox.runUntil([&] { return a.done && b.done; }));
  // Lets everything left over run, so a late call to the cancelled completion would show.
  sandbox.runUntilIdle();
  EXPECT_TRUE(a.image && b.image);
  EXPECT_FALSE(cancelled.done);
  EXPECT_EQ(server.hits(), 1);
}

TEST_F(ImageLoaderTest, FailuresKeepNothing) {
  const struct {
    const char* path;
    // The code comes from where the load failed: the server's HTTP status, or an NSURLError
    // constant when the answer arrived but its bytes are no picture.
    long code;
  } cases[] = {{"/missing.png", 404}, {"/text", NSURLErrorCannotDecodeContentData}};
  for (const auto& c : cases) {
    const Outcome outcome = load(server.url(c.path));
    EXPECT_FALSE(outcome.image) << c.path;
    ASSERT_TRUE(outcome.error) << c.path;
    EXPECT_EQ(outcome.error->code, c.code) << c.path;
    // Failed bytes must not reach the disk, or the next load would find them there and never ask
    // the server again.
    EXPECT_FALSE(cache.diskImageExistsWithKey(server.url(c.path))) << c.path;
  }
  const Outcome notAnAddress = load("");
  ASSERT_TRUE(notAnAddress.error);
  EXPECT_EQ(notAnAddress.error->code, NSURLErrorUnsupportedURL);
}

TEST_F(ImageLoaderTest, PrefetchFillsTheDiskCacheForALaterSynchronousLookUp) {
  const std::string url = server.url("/blue@2x.png");
  EXPECT_FALSE(cache.imageFromDiskCacheForKey(url));
  // The unusable entry must not keep the good one from being fetched.
  loader.prefetchURLs({url, "not an address"});
  ASSERT_TRUE(sandbox.runUntil([&] { return cache.diskImageExistsWithKey(url); }));
  sandbox.runUntilIdle();

  cache.clearMemory();
  const auto image = cache.imageFromDiskCacheForKey(url);
  ASSERT_TRUE(image);
  // The "@2x" in the address sets the scale to 2, so the 4 by 3 pixels measure 2 by 1.5 points.
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->size(), CGSizeMake(2, 1.5));
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey(url)) << "a disk hit is kept in memory";

  loader.prefetchURLs({url});
  sandbox.runUntilIdle();
  EXPECT_EQ(server.hits(), 1) << "a cached address is not fetched again";
}

// Requests drawn in different boxes share one download and one decoding, for the largest box; memory
// keeps that one picture, which serves every smaller box, and a larger box decodes again from disk.
TEST_F(ImageLoaderTest, APictureIsDecodedForTheLargestBoxWaitingAndServesTheSmallerOnes) {
  const std::string url = server.url("/grey.jpg");
  Outcome small;
  Outcome large;
  // Both requests are made before the run loop turns, so the larger box is known before anything
  // is decoded.
  loader.loadImageWithURL(url, into(small), CGSizeMake(80, 80));
  loader.loadImageWithURL(url, into(large), CGSizeMake(120, 200));
  ASSERT_TRUE(sandbox.runUntil([&] { return small.done && large.done; }));
  ASSERT_TRUE(small.image && large.image);
  EXPECT_EQ(small.image, large.image) << "one decoding";
  // The picture is square and has to cover 120 × 200, so the longer side decides and both sides
  // become 200.
  EXPECT_EQ(large.image->pixelWidth(), 200);
  // The size still reports the full picture's measure although far fewer pixels are held, so
  // layout does not depend on the box it was decoded for.
  EXPECT_EQ(large.image->size(), CGSizeMake(10000, 10000));
  EXPECT_EQ(cache.totalMemoryCost(), 200u * 200u * 4u);

  Outcome smaller;
  loader.loadImageWithURL(url, into(smaller), CGSizeMake(40, 40));
  // 40 × 40 fits inside the 120 × 200 the kept picture was decoded for, so nothing is decoded
  // again.
  EXPECT_TRUE(smaller.done) << "a box the kept picture covers is a memory hit";
  EXPECT_EQ(smaller.image, large.image);

  const Outcome larger = [&] {
    Outcome outcome;
    loader.loadImageWithURL(url, into(outcome), CGSizeMake(300, 300));
    EXPECT_TRUE(sandbox.runUntil([&] { return outcome.done; }));
    return outcome;
  }();
  // 300 is more than the kept 200 pixels, so memory cannot serve it. The downloaded bytes are on
  // disk, and the server is not asked.
  EXPECT_EQ(larger.type, ImageCacheType::Disk);
  ASSERT_TRUE(larger.image);
  EXPECT_EQ(larger.image->pixelWidth(), 300);
  // The larger decoding takes the place of the smaller one. Were both kept, the cost would be
  // 160,000 bytes higher.
  EXPECT_EQ(cache.totalMemoryCost(), 300u * 300u * 4u) << "one picture a key";
  EXPECT_EQ(server.hits(), 1);

  // The synchronous disk look-up decodes for its box too.
  cache.clearMemory();
  const auto fromDisk = cache.imageFromDiskCacheForKey(url, CGSizeMake(60, 60));
  ASSERT_TRUE(fromDisk);
  EXPECT_EQ(fromDisk->pixelWidth(), 60);
  EXPECT_FALSE(cache.imageFromMemoryCacheForKey(url)) << "the whole picture is not what is kept";
  // A reduced picture is found only by callers who name a box it covers, and 60 × 60 covers 60 ×
  // 30.
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey(url, CGSizeMake(60, 30)));
}

// Boxes are compared longer side with longer side and shorter with shorter. A zero box stands for
// the whole picture. So 80 × 40 serves 40 × 80, but not 60 × 60, whose shorter side of 60 is more
// than 40.
TEST(ImageCacheBoxes, APictureDecodedForABoxServesTheBoxesItCovers) {
  const struct {
    CGSize decodedFor, wanted;
    bool covers;
  } cases[] = {
      {CGSizeZero, CGSizeMake(100, 100), true},  // the whole picture serves every box
      {CGSizeZero, CGSizeZero, true},
      {CGSizeMake(80, 80), CGSizeZero, false},  // a reduced one never serves the whole
      {CGSizeMake(80, 80), CGSizeMake(80, 40), true},
      {CGSizeMake(80, 40), CGSizeMake(40, 80), true},  // either way round
      {CGSizeMake(80, 40), CGSizeMake(60, 60), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageCache::covers(c.decodedFor, c.wanted), c.covers)
        << c.decodedFor.width << "x" << c.decodedFor.height << " for " << c.wanted.width << "x"
        << c.wanted.height;
  }
  // The longer sides are 80 and 60, the shorter ones 40 and 50, so the box that covers both is 80
  // × 50.
  EXPECT_EQ(ImageCache::unionOf(CGSizeMake(80, 40), CGSizeMake(50, 60)), CGSizeMake(80, 50));
  // If one request wants the whole picture, the joint box is the whole picture too.
  EXPECT_EQ(ImageCache::unionOf(CGSizeMake(80, 40), CGSizeZero), CGSizeZero);
}

TEST_F(ImageLoaderTest, StoresMeasuresAndClears) {
  const auto picture = UIImage::imageWithColor(UIColor(0, 1, 0, 1), {10, 10});
  // The last argument decides whether the picture is also written to disk.
  cache.storeImage(picture, "memory-only", false);
  cache.storeImage(picture, "both", true);
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("memory-only"));
  EXPECT_FALSE(cache.diskImageExistsWithKey("memory-only"));
  EXPECT_TRUE(cache.diskImageExistsWithKey("both")) << "a queued write already counts";
  cache.flush();
  // One file and not two, as "memory-only" was never written.
  EXPECT_EQ(cache.getDiskCount(), 1u);
  EXPECT_GT(cache.getSize(), 0u);

  cache.removeImageForKey("both");
  EXPECT_FALSE(cache.imageFromDiskCacheForKey("both"));
  cache.storeImage(picture, "again", true);
  // Cleared while the write of "again" may still be queued. After the flush nothing is left, so
  // that write must not bring a file back.
  cache.clearDisk();
  cache.flush();
  EXPECT_EQ(cache.getDiskCount(), 0u);
  EXPECT_EQ(cache.getSize(), 0u);
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("again")) << "clearing the disk leaves the memory";

  // The cache listens for the system's memory warning itself, so posting it is enough to empty the
  // memory.
  NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidReceiveMemoryWarningNotification);
  EXPECT_FALSE(cache.imageFromMemoryCacheForKey("again"));
  EXPECT_EQ(cache.totalMemoryCost(), 0u);
}

TEST_F(ImageLoaderTest, MemoryKeepsTheMostRecentlyUsedWithinItsLimit) {
  const auto picture = UIImage::imageWithColor(UIColor(0, 0, 1, 1), {10, 10});  // 400 bytes
  // Two pictures of 400 bytes fit within 1000. A third would make 1200, so one has to go.
  cache.setMaxMemoryCost(1000);
  cache.storeImage(picture, "a", false);
  cache.storeImage(picture, "b", false);
  // The look-up matters for more than its result: it marks "a" as just used, and without it "a"
  // would be dropped in place of "b".
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("a"));  // "b" is now the oldest
  cache.storeImage(picture, "c", false);
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("a"));
  EXPECT_FALSE(cache.imageFromMemoryCacheForKey("b"));
  EXPECT_TRUE(cache.imageFromMemoryCacheForKey("c"));
  EXPECT_EQ(cache.totalMemoryCost(), 800u);
}

// These views load through the shared cache, which outlives a single test. It is emptied before
// and after, so no picture carries over.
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
  // Checked before the run loop turns, so the placeholder is set within the call. The same object
  // is expected, not an equal picture.
  EXPECT_EQ(view->image(), placeholder);
  EXPECT_EQ(UIImageView_WebCache::imageURL(*view), server.url("/blue@2x.png"));
  ASSERT_TRUE(sandbox.runUntil([&] { return done; }));
  EXPECT_EQ(blueOf(*view), 1);

  // Another view of the same address gets it from memory before the call returns.
  auto other = UIImageView::create();
  UIImageView_WebCache::setImageWithURL(other, server.url("/blue@2x.png"), placeholder);
  // No waiting in between, so a picture other than the placeholder can only have come from within
  // the call.
  EXPECT_NE(other->image(), placeholder);
  EXPECT_EQ(server.hits(), 1);
}

// A colleague's avatar of 10,000 × 10,000 pixels shown by four 40-point views (a list of the same
// sender): decoded whole it was 400 MB each time, too large for the cache to keep, so every view
// decoded it again. It is decoded once at the views' size and kept.
TEST_F(ImageViewLoading, AnAvatarIsDecodedAtTheSizeTheViewsDrawItAndKept) {
  ImageCache& cache = ImageCache::sharedImageCache();
  const std::string url = server.url("/grey.jpg");
  std::vector<std::shared_ptr<UIImageView>> views;
  int done = 0;
  for (int i = 0; i < 4; ++i) {
    // Each view has its frame before the request is made, since the size to decode for is taken
    // from it.
    views.push_back(UIImageView::create(CGRectMake(0, 0, 40, 40)));
    // The lambda takes arguments of any kind and ignores them, as the number of answers is what is
    // waited for.
    UIImageView_WebCache::setImageWithURL(views.back(), url, placeholder, [&](auto&&...) { ++done; });
  }
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 4; }));
  const CGSize box = UIImageView_WebCache::drawnPixels(CGSizeMake(40, 40));
  EXPECT_EQ(box, CGSizeMake(80, 80)) << "the phone's two pixels a point";
  for (const auto& shown : views) {
    ASSERT_NE(shown->image(), placeholder);
    // The same object in all four views, so they share one decoding and its memory.
    EXPECT_EQ(shown->image(), views.front()->image());
    EXPECT_EQ(shown->image()->pixelWidth(), 80);
  }
  EXPECT_EQ(cache.totalMemoryCost(), 80u * 80u * 4u);
  EXPECT_EQ(server.hits(), 1);

  // A view not laid out yet is told its size by its cell, or takes the screen's.
  auto unsized = UIImageView::create();
  // 30 points are 60 pixels, within the 80 already kept.
  UIImageView_WebCache::setImageWithURL(unsized, url, placeholder, nullptr, CGSizeMake(30, 30));
  EXPECT_EQ(unsized->image(), views.front()->image()) << "from memory, before the call returns";
  auto screenWide = UIImageView::create();
  done = 0;
  UIImageView_WebCache::setImageWithURL(screenWide, url, placeholder, [&](auto&&...) { ++done; });
  ASSERT_TRUE(sandbox.runUntil([&] { return done == 1; }));
  // The kept 80 pixels are too few here, so the picture is decoded again. It is square, so
  // covering the longer side sets both sides to 1334.
  EXPECT_EQ(screenWide->image()->pixelWidth(), 1334) << "covers 750 × 1334, the screen";
}

TEST_F(ImageViewLoading, AReusedViewShowsOnlyItsLatestAddress) {
  bool firstDone = false;
  bool secondDone = false;
  // Both requests go out before the run loop turns, so the first is still under way when the
  // second replaces it.
  UIImageView_WebCache::setImageWithURL(view, server.url("/blue@2x.png"), placeholder,
                                        [&](auto&&...) { firstDone = true; });
  UIImageView_WebCache::setImageWithURL(view, server.url("/red.png"), placeholder,
                                        [&](auto&&...) { secondDone = true; });
  ASSERT_TRUE(sandbox.runUntil([&] { return secondDone; }));
  // Gives the replaced load time to finish, so it would be caught if it still answered or changed
  // the picture.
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
  // With neither an address nor a placeholder the view is cleared, so a reused view does not keep
  // its old picture.
  UIImageView_WebCache::setImageWithURL(view, "", nullptr);
  EXPECT_EQ(view->image(), nullptr);
}

}  // namespace
