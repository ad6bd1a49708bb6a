/*
 * Brings pictures to their requests from memory, disk or network, with one look-up running for all
 * requests of an address. The first request put in waiting_ starts lookUpDisk, which hands over to
 * download on a miss; later ones only join the list. Disk reading and decoding run on the global
 * queue, while finish hands out results and, when a picture is too small for some request, starts
 * the look-up again. mutex_ guards waiting_ and downloading_ and is never held while a completion
 * runs.
 */
#include "platform/services/ImageLoader.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/UIImage.h"

namespace {

bool loadable(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

// A prefetch only learns that the bytes are a picture: it decodes a few pixels of it.
constexpr CGSize kPrefetchBox{1, 1};

}  // namespace

// Never deleted: queued blocks and network callbacks hold a bare `this`, so a loader must outlive
// them. So must the cache, which is kept by reference.
ImageLoader& ImageLoader::sharedLoader() {
  static auto* loader = new ImageLoader(ImageCache::sharedImageCache());
  return *loader;
}

ImageLoader::ImageLoader(ImageCache& cache) : cache_(cache) {}

std::shared_ptr<ImageLoader::Operation> ImageLoader::loadImageWithURL(const std::string& url,
                                                                      Completion completion,
                                                                      const CGSize& drawnPixels) {
  auto operation = std::make_shared<Operation>();
  operation->completion_ = std::move(completion);
  operation->drawnPixels_ = drawnPixels;
  if (!loadable(url)) {
    // Even this failure arrives later, so the caller already has the operation and can still
    // cancel it.
    DispatchQueue::main().async([operation, url] {
      if (operation->cancelled_ || !operation->completion_) return;
      operation->completion_(nullptr, NSError{kErrorDomain, NSURLErrorUnsupportedURL, "not a picture address: " + url},
                             ImageCacheType::None, url);
    });
    return operation;
  }
  // A hit never enters waiting_. Its completion runs before the caller has the operation, so it
  // cannot be cancelled through it.
  if (auto image = cache_.imageFromMemoryCacheForKey(url, drawnPixels)) {
    if (operation->completion_) operation->completion_(image, std::nullopt, ImageCacheType::Memory, url);
    return operation;
  }
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    auto& waiting = waiting_[url];
    // A non-empty list means a look-up or download for the address is under way, and its finish()
    // will deal with this request too.
    first = waiting.empty();
    waiting.push_back(operation);
  }
  if (first) lookUpDisk(url);
  return operation;
}

void ImageLoader::prefetchURLs(const std::vector<std::string>& urls) {
  for (const auto& url : urls) {
    if (!loadable(url) || cache_.imageFromMemoryCacheForKey(url, kPrefetchBox) ||
        cache_.diskImageExistsWithKey(url)) {
      continue;
    }
    // The missing completion still takes a place in waiting_, so a view that asks for the address
    // meanwhile joins this load, and its box counts in waitingBox.
    loadImageWithURL(url, nullptr, kPrefetchBox);
  }
}

CGSize ImageLoader::waitingBox(const std::string& url) {
  std::lock_guard lock(mutex_);
  const auto it = waiting_.find(url);
  // Optional, because a zero box already means the whole picture. Requests for 100 x 50 and 80 x
  // 80 give 100 x 80; cancelled ones do not count, and if none is left the small prefetch box is
  // used.
  std::optional<CGSize> box;
  if (it != waiting_.end()) {
    for (const auto& operation : it->second) {
      if (operation->cancelled_) continue;
      box = box ? ImageCache::unionOf(*box, operation->drawnPixels_) : operation->drawnPixels_;
    }
  }
  return box.value_or(kPrefetchBox);
}

void ImageLoader::lookUpDisk(const std::string& url) {
  DispatchQueue::global().async([this, url] {
    // Read when the block runs, not when it was queued, so requests that joined in between are
    // included. The same box goes to finish(), which must know what the picture was decoded for.
    const CGSize box = waitingBox(url);
    if (auto image = cache_.imageFromDiskCacheForKey(url, box)) {
      DispatchQueue::main().async(
          [this, url, image, box] { finish(url, image, std::nullopt, ImageCacheType::Disk, box); });
      return;
    }
    // Reached when there are no bytes, and also when the stored ones do not decode; a good
    // download then replaces them.
    DispatchQueue::main().async([this, url] { download(url); });
  });
}

void ImageLoader::download(const std::string& url) {
  {
    std::lock_guard lock(mutex_);
    // An address already in the set has a transfer running, and that one's finish() serves whoever
    // waits.
    if (!downloading_.insert(url).second) return;
  }
  NSURLRequest request;
  request.url = url;
  request.timeoutInterval = downloadTimeout_;
  // The picture caches are the cache here; the URL cache would only hold a second copy.
  request.cachePolicy = NSURLRequestCachePolicy::ReloadIgnoringLocalCacheData;
  NSURLSession::sharedSession().dataTask(
      request,
      [this, url](const Data& body, const NSHTTPURLResponse& response, const std::optional<NSError>& error) {
        auto failed = [this, url](const NSError& why) {
          {
            std::lock_guard lock(mutex_);
            // Taken out before finish(): a completion may ask for the same address again at once,
            // and download() would turn it away while the address is still listed.
            downloading_.erase(url);
          }
          finish(url, nullptr, why, ImageCacheType::None);
        };
        if (error) {
          failed(*error);
          return;
        }
        // Anything but 200 is a failure, and the status becomes the error's code: a missing
        // picture reports 404.
        if (response.statusCode != 200) {
          failed(NSError{
              kErrorDomain, response.statusCode,
              "the picture could not be loaded (HTTP status " + std::to_string(response.statusCode) + ")"});
          return;
        }
        DispatchQueue::global().async([this, url, body, failed] {
          // Taken only now that the bytes are here, so requests made during the transfer count
          // towards the size.
          const CGSize box = waitingBox(url);
          auto image = UIImage::imageWithData(body, ImageCache::scaleForKey(url), box);
          DispatchQueue::main().async([this, url, body, image, box, failed] {
            if (!image) {
              failed(NSError{kErrorDomain, NSURLErrorCannotDecodeContentData, "the data is no picture"});
              return;
            }
            // Stored before finish(), because a request this picture is too small for goes back to
            // lookUpDisk, which finds the bytes even while their write is queued.
            cache_.storeImage(image, body, url, true, box);
            {
              std::lock_guard lock(mutex_);
              downloading_.erase(url);
            }
            finish(url, image, std::nullopt, ImageCacheType::None, box);
          });
        });
      });
}

void ImageLoader::finish(const std::string& url, const std::shared_ptr<UIImage>& image,
                         const std::optional<NSError>& error, ImageCacheType cacheType,
                         const CGSize& decodedFor) {
  std::vector<std::shared_ptr<Operation>> served;
  bool again = false;
  {
    std::lock_guard lock(mutex_);
    const auto it = waiting_.find(url);
    if (it == waiting_.end()) return;
    std::vector<std::shared_ptr<Operation>> waiting;
    for (auto& operation : it->second) {
      // Without a picture everyone is done and gets the error. With one decoded for 100 x 100, a
      // request for 80 x 60 is served, while one for 200 x 200 stays and is looked up again.
      const bool done =
          !image || operation->cancelled_ || ImageCache::covers(decodedFor, operation->drawnPixels_);
      (done ? served : waiting).push_back(std::move(operation));
    }
    again = !waiting.empty();
    if (again) {
      // The entry stays in the map while the completions run, so a new request for the address
      // joins it instead of starting a second look-up.
      it->second = std::move(waiting);
    } else {
      waiting_.erase(it);
    }
  }
  // Runs without the lock, since a completion may call loadImageWithURL, which takes it.
  // Cancellation is checked again because one completion may cancel a request later in the list.
  for (const auto& operation : served) {
    if (!operation->cancelled_ && operation->completion_) operation->completion_(image, error, cacheType, url);
  }
  // Asked for a larger box while this one was decoded: the bytes are on disk by now.
  if (again) lookUpDisk(url);
}
