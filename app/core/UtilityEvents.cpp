/*
 * Keeps a log of usage events in NSUserDefaults until they are uploaded. saveEvens appends at the
 * end, so the front holds the oldest records. An uploader reads a batch with oldestEvents and,
 * once it is delivered, passes the number of records to removeOldestEvents. All three take the
 * same mutex around their access to the stored array.
 */
#include <nlohmann/json.hpp>

#include <mutex>

#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

// The writer appends and the uploader removes delivered records from the front; each is a
// read-modify-write of the whole log, so they take turns.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

Value storedLog() {
  Value log = NSUserDefaults::standardUserDefaults().arrayForKey(kUdEvents);
  // A missing log, or a stored value of another type, counts as an empty one.
  return log.is_array() ? log : Value::array();
}

}  // namespace

void Utility::saveEvens(const std::string& eventId, const Value& value, std::int64_t sTime, std::int64_t eTime,
                        int type) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  Value record = Value::object();
  record["bmr_user_id"] = noneNullString(defaults.objectForKey(kUserDefaultsBmrUserId));
  record["user_id"] = noneNullString(defaults.objectForKey(kUserDefaultsContactId));
  record["tenant_id"] = noneNullString(VTSessionManager::sharedInstance().loginUserInfo().value("tenant_id", Value()));
  record["device_id"] = noneNullString(defaults.objectForKey(kCacheDeviceId));
  record["event_id"] = eventId;
  // A null value leaves the key out of the record altogether.
  if (!value.is_null()) record["event_value"] = value;
  record["event_type"] = type;
  if (type == 0) {
    // A type 0 event has one moment, and a start of zero or less is replaced by the current time.
    // Type 1 stores both times as given, and other types store none.
    record["start_time"] = sTime > 0 ? sTime : NSDate::millisecondsSince1970(NSDate::date());
  } else if (type == 1) {
    record["start_time"] = sTime;
    record["end_time"] = eTime;
  }

  // Taken only now because building the record does not touch the log.
  std::lock_guard<std::mutex> lock(logMutex());
  Value log = storedLog();
  log.push_back(std::move(record));
  defaults.setObject(log, kUdEvents);
}

// Copies the records and leaves them stored, so a failed upload loses nothing.
Value Utility::oldestEvents(std::size_t limit) {
  std::lock_guard<std::mutex> lock(logMutex());
  const Value log = storedLog();
  Value batch = Value::array();
  for (std::size_t i = 0; i < log.size() && i < limit; ++i) batch.push_back(log[i]);
  return batch;
}

// The lock is not held between reading and removing. Appends in between do no harm: after a batch
// of 50 and 3 new events, removing 50 still takes exactly that batch. A second remover in between
// would shift the front.
void Utility::removeOldestEvents(std::size_t count) {
  std::lock_guard<std::mutex> lock(logMutex());
  Value log = storedLog();
  // Keeps the erase within the array when count is larger than the log.
  const std::size_t removed = std::min(count, log.size());
  log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(removed));
  NSUserDefaults::standardUserDefaults().setObject(log, kUdEvents);
}
