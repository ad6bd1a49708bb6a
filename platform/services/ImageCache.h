#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/CGGeometry.h"

class DispatchQueue;
class UIImage;

// Pictures by key (the address text) in memory, least recently used first out beyond a cost limit,
// and on disk as files under Library/Caches/<namespace> of the current sandbox, named by the MD5 of
// the key. The disk keeps the bytes that arrived (an animated GIF stays animated); writes run on a
// serial queue, and a look-up sees a write that is still queued. Safe from any thread.
// A picture is drawn in a box of device pixels ("drawn pixels"; zero: whole): memory keeps one
// picture a key, decoded for the largest box asked for so far (UIImage::imageWithData), which serves
// every box it covers; the whole picture serves every box.
class ImageCache final {
 public:
  static ImageCache& sharedImageCache();
  explicit ImageCache(std::string nameSpace);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  std::shared_ptr<UIImage> imageFromMemoryCacheForKey(const std::string& key,
                                                      const CGSize& drawnPixels = CGSizeZero) const;
  // The memory, then the disk (read and decoded on the calling thread, for the box asked and the one
  // kept in memory together); a disk hit is kept in memory.
  std::shared_ptr<UIImage> imageFromDiskCacheForKey(const std::string& key,
                                                    const CGSize& drawnPixels = CGSizeZero);
  bool diskImageExistsWithKey(const std::string& key) const;
  // The stored bytes of a key; nothing when the disk holds none.
  std::optional<Data> diskDataForKey(const std::string& key) const;

  // Keeps the picture in memory (decoded for a box of `drawnPixels`) and, when asked, on disk: `data`
  // as it is, or the picture as PNG when `data` is empty.
  void storeImage(const std::shared_ptr<UIImage>& image, const Data& data, const std::string& key,
                  bool toDisk, const CGSize& drawnPixels = CGSizeZero);
  void storeImage(const std::shared_ptr<UIImage>& image, const std::string& key, bool toDisk = true);
  void removeImageForKey(const std::string& key, bool fromDisk = true);

  void clearMemory();
  // Removes every file of the disk cache (and drops queued writes) before it returns.
  void clearDisk();
  // Bytes and files on disk.
  std::uint64_t getSize() const;
  std::size_t getDiskCount() const;
  std::string diskCachePath() const;
  std::string defaultCachePathForKey(const std::string& key) const;

  // The memory limit in bytes of decoded pixels (4 per pixel); 0 keeps nothing in memory.
  void setMaxMemoryCost(std::size_t bytes);
  std::size_t maxMemoryCost() const;
  std::size_t totalMemoryCost() const;

  // The scale a key's picture is decoded at: 2 or 3 for a last path part with "@2x" or "@3x", else 1.
  static double scaleForKey(const std::string& key);
  // Whether a picture decoded for the box `decodedFor` serves one drawn in `wanted` (zero: whole).
  static bool covers(const CGSize& decodedFor, const CGSize& wanted);
  // The least box both serve from: nothing is decoded twice for two views of one picture.
  static CGSize unionOf(const CGSize& a, const CGSize& b);

  // Settles queued disk writes (tests, and before the process ends).
  void flush();

 private:
  struct MemoryEntry {
    std::shared_ptr<UIImage> image;
    std::size_t cost = 0;
    std::list<std::string>::iterator order;
    CGSize decodedFor;  // zero: the whole picture
  };
  void keepInMemory(const std::string& key, const std::shared_ptr<UIImage>& image, const CGSize& drawnPixels);
  // The box a picture kept for `key` was decoded for (zero: whole); nothing when none is kept.
  std::optional<CGSize> memoryBoxForKey(const std::string& key) const;
  void trimMemory();

  std::string nameSpace_;
  std::shared_ptr<DispatchQueue> ioQueue_;
  mutable std::mutex memoryMutex_;
  std::unordered_map<std::string, MemoryEntry> memory_;
  mutable std::list<std::string> recency_;  // front: most recently used
  std::size_t memoryCost_ = 0;
  std::size_t maxMemoryCost_ = 64u * 1024u * 1024u;
  mutable std::mutex diskMutex_;
  std::map<std::string, std::pair<std::uint64_t, Data>> pendingWrites_;  // path -> (ticket, bytes)
  std::uint64_t nextTicket_ = 0;
  std::shared_ptr<void> memoryWarningObservation_;
};
