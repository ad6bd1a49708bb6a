#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/Contact.h"

class DispatchQueue;
typedef struct sqlite3 sqlite3;

// The favourites store "contact_collection.sqlite" in the Documents folder: the phone-book people
// collected on this device, one record per collection. The store is the device's, not divided by
// user: a record collected by one user stays visible to the next (the people are the phone's own
// address book). Opened on first use; a
// store that cannot be opened (a damaged file, a full disk) reads as empty and takes no changes,
// and the next use tries again. Changes are written off the main thread one at a time, in the
// order they were made; a read waits for the changes made before it.
class ContactCollectionStore final {
 public:
  static ContactCollectionStore& sharedInstance();

  // Whether the store is (now) open.
  bool open();

  // Every record in the order collected; empty when there are none or the store is closed.
  std::vector<Contact> getLocalCollection();
  // Adds a record with the id and the current local time; `time` is not stored (callers pass the
  // same moment). No check for an existing record of the id.
  void save_collection(std::int32_t contact_id, const std::string& time);
  // Removes every record of the id.
  void delete_collection(std::int32_t contact_id);
  bool isExist_collection(std::int32_t contact_id);

  // Waits for the changes made so far to be written.
  void flush();
  // Closes the file (the next use opens it again), as a new process would find it.
  void close();

  static constexpr const char* kFileName = "contact_collection.sqlite";

  ~ContactCollectionStore();
  ContactCollectionStore(const ContactCollectionStore&) = delete;
  ContactCollectionStore& operator=(const ContactCollectionStore&) = delete;

 private:
  ContactCollectionStore();
  // With the connection lock held.
  bool openLocked();
  bool openLocked(const std::string& path);
  void closeLocked();
  void waitForWritesLocked(std::unique_lock<std::mutex>& lock);
  void enqueueWrite(std::function<void(sqlite3*)> write);

  std::shared_ptr<DispatchQueue> writer_;
  std::mutex mutex_;
  std::condition_variable writesDone_;
  std::size_t pendingWrites_ = 0;
  sqlite3* db_ = nullptr;
  std::string path_;
};
