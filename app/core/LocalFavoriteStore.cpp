/*
 * Keeps a list of favourites in one file per user, named after the user id in the defaults. Saves
 * and removals run on a single serial queue in the order they were made, each bound to the path
 * current at the call. getLocalFavorite reads without queueing behind them, so call
 * waitUntilWritten first when a pending change must be seen.
 */
#include "app/core/CacheFiles.h"
#include "app/core/LocalFavoriteStore.h"

#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

DispatchQueue& writer() {
  static auto queue = DispatchQueue::createSerial("LocalFavoriteStore.writer");
  return *queue;
}

}  // namespace

std::string LocalFavoriteStore::favoritePath() {
  std::string userId =
      Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
  // documentsDirectory falls back to the signed-out folder for such an id; the file name follows.
  if (!Utility::isPlainPathComponent(userId)) userId = "signed-out";
  return Utility::documentsDirectory() + "/" + userId + "-LocalFavorite.fast";
}

Value LocalFavoriteStore::getLocalFavorite() {
  auto list = CacheFiles::read(favoritePath(), CacheFiles::isRecordList);
  // Null tells the caller that no list could be read, which differs from a list that is empty.
  if (!list) return nullptr;
  return std::move(*list);
}

Value LocalFavoriteStore::saveLocalFavorite(const Value& list) {
  // Anything but an array leaves the stored file untouched.
  if (!list.is_array()) return Value::array();
  Value kept = list;
  // Entries beyond the first kLimit are dropped from the end, and the caller gets back the same
  // shortened list that is written.
  if (kept.size() > kLimit) kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(kLimit), kept.end());
  // The file is chosen now: a sign-in as somebody else before the write runs must not receive
  // this user's list.
  writer().async([copy = kept, path = favoritePath()] { FastCoder::archiveRootObject(copy, path); });
  return kept;
}

void LocalFavoriteStore::removeStored(std::function<bool(const Value&)> doomed) {
  writer().async([doomed = std::move(doomed), path = favoritePath()] {
    // Read inside the block, so the filter works on the result of saves queued earlier.
    const auto list = FastCoder::unarchiveObjectWithFile(path);
    if (!list || !list->is_array()) return;
    Value kept = Value::array();
    for (const Value& item : *list) {
      if (!doomed(item)) kept.push_back(item);
    }
    // Items are only ever left out, so equal sizes mean nothing was removed and the file need not
    // be rewritten.
    if (kept.size() != list->size()) FastCoder::archiveRootObject(kept, path);
  });
}

void LocalFavoriteStore::waitUntilWritten() {
  // On a serial queue an empty block runs only after everything queued before it.
  writer().sync([] {});
}
