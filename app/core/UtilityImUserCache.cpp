/*
 * Maintains two caches of user records. The IM cache is an array per tenant in NSUserDefaults,
 * changed only on a serial queue and then reloaded into ImManager's memory, which the lookups
 * read. Ids missing from memory are requested from the server, and the fetched records come back
 * through a receiver into the same merge. The other cache is a file with the users who signed in
 * on this device, most recent first.
 */
#include <nlohmann/json.hpp>

#include <mutex>

#include "app/core/CacheFiles.h"
#include "app/core/ConsoleLog.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"

namespace {

// Each merge reads, merges and writes the whole array; one at a time, so none is lost.
DispatchQueue& mergeQueue() {
  static std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("im-user-cache");
  return *queue;
}

// Gives empty text for a record that is not an object, so the comparisons below need no type check
// of their own.
std::string userField(const Value& record, const char* key) {
  return record.is_object() ? Utility::noneNullString(record.value(key, Value())) : std::string();
}

std::string currentTenantId() {
  return Utility::noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("tenant_id", Value()));
}

void mergeIntoStore(const Value& users) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  // The tenant id is part of the key, which keeps the users of different tenants in separate
  // arrays.
  const std::string key = keyWithTenant(kImUsersKeyFormat, currentTenantId());
  ConsoleLog::write(key);
  const Value stored = defaults.arrayForKey(key);
  if (stored.is_array()) {
    // Changes go into the copy while the stored array stays as it was for lookups. With A and B
    // stored, merging a new B and C gives A, new B, C.
    Value merged = stored;
    if (users.is_array()) {
      for (const Value& user : users) Utility::saveImCache(user, merged, stored);
    } else {
      Utility::saveImCache(users, merged, stored);
    }
    defaults.setObject(merged, key);
  } else if (users.is_array()) {
    // With nothing stored yet there is nothing to match, so the array is taken over as it is.
    defaults.setObject(users, key);
  } else if (users.is_null()) {
    // Stores an empty array, so the next merge finds an array to work on.
    defaults.setObject(Value::array(), key);
  } else {
    defaults.setObject(Value::array({users}), key);
  }
}

// Fetched records land in the cache; set again before each fetch in case a test replaced it.
void receiveFetchedRecords() {
  WebService::setImUserRecordsReceiver([](const Value& records) { Utility::saveUserForIM(records); });
}
const bool kReceiverInstalled = (receiveFetchedRecords(), true);

}  // namespace

// Returns at once; the merge happens later on the queue, which works on its own copy of the users.
void Utility::saveUserForIM(const Value& users) {
  mergeQueue().async([users] {
    // The tenant's one-time clearing happens before the first merge, not after it, so it never
    // wipes the records this merge writes.
    ImManager::sharedInstance().readImUserInfoCacheToMemory();
    mergeIntoStore(users);
    // Reloads memory after the write and before the notification, so a listener that looks up a
    // user finds the merged records.
    ImManager::sharedInstance().readImUserInfoCacheToMemory();
    DispatchQueue::main().async(
        [] { NSNotificationCenter::defaultCenter().postNotificationName(kNotifyImUserInfoChanged); });
  });
}

// Replaces the record with the same imUserId or appends a new one. Positions found in arrCache are
// used in arrNew, so arrNew must begin as a copy of arrCache and grow only at its end. A user that
// is not an object is ignored.
void Utility::saveImCache(const Value& user, Value& arrNew, const Value& arrCache) {
  if (!user.is_object()) return;
  const std::string key = userField(user, "imUserId");
  if (arrCache.is_array() && arrNew.is_array()) {
    for (std::size_t index = 0; index < arrCache.size(); ++index) {
      if (userField(arrCache[index], "imUserId") == key && index < arrNew.size()) {
        arrNew[index] = user;
        return;
      }
    }
  }
  if (!arrNew.is_array()) arrNew = Value::array();
  arrNew.push_back(user);
}

// Asks the server only for ids that are not in memory. If no cache has been loaded, nothing is
// requested.
void Utility::requestImUserInfo(const Value& imUserIds) {
  if (!imUserIds.is_array() || imUserIds.empty()) return;
  const std::shared_ptr<const Value> cached = ImManager::sharedInstance().arrImUsers();
  if (!cached || !cached->is_array()) return;
  Value missing = Value::array();
  for (const Value& id : imUserIds) {
    const std::string text = noneNullString(id);
    bool known = false;
    for (const Value& user : *cached) {
      // Both sides are compared as text, so an id given as a number can match one stored as text.
      if (userField(user, "imUserId") == text) {
        known = true;
        break;
      }
    }
    if (!known) missing.push_back(id);
  }
  if (missing.empty()) return;
  (void)kReceiverInstalled;
  // The receiver has to be in place before the fetch starts, or the records would have nowhere to
  // go.
  receiveFetchedRecords();
  WebService::syncGetImUserInfo(missing);
}

std::optional<Value> Utility::getImUserInfoById(const std::string& imUserId) {
  if (imUserId.empty()) return std::nullopt;
  // The local shared pointer keeps this array alive through the loop even if ImManager switches to
  // a new one meanwhile.
  const std::shared_ptr<const Value> cached = ImManager::sharedInstance().arrImUsers();
  if (!cached || !cached->is_array()) return std::nullopt;
  for (const Value& user : *cached) {
    if (userField(user, "imUserId") == imUserId) return user;
  }
  return std::nullopt;
}

// Moves the user to the front of the list with fresh data. Fields missing from userInfo are not
// carried over from the old entry, since that entry is replaced whole.
void Utility::updateUserInfoCache(const Value& userInfo) {
  if (!userInfo.is_object()) return;
  const std::string path = Sandbox::documents() + "/" + kCustomAvatarFile;
  const std::string key = userField(userInfo, "bmr_user_id");

  // Only what the sign-in screens greet a returning user with: never the enciphered gesture code,
  // the IM credentials or anything else a record may carry.
  Value entry = Value::object();
  for (const char* kept : {"bmr_user_id", "name", "avatar", "phone", "tenant_code", "erp_user_code"}) {
    if (userInfo.contains(kept)) entry[kept] = userInfo[kept];
  }
  if (const auto number = NSString_VTCategory::publicHostEnvironment()) entry["environment"] = *number;

  std::optional<Value> list = CacheFiles::read(path, CacheFiles::isRecordList);
  if (list) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if (userField(*it, "bmr_user_id") == key) {
        list->erase(it);
        // Erasing invalidates the iterator, so the loop must end here. One removal per update is
        // enough to keep a single entry per user.
        break;
      }
    }
    list->insert(list->begin(), std::move(entry));
  } else {
    // Without a readable list, a new one starts with this user alone.
    list = Value::array({std::move(entry)});
  }
  // A failed write is only logged; the caller is not told.
  if (!FastCoder::archiveRootObject(*list, path)) ConsoleLog::write("updateUserInfoCache: the file could not be written");
}
