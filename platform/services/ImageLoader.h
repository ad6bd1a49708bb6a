#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/services/ImageCacheType.h"
#include "platform/uikit/CGGeometry.h"

class ImageCache;
class UIImage;

// Pictures by address: from the memory cache at once, else from the disk cache, else downloaded
// (NSURLSession, the cache's own storage instead of the URL cache) and kept in both caches under the
// address text. Requests for an address already on its way share the one download. A request names
// the box of device pixels its picture is drawn in (zero: whole): the picture is decoded for that
// box only (the largest box of the requests waiting together), and memory keeps it at that size.
class ImageLoader final {
 public:
  using Completion = std::function<void(const std::shared_ptr<UIImage>& image, const std::optional<NSError>& error,
                                        ImageCacheType cacheType, const std::string& url)>;

  // One request; cancelling it means its completion never runs (the download goes on for others).
  class Operation {
   public:
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }

   private:
    friend class ImageLoader;
    Completion completion_;
    CGSize drawnPixels_;
    bool cancelled_ = false;
  };

  static ImageLoader& sharedLoader();
  explicit ImageLoader(ImageCache& cache);

  ImageCache& imageCache() { return cache_; }

  // A memory hit completes before this returns; everything else completes on the main queue.
  // Call on the main thread.
  std::shared_ptr<Operation> loadImageWithURL(const std::string& url, Completion completion,
                                              const CGSize& drawnPixels = CGSizeZero);
  // Downloads what no cache holds yet, into the caches; nothing is told.
  void prefetchURLs(const std::vector<std::string>& urls);

  // Seconds a download may stand idle.
  void setDownloadTimeout(double seconds) { downloadTimeout_ = seconds; }

  static constexpr const char* kErrorDomain = "ImageLoaderErrorDomain";

 private:
  void lookUpDisk(const std::string& url);
  void download(const std::string& url);
  // The box that serves every request now waiting for the address.
  CGSize waitingBox(const std::string& url);
  // Completes the requests the picture (decoded for `decodedFor`) serves; one it does not serve
  // (it came for a larger box meanwhile) is looked up again.
  void finish(const std::string& url, const std::shared_ptr<UIImage>& image,
              const std::optional<NSError>& error, ImageCacheType cacheType,
              const CGSize& decodedFor = CGSizeZero);

  ImageCache& cache_;
  double downloadTimeout_ = 15;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::shared_ptr<Operation>>> waiting_;  // by address
  std::set<std::string> downloading_;
};
