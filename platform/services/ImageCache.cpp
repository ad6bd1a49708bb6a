/*
 * Holds decoded pictures in memory and their encoded bytes on disk, under two separate locks.
 * memoryMutex_ covers the map, the recency list and the running cost, which change together;
 * diskMutex_ covers the queued writes and their tickets. A store fills memory at once and leaves
 * its bytes in pendingWrites_ until the serial queue has put them in a file. A look-up goes
 * through memory, then queued bytes, then the file, and what it decodes from bytes goes back to
 * memory by way of keepInMemory. No method here holds both locks at once.
 */
#include "platform/services/ImageCache.h"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImage.h"

namespace {

// Gives two hex digits a byte, high half first: 0xAF becomes "af". The 16 bytes of an MD5 make a
// name of 32 characters, so slashes or great length in a key never reach the path. Empty when the
// digest fails.
std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

// Counts decoded pixels, not file bytes: 100 x 50 pixels in 10 frames cost 100 * 50 * 4 * 10 =
// 200000. A still picture, with no images(), counts as one frame.
std::size_t costOf(const UIImage& image) {
  const std::size_t frames = image.images().empty() ? 1 : image.images().size();
  return static_cast<std::size_t>(image.pixelWidth()) * static_cast<std::size_t>(image.pixelHeight()) * 4 * frames;
}

}  // namespace

// Never deleted, so its destructor does not run at exit; writes still queued then need an explicit
// flush().
ImageCache& ImageCache::sharedImageCache() {
  static auto* cache = new ImageCache("default");
  return *cache;
}

// The queue's label reads the member nameSpace_, not the parameter, which has been moved from by
// then. This relies on nameSpace_ being declared before ioQueue_.
ImageCache::ImageCache(std::string nameSpace)
    : nameSpace_(std::move(nameSpace)), ioQueue_(DispatchQueue::createSerial("ImageCache.io." + nameSpace_)) {
  memoryWarningObservation_ = NSNotificationCenter::defaultCenter().addObserverForName(
      UIApplicationDidReceiveMemoryWarningNotification, nullptr, [this](const NSNotification&) { clearMemory(); });
}

// Both the observer and the queued writes hold a bare `this`. The observer goes first, then
// flush() waits for the writes, all while the members still exist.
ImageCache::~ImageCache() {
  NSNotificationCenter::defaultCenter().removeObserver(memoryWarningObservation_.get());
  flush();
}

double ImageCache::scaleForKey(const std::string& key) {
  std::string name = key.substr(0, key.find_first_of("?#"));
  const auto slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.find("@3x") != std::string::npos) return 3;
  if (name.find("@2x") != std::string::npos) return 2;
  return 1;
}

// A box with a side that is not above zero means the whole picture. Decoded for 200 x 100, a
// picture serves 100 x 150 (150 <= 200, 100 <= 100) but not 120 x 120, as 120 > 100.
bool ImageCache::covers(const CGSize& decodedFor, const CGSize& wanted) {
  const bool whole = !(decodedFor.width > 0 && decodedFor.height > 0);
  if (whole) return true;
  if (!(wanted.width > 0 && wanted.height > 0)) return false;
  // Decoding covers a box either way round: its sides compare longer with longer.
  return std::max(wanted.width, wanted.height) <= std::max(decodedFor.width, decodedFor.height) &&
         std::min(wanted.width, wanted.height) <= std::min(decodedFor.width, decodedFor.height);
}

// Puts the longer side first: 200 x 100 and 120 x 120 give 200 x 120. If either box is whole, so
// is the result.
CGSize ImageCache::unionOf(const CGSize& a, const CGSize& b) {
  if (!(a.width > 0 && a.height > 0) || !(b.width > 0 && b.height > 0)) return CGSizeZero;
  return CGSizeMake(std::max(std::max(a.width, a.height), std::max(b.width, b.height)),
                    std::max(std::min(a.width, a.height), std::min(b.width, b.height)));
}

std::string ImageCache::diskCachePath() const { return Sandbox::caches() + "/ImageCache/" + nameSpace_; }

std::string ImageCache::defaultCachePathForKey(const std::string& key) const {
  return diskCachePath() + "/" + md5Hex(key);
}

std::shared_ptr<UIImage> ImageCache::imageFromMemoryCacheForKey(const std::string& key,
                                                                const CGSize& drawnPixels) const {
  std::lock_guard lock(memoryMutex_);
  const auto it = memory_.find(key);
  // A picture kept for too small a box counts as a miss; imageFromDiskCacheForKey then decodes a
  // larger one.
  if (it == memory_.end() || !covers(it->second.decodedFor, drawnPixels)) return nullptr;
  // Reading counts as use.
  recency_.splice(recency_.begin(), recency_, it->second.order);
  return it->second.image;
}

std::optional<Data> ImageCache::diskDataForKey(const std::string& key) const {
  const std::string path = defaultCachePathForKey(key);
  {
    std::lock_guard lock(diskMutex_);
    const auto pending = pendingWrites_.find(path);
    // Copied under the lock, as the writer may erase the entry right after. The writer creates the
    // file before it drops the entry, both under this lock, so a write no longer listed here has
    // already been tried, and the file can be read without the lock.
    if (pending != pendingWrites_.end()) return pending->second.second;
  }
  return NSFileManager::defaultManager().contentsAtPath(path);
}

std::optional<CGSize> ImageCache::memoryBoxForKey(const std::string& key) const {
  std::lock_guard lock(memoryMutex_);
  const auto it = memory_.find(key);
  if (it == memory_.end()) return std::nullopt;
  return it->second.decodedFor;
}

std::shared_ptr<UIImage> ImageCache::imageFromDiskCacheForKey(const std::string& key,
                                                              const CGSize& drawnPixels) {
  if (auto image = imageFromMemoryCacheForKey(key, drawnPixels)) return image;
  const auto data = diskDataForKey(key);
  if (!data) return nullptr;
  // What memory keeps for a smaller box is decoded again for both.
  const CGSize box = unionOf(memoryBoxForKey(key).value_or(drawnPixels), drawnPixels);
  auto image = UIImage::imageWithData(*data, scaleForKey(key), box);
  if (image) keepInMemory(key, image, box);
  return image;
}

bool ImageCache::diskImageExistsWithKey(const std::string& key) const {
  const std::string path = defaultCachePathForKey(key);
  {
    std::lock_guard lock(diskMutex_);
    if (pendingWrites_.count(path)) return true;
  }
  return NSFileManager::defaultManager().fileExistsAtPath(path);
}

void ImageCache::storeImage(const std::shared_ptr<UIImage>& image, const Data& data, const std::string& key,
                            bool toDisk, const CGSize& drawnPixels) {
  if (!image || key.empty()) return;
  keepInMemory(key, image, drawnPixels);
  if (!toDisk) return;
  Data bytes = data.empty() ? UIImagePNGRepresentation(image) : data;
  if (bytes.empty()) return;
  const std::string folder = diskCachePath();
  const std::string path = defaultCachePathForKey(key);
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(diskMutex_);
    // Two stores of one key get, say, tickets 1 and 2, and the second replaces the first's bytes.
    // The first block then finds ticket 2 and leaves; the second writes.
    ticket = ++nextTicket_;
    pendingWrites_[path] = {ticket, std::move(bytes)};
  }
  // Folder and path are captured as they are now, so the write goes where the cache stood when the
  // store was made. The lock is held through the file work, so removals and clearings come wholly
  // before or after it.
  ioQueue_->async([this, folder, path, ticket] {
    std::lock_guard lock(diskMutex_);
    const auto it = pendingWrites_.find(path);
    // A later store of the same key, a removal or a clearing has taken this write's place.
    if (it == pendingWrites_.end() || it->second.first != ticket) return;
    NSFileManager& files = NSFileManager::defaultManager();
    files.createDirectoryAtPath(folder, true);
    files.createFileAtPath(path, it->second.second);
    pendingWrites_.erase(it);
  });
}

void ImageCache::storeImage(const std::shared_ptr<UIImage>& image, const std::string& key, bool toDisk) {
  storeImage(image, Data(), key, toDisk);
}

void ImageCache::removeImageForKey(const std::string& key, bool fromDisk) {
  {
    std::lock_guard lock(memoryMutex_);
    const auto it = memory_.find(key);
    if (it != memory_.end()) {
      memoryCost_ -= it->second.cost;
      recency_.erase(it->second.order);
      memory_.erase(it);
    }
  }
  if (!fromDisk) return;
  const std::string path = defaultCachePathForKey(key);
  std::lock_guard lock(diskMutex_);
  // Without this a write still queued would bring the file back after the removal.
  pendingWrites_.erase(path);
  NSFileManager::defaultManager().removeItemAtPath(path);
}

// Drops only the cache's own references; a picture in use elsewhere lives on. Also run on a memory
// warning.
void ImageCache::clearMemory() {
  std::lock_guard lock(memoryMutex_);
  memory_.clear();
  recency_.clear();
  memoryCost_ = 0;
}

void ImageCache::clearDisk() {
  std::lock_guard lock(diskMutex_);
  // The queued blocks still run, but find no entry and write nothing.
  pendingWrites_.clear();
  NSFileManager::defaultManager().removeItemAtPath(diskCachePath());
}

std::uint64_t ImageCache::getSize() const {
  std::lock_guard lock(diskMutex_);
  std::uint64_t total = 0;
  for (const auto& [path, pending] : pendingWrites_) total += pending.second.size();
  NSFileManager& files = NSFileManager::defaultManager();
  const auto names = files.contentsOfDirectoryAtPath(diskCachePath());
  if (!names) return total;
  for (const auto& name : *names) {
    const std::string path = diskCachePath() + "/" + name;
    // The queued bytes will replace this file and are already in the total, so it would count
    // twice.
    if (pendingWrites_.count(path)) continue;
    if (const auto attributes = files.attributesOfItemAtPath(path); attributes && !attributes->isDirectory) {
      total += attributes->size;
    }
  }
  return total;
}

std::size_t ImageCache::getDiskCount() const {
  std::lock_guard lock(diskMutex_);
  std::size_t count = 0;
  const auto names = NSFileManager::defaultManager().contentsOfDirectoryAtPath(diskCachePath());
  if (names) {
    for (const auto& name : *names) {
      // With 3 files and 2 queued writes, one of them replacing a file, this counts 2 and the
      // result is 4.
      if (!pendingWrites_.count(diskCachePath() + "/" + name)) ++count;
    }
  }
  return count + pendingWrites_.size();
}

void ImageCache::setMaxMemoryCost(std::size_t bytes) {
  std::lock_guard lock(memoryMutex_);
  maxMemoryCost_ = bytes;
  trimMemory();
}

std::size_t ImageCache::maxMemoryCost() const {
  std::lock_guard lock(memoryMutex_);
  return maxMemoryCost_;
}

std::size_t ImageCache::totalMemoryCost() const {
  std::lock_guard lock(memoryMutex_);
  return memoryCost_;
}

void ImageCache::flush() {
  // The queue is serial, so an empty block run in turn returns only after every write queued
  // before it.
  ioQueue_->sync([] {});
}

void ImageCache::keepInMemory(const std::string& key, const std::shared_ptr<UIImage>& image,
                              const CGSize& drawnPixels) {
  // A picture decoded with fewer pixels than it has (its scale shrank) serves only the boxes it covers.
  const CGSize decodedFor = image->scale() < scaleForKey(key) ? drawnPixels : CGSizeZero;
  std::lock_guard lock(memoryMutex_);
  const auto existing = memory_.find(key);
  // The old entry goes even if the new picture turns out too large to keep, so an outdated picture
  // is never left under the key.
  if (existing != memory_.end()) {
    memoryCost_ -= existing->second.cost;
    recency_.erase(existing->second.order);
    memory_.erase(existing);
  }
  const std::size_t cost = costOf(*image);
  // Turned away before it enters: one picture above the limit would otherwise push out all the
  // others and then itself.
  if (cost > maxMemoryCost_) return;
  recency_.push_front(key);
  memory_[key] = MemoryEntry{image, cost, recency_.begin(), decodedFor};
  memoryCost_ += cost;
  trimMemory();
}

// Call with memoryMutex_ held. With a limit of 100 and costs of 40, 50 and 30 from newest to
// oldest, the 30 goes and 90 stays. Each key in recency_ has its entry in memory_, so the find
// succeeds.
void ImageCache::trimMemory() {
  while (memoryCost_ > maxMemoryCost_ && !recency_.empty()) {
    const auto it = memory_.find(recency_.back());
    memoryCost_ -= it->second.cost;
    memory_.erase(it);
    recency_.pop_back();
  }
}
