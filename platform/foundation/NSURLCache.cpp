/*
 * Keeps HTTP responses by URL in two tiers, a list in memory and one CBOR file per entry on disk.
 * Storing writes the file first and then the memory entry; a lookup tries memory, then the file,
 * and copies what it finds there back into memory. Each tier drops its least recently used entries
 * when it exceeds its capacity. All state of a cache sits in Impl under one mutex, which the
 * methods ending in Locked expect to be held already. Freshness is judged on reading, so stale
 * entries stay until they are pushed out, replaced or removed.
 */
#include "platform/foundation/NSURLCache.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_map>

#include "platform/foundation/Clock.h"
#include "platform/foundation/HTTPHeaderFields.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

namespace fs = std::filesystem;

namespace {

// syncWithSandboxLocked counts its six characters by hand, so a suffix of another length needs
// those numbers changed too.
constexpr const char* kEntrySuffix = ".entry";

struct CacheEntry {
  std::string url;
  NSHTTPURLResponse response;
  Data body;
  double storedAt = 0;  // seconds since 1970 by Clock::current()

  // An estimate in bytes, with flat extras for the entry and each header: a 20-byte URL, a
  // 1000-byte body and the header "Age" with "5" cost 1084 + 8 = 1092. The same sum is added on
  // insertion and subtracted on removal, so an entry must not change while it is in the list.
  std::size_t cost() const {
    std::size_t size = url.size() + body.size() + 64;
    for (const auto& [name, value] : response.headers) size += name.size() + value.size() + 4;
    return size;
  }
};

// What is known of a file without opening it. A larger lastUse means more recently used.
struct DiskRecord {
  std::size_t size = 0;
  std::uint64_t lastUse = 0;
};

// A URL may hold slashes or be too long for a file name; its SHA-256 in hex is 64 characters
// whatever the URL, 70 with the suffix. The name cannot be turned back into the URL, so the entry
// stores the URL as well.
std::string fileNameFor(const std::string& url) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(url.data(), url.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < length; ++i) {
    name += hex[digest[i] >> 4];
    name += hex[digest[i] & 15];
  }
  return name + kEntrySuffix;
}

Data encode(const CacheEntry& entry) {
  Value headers = Value::array();
  // An array of pairs keeps the order of the headers and repeated names, which an object would
  // lose.
  for (const auto& [name, value] : entry.response.headers) headers.push_back({name, value});
  const Value record = {
      {"url", entry.url},   {"finalURL", entry.response.url}, {"status", entry.response.statusCode},
      {"headers", headers}, {"stored", entry.storedAt},       {"body", Value::binary(entry.body)}};
  return Value::to_cbor(record);
}

// Reads what encode wrote. A missing key or a value of the wrong type throws inside and ends as
// nothing, so a damaged file becomes a cache miss.
std::optional<CacheEntry> decode(const Data& bytes) {
  try {
    // Entry files are read back from disk: the shared reader bounds their nesting.
    const auto parsed = Values::parseCBOR(bytes.data(), bytes.data() + bytes.size());
    if (!parsed) return std::nullopt;
    const Value& record = *parsed;
    CacheEntry entry;
    entry.url = record.at("url").get<std::string>();
    entry.response.url = record.at("finalURL").get<std::string>();
    const auto status = Values::wholeNumber<long>(record.at("status"));
    if (!status) return std::nullopt;
    entry.response.statusCode = *status;
    for (const auto& header : record.at("headers")) {
      entry.response.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
    }
    entry.storedAt = record.at("stored").get<double>();
    entry.body = record.at("body").get_binary();
    return entry;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct CacheControl {
  bool noStore = false;
  bool noCache = false;
  // Unset is not the same as 0: without it isFresh goes on to Expires, while 0 makes the response
  // stale at once.
  std::optional<double> maxAge;
};

// Splits the header at commas and compares directive names in lower case. Unknown directives are
// ignored, and the last max-age wins when there are several.
CacheControl cacheControl(const NSHTTPURLResponse& response) {
  CacheControl result;
  const std::string text = HTTPHeaderFields::value(response.headers, "Cache-Control");
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find(',', start);
    const std::string directive = HTTPHeaderFields::trim(
        text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // One past the end stops the loop after the last directive. An empty header makes one round
    // with an empty name, which matches nothing.
    start = end == std::string::npos ? text.size() + 1 : end + 1;
    const auto eq = directive.find('=');
    const std::string name = HTTPHeaderFields::lowercase(HTTPHeaderFields::trim(directive.substr(0, eq)));
    std::string value = eq == std::string::npos ? "" : HTTPHeaderFields::trim(directive.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    if (name == "no-store") {
      result.noStore = true;
    } else if (name == "no-cache") {
      result.noCache = true;
    } else if (name == "max-age") {
      char* endOfNumber = nullptr;
      const long long seconds = std::strtoll(value.c_str(), &endOfNumber, 10);
      // The whole value must be a number: "60" gives 60, while "abc", "60s", a negative or an
      // empty value gives 0, so a bad max-age counts as expired instead of being ignored.
      result.maxAge = (!value.empty() && endOfNumber && *endOfNumber == '\0') ? std::max(0LL, seconds) : 0;
    }
  }
  return result;
}

// Keeps a missing header apart from an unreadable one: only the missing one gives nothing and lets
// the caller fall back to something else.
std::optional<double> dateHeader(const NSHTTPURLResponse& response, const char* field) {
  const std::string text = HTTPHeaderFields::value(response.headers, field);
  if (text.empty()) return std::nullopt;
  const time_t when = curl_getdate(text.c_str(), nullptr);
  if (when == -1) return 0.0;  // an unreadable date is a date in the past
  return static_cast<double>(when);
}

// Fresh by max-age, else by Expires against Date (or the time it was stored).
bool isFresh(const CacheEntry& entry, double now) {
  const CacheControl control = cacheControl(entry.response);
  // Comes before any lifetime, so no-cache wins even over a long max-age.
  if (control.noCache) return false;
  double lifetime = 0;
  if (control.maxAge) {
    lifetime = *control.maxAge;
  } else if (auto expires = dateHeader(entry.response, "Expires")) {
    const double date = dateHeader(entry.response, "Date").value_or(entry.storedAt);
    lifetime = *expires - date;
  } else {
    return false;
  }
  const double initialAge =
      std::max(0.0, std::strtod(entry.response.valueForHTTPHeaderField("Age").c_str(), nullptr));
  // The Age header counts time spent in caches on the way, and a clock set back adds nothing. With
  // max-age=60 and Age 20, an entry is fresh 30 seconds after storing (50 < 60) but not after 40
  // (60 < 60 fails).
  const double age = initialAge + std::max(0.0, now - entry.storedAt);
  return age < lifetime;
}

// Accepts a single path component, so the folder lies directly inside the caches folder.
bool isSafeFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

struct NSURLCache::Impl {
  mutable std::mutex mutex;
  std::size_t memoryCapacity = 0;
  std::size_t diskCapacity = 0;
  std::string diskPath;

  std::list<CacheEntry> memory;  // most recently used first
  // List iterators stay valid while other entries come, go or move, so the index can hold them. It
  // has exactly one item per list entry, and memoryUsage is the sum of their costs.
  std::unordered_map<std::string, std::list<CacheEntry>::iterator> memoryIndex;
  std::size_t memoryUsage = 0;

  std::string folder;  // the disk tier's folder in the current sandbox; "" when there is none
  // Tells "not looked yet" from "no folder", since folder is empty in both cases.
  bool scanned = false;
  std::map<std::string, DiskRecord> disk;  // by file name
  std::size_t diskUsage = 0;
  // Stands in for a clock when ordering disk use. It only grows, so no two uses tie.
  std::uint64_t useCounter = 0;

  std::vector<std::function<void()>> clearObservers;

  // A new sandbox home is a new application: its cache starts from its own folder.
  void syncWithSandboxLocked() {
    const std::string current =
        isSafeFolderName(diskPath) ? Sandbox::caches() + "/" + diskPath : std::string();
    // Cheap on the usual path: the folder is read again only on first use or when the sandbox has
    // moved.
    if (scanned && current == folder) return;
    scanned = true;
    folder = current;
    // Only the bookkeeping is dropped; the files in the previous folder stay where they are.
    memory.clear();
    memoryIndex.clear();
    memoryUsage = 0;
    disk.clear();
    diskUsage = 0;
    if (folder.empty()) return;
    std::error_code ec;
    std::vector<std::pair<fs::file_time_type, std::pair<std::string, std::size_t>>> found;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
      const std::string name = item.path().filename().string();
      // The length test comes first because size() - 6 would wrap round for a shorter name.
      // Temporary files left by a broken write end in ".tmp" and are passed over.
      if (!item.is_regular_file(ec) || name.size() <= 6 ||
          name.compare(name.size() - 6, 6, kEntrySuffix) != 0)
        continue;
      found.push_back({item.last_write_time(ec), {name, static_cast<std::size_t>(item.file_size(ec))}});
    }
    // Oldest first, so the counter gives newer files higher values. Reads do not touch the files,
    // so after a restart the order is that of writing, not of last use.
    std::sort(found.begin(), found.end());
    for (const auto& [time, file] : found) {
      disk[file.first] = {file.second, ++useCounter};
      diskUsage += file.second;
    }
    // The folder may hold more than the present capacity allows.
    trimDiskLocked();
  }

  void removeMemoryLocked(std::string url) {  // by value: callers pass urls of `memory`
    auto it = memoryIndex.find(url);
    if (it == memoryIndex.end()) return;
    memoryUsage -= it->second->cost();
    memory.erase(it->second);
    memoryIndex.erase(it);
  }

  void putMemoryLocked(CacheEntry entry) {
    // The old entry goes first so that it is not counted twice, and so that it is gone even when
    // the new one is too big to keep.
    removeMemoryLocked(entry.url);
    const std::size_t cost = entry.cost();
    // Without this test an oversized entry would push out all the others and then itself.
    if (cost > memoryCapacity) return;
    memory.push_front(std::move(entry));
    // The entry has been moved from, so the key is read from the list.
    memoryIndex[memory.front().url] = memory.begin();
    memoryUsage += cost;
    trimMemoryLocked();
  }

  void trimMemoryLocked() {
    while (memoryUsage > memoryCapacity && !memory.empty()) removeMemoryLocked(memory.back().url);
  }

  void removeDiskLocked(std::string name) {  // by value: callers pass keys of `disk`
    auto it = disk.find(name);
    if (it != disk.end()) {
      diskUsage -= it->second.size;
      disk.erase(it);
    }
    // Errors are ignored: the record is gone either way, and the file may never have existed.
    std::error_code ec;
    fs::remove(fs::path(folder) / name, ec);
  }

  void putDiskLocked(const CacheEntry& entry) {
    if (folder.empty()) return;
    const std::string name = fileNameFor(entry.url);
    // Removing the old file before any step that can fail means a failed store leaves no entry,
    // not an outdated one.
    removeDiskLocked(name);
    const Data bytes = encode(entry);
    if (bytes.size() > diskCapacity) return;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path file = fs::path(folder) / name;
    // The bytes go to a side file that is then renamed, so a file with the entry suffix is never
    // half written. The inner block closes the stream before the rename.
    const fs::path temporary = file.string() + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      // Also catches a file that could not be opened, since the stream has failed by then.
      if (!out.flush()) {
        fs::remove(temporary, ec);
        return;
      }
    }
    fs::rename(temporary, file, ec);
    if (ec) return;
    // Recorded only after the rename has worked, so diskUsage does not count a failed write.
    disk[name] = {bytes.size(), ++useCounter};
    diskUsage += bytes.size();
    trimDiskLocked();
  }

  void trimDiskLocked() {
    while (diskUsage > diskCapacity && !disk.empty()) {
      // A linear search for the smallest lastUse, repeated for each file removed.
      auto oldest = std::min_element(disk.begin(), disk.end(), [](const auto& a, const auto& b) {
        return a.second.lastUse < b.second.lastUse;
      });
      removeDiskLocked(oldest->first);
    }
  }

  std::optional<CacheEntry> lookupLocked(const std::string& url) {
    syncWithSandboxLocked();
    if (auto it = memoryIndex.find(url); it != memoryIndex.end()) {
      // Moves the list node to the front without copying it, and the iterator in the index stays
      // valid.
      memory.splice(memory.begin(), memory, it->second);
      return memory.front();
    }
    const std::string name = fileNameFor(url);
    auto record = disk.find(name);
    if (record == disk.end()) return std::nullopt;
    std::ifstream in(fs::path(folder) / name, std::ios::binary);
    const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto entry = decode(bytes);
    // A file that cannot be decoded or belongs to another URL is deleted, so it causes a single
    // miss and not one on each lookup.
    if (!entry || entry->url != url) {
      removeDiskLocked(name);
      return std::nullopt;
    }
    record->second.lastUse = ++useCounter;
    // An entry larger than the memory capacity is not kept there but is still returned from disk.
    putMemoryLocked(*entry);
    return entry;
  }
};

namespace {

// Where both are needed, this is taken before a cache's own mutex; keep that order to avoid a
// deadlock.
std::mutex g_sharedMutex;
std::shared_ptr<NSURLCache> g_shared;  // guarded by g_sharedMutex
// Replaced caches stay alive: callers may still hold the reference sharedURLCache() gave them.
std::vector<std::shared_ptr<NSURLCache>> g_retired;

}  // namespace

NSURLCache::NSURLCache(std::size_t memoryCapacity, std::size_t diskCapacity, const std::string& diskPath)
    : impl_(std::make_unique<Impl>()) {
  impl_->memoryCapacity = memoryCapacity;
  impl_->diskCapacity = diskCapacity;
  impl_->diskPath = diskPath;
  if (!diskPath.empty() && !isSafeFolderName(diskPath)) {
    std::fprintf(stderr, "URL cache: \"%s\" is not a folder name; keeping nothing on disk\n",
                 diskPath.c_str());
  }
}

NSURLCache::~NSURLCache() = default;

std::shared_ptr<NSURLCache> NSURLCache::sharedURLCacheHandle() {
  std::lock_guard lock(g_sharedMutex);
  // Made on first use with 512 KiB in memory and 10 MiB on disk.
  if (!g_shared) g_shared = std::make_shared<NSURLCache>(512 * 1024, 10 * 1024 * 1024, "nsurlcache");
  return g_shared;
}

NSURLCache& NSURLCache::sharedURLCache() { return *sharedURLCacheHandle(); }

void NSURLCache::setSharedURLCache(std::shared_ptr<NSURLCache> cache) {
  if (!cache) return;
  std::lock_guard lock(g_sharedMutex);
  // Installing the same cache again must neither retire it nor double its observers.
  if (g_shared && g_shared != cache) {
    // Observers watch the shared cache's role (the web view clears its own data with it), so they
    // move to the cache installed in its place.
    std::vector<std::function<void()>> observers;
    {
      // The two caches are locked one after the other, never together, so their order cannot cause
      // a deadlock. The observers are copied, so the replaced cache goes on calling them when it
      // is cleared.
      std::lock_guard old(g_shared->impl_->mutex);
      observers = g_shared->impl_->clearObservers;
    }
    {
      std::lock_guard fresh(cache->impl_->mutex);
      cache->impl_->clearObservers.insert(cache->impl_->clearObservers.end(), observers.begin(),
                                          observers.end());
    }
    g_retired.push_back(g_shared);
  }
  g_shared = std::move(cache);
}

std::size_t NSURLCache::memoryCapacity() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->memoryCapacity;
}

std::size_t NSURLCache::diskCapacity() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->diskCapacity;
}

void NSURLCache::setMemoryCapacity(std::size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->memoryCapacity = bytes;
  impl_->trimMemoryLocked();
}

void NSURLCache::setDiskCapacity(std::size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->diskCapacity = bytes;
  // The new capacity is already set, so a first scan trims to it. The trim below covers the case
  // where no scan was due.
  impl_->syncWithSandboxLocked();
  impl_->trimDiskLocked();
}

std::size_t NSURLCache::currentMemoryUsage() const {
  std::lock_guard lock(impl_->mutex);
  impl_->syncWithSandboxLocked();
  return impl_->memoryUsage;
}

std::size_t NSURLCache::currentDiskUsage() const {
  std::lock_guard lock(impl_->mutex);
  impl_->syncWithSandboxLocked();
  return impl_->diskUsage;
}

void NSURLCache::removeAllCachedResponses() {
  std::vector<std::function<void()>> observers;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->syncWithSandboxLocked();
    impl_->memory.clear();
    impl_->memoryIndex.clear();
    impl_->memoryUsage = 0;
    while (!impl_->disk.empty()) impl_->removeDiskLocked(impl_->disk.begin()->first);
    // Copied under the lock and called after it is released, so an observer may use this cache
    // again without blocking on its mutex.
    observers = impl_->clearObservers;
  }
  for (const auto& observer : observers) observer();
}

// Returns an entry even when it is stale. Either output may be null, and on a miss both are left
// as they were.
bool NSURLCache::cachedResponse(const std::string& url, NSHTTPURLResponse* response, Data* body) const {
  std::lock_guard lock(impl_->mutex);
  auto entry = impl_->lookupLocked(url);
  if (!entry) return false;
  if (response) *response = std::move(entry->response);
  if (body) *body = std::move(entry->body);
  return true;
}

bool NSURLCache::freshCachedResponse(const std::string& url, NSHTTPURLResponse* response, Data* body) const {
  std::lock_guard lock(impl_->mutex);
  auto entry = impl_->lookupLocked(url);
  // A stale entry is reported as a miss but not removed, so cachedResponse still finds it; the
  // lookup has also marked it as recently used.
  if (!entry || !isFresh(*entry, Clock::secondsSince1970(Clock::current().now()))) return false;
  if (response) *response = std::move(entry->response);
  if (body) *body = std::move(entry->body);
  return true;
}

// Stores whatever it is given, without asking isCacheable, and replaces an earlier entry for the
// same URL.
void NSURLCache::storeCachedResponse(const std::string& url, const NSHTTPURLResponse& response,
                                     const Data& body) {
  CacheEntry entry{url, response, body, Clock::secondsSince1970(Clock::current().now())};
  std::lock_guard lock(impl_->mutex);
  impl_->syncWithSandboxLocked();
  // Disk comes first because the memory tier then takes the entry by move.
  impl_->putDiskLocked(entry);
  impl_->putMemoryLocked(std::move(entry));
}

bool NSURLCache::isCacheable(const NSHTTPURLResponse& response) {
  if (response.statusCode != 200) return false;
  // "Vary: *" means that no later request can be matched to this response.
  if (HTTPHeaderFields::trim(response.valueForHTTPHeaderField("Vary")) == "*") return false;
  const CacheControl control = cacheControl(response);
  if (control.noStore) return false;
  // Without a lifetime isFresh could never accept the response. A max-age of 0 still counts as one
  // here.
  return control.maxAge.has_value() || HTTPHeaderFields::contains(response.headers, "Expires");
}

// Observers cannot be taken off again and are passed on to a new shared cache, so whatever one
// captures must stay usable that long. An empty function is refused because calling it would
// throw.
void NSURLCache::addClearObserver(std::function<void()> observer) {
  if (!observer) return;
  std::lock_guard lock(impl_->mutex);
  impl_->clearObservers.push_back(std::move(observer));
}
