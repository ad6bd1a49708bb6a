#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/services/ImageCacheType.h"

class ImageCache;
class UIImage;

// Pictures by address: from the memory cache at once, else from the disk cache, else downloaded
// (NSURLSession, the cache's own storage instead of the URL cache) and kept in both caches under the
// address text. Requests for an address already on its way share the one download.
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
    bool cancelled_ = false;
  };

  static ImageLoader& sharedLoader();
  explicit ImageLoader(ImageCache& cache);

  ImageCache& imageCache() { return cache_; }

  // A memory hit completes before this returns; everything else completes on the main queue.
  // Call on the main thread.
  std::shared_ptr<Operation> loadImageWithURL(const std::string& url, Completion completion);
  // Downloads what no cache holds yet, into the caches; nothing is told.
  void prefetchURLs(const std::vector<std::string>& urls);

  // Seconds a download may stand idle.
  void setDownloadTimeout(double seconds) { downloadTimeout_ = seconds; }

  static constexpr const char* kErrorDomain = "ImageLoaderErrorDomain";

 private:
  void lookUpDisk(const std::string& url);
  void download(const std::string& url);
  void finish(const std::string& url, const std::shared_ptr<UIImage>& image, const std::optional<NSError>& error,
              ImageCacheType cacheType);

  ImageCache& cache_;
  double downloadTimeout_ = 15;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::shared_ptr<Operation>>> waiting_;  // by address
};
