#include "platform/services/ImageLoader.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIImage.h"

namespace {

bool loadable(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

}  // namespace

ImageLoader& ImageLoader::sharedLoader() {
  static auto* loader = new ImageLoader(ImageCache::sharedImageCache());
  return *loader;
}

ImageLoader::ImageLoader(ImageCache& cache) : cache_(cache) {}

std::shared_ptr<ImageLoader::Operation> ImageLoader::loadImageWithURL(const std::string& url, Completion completion) {
  auto operation = std::make_shared<Operation>();
  operation->completion_ = std::move(completion);
  if (!loadable(url)) {
    DispatchQueue::main().async([operation, url] {
      if (operation->cancelled_ || !operation->completion_) return;
      operation->completion_(nullptr, NSError{kErrorDomain, NSURLErrorUnsupportedURL, "not a picture address: " + url},
                             ImageCacheType::None, url);
    });
    return operation;
  }
  if (auto image = cache_.imageFromMemoryCacheForKey(url)) {
    if (operation->completion_) operation->completion_(image, std::nullopt, ImageCacheType::Memory, url);
    return operation;
  }
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    auto& waiting = waiting_[url];
    first = waiting.empty();
    waiting.push_back(operation);
  }
  if (first) lookUpDisk(url);
  return operation;
}

void ImageLoader::prefetchURLs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    if (!loadable(url) || cache_.imageFromMemoryCacheForKey(url) || cache_.diskImageExistsWithKey(url)) continue;
    loadImageWithURL(url, nullptr);
  }
}

void ImageLoader::lookUpDisk(const std::string& url) {
  DispatchQueue::global().async([this, url] {
    if (const auto data = cache_.diskDataForKey(url)) {
      if (auto image = UIImage::imageWithData(*data, ImageCache::scaleForKey(url))) {
        cache_.storeImage(image, url, false);
        DispatchQueue::main().async([this, url, image] { finish(url, image, std::nullopt, ImageCacheType::Disk); });
        return;
      }
    }
    DispatchQueue::main().async([this, url] { download(url); });
  });
}

void ImageLoader::download(const std::string& url) {
  NSURLRequest request;
  request.url = url;
  request.timeoutInterval = downloadTimeout_;
  // The picture caches are the cache here; the URL cache would only hold a second copy.
  request.cachePolicy = NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData;
  NSURLSession::sharedSession().dataTask(
      request, [this, url](const Data& body, const NSHTTPURLResponse& response, const std::optional<NSError>& error) {
        if (error) {
          finish(url, nullptr, error, ImageCacheType::None);
          return;
        }
        if (response.statusCode != 200) {
          finish(url, nullptr,
                 NSError{kErrorDomain, response.statusCode,
                         "the picture could not be loaded (HTTP status " + std::to_string(response.statusCode) + ")"},
                 ImageCacheType::None);
          return;
        }
        DispatchQueue::global().async([this, url, body] {
          auto image = UIImage::imageWithData(body, ImageCache::scaleForKey(url));
          DispatchQueue::main().async([this, url, body, image] {
            if (!image) {
              finish(url, nullptr, NSError{kErrorDomain, NSURLErrorCannotDecodeContentData, "the data is no picture"},
                     ImageCacheType::None);
              return;
            }
            cache_.storeImage(image, body, url, true);
            finish(url, image, std::nullopt, ImageCacheType::None);
          });
        });
      });
}

void ImageLoader::finish(const std::string& url, const std::shared_ptr<UIImage>& image,
                         const std::optional<NSError>& error, ImageCacheType cacheType) {
  std::vector<std::shared_ptr<Operation>> operations;
  {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(url);
    if (it == waiting_.end()) return;
    operations = std::move(it->second);
    waiting_.erase(it);
  }
  for (const auto& operation : operations) {
    if (!operation->cancelled_ && operation->completion_) operation->completion_(image, error, cacheType, url);
  }
}
