#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The user-defaults store: typed reads with registered defaults underneath, persisted atomically in a
// file under Library/Preferences of the current sandbox. Safe from several threads.
class NSUserDefaults final {
 public:
  static NSUserDefaults& standardUserDefaults();
  // Drops the in-memory store (and registered defaults) so the next use reads the current sandbox's
  // file again: a restart of the store, as a relaunch sees it.
  static void resetStandardUserDefaults();

  // The stored value, else the registered default, else null.
  Value objectForKey(const std::string& key) const;
  bool hasObjectForKey(const std::string& key) const;
  // A text, or a number as its text; "" otherwise (the design reads a missing text as nil/"").
  std::string stringForKey(const std::string& key) const;
  long long integerForKey(const std::string& key) const;  // numbers, numeric texts and booleans; else 0
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;          // numbers non-zero, "YES"/"true"/"1" texts
  Value dictionaryForKey(const std::string& key) const;   // an object, else null
  Value arrayForKey(const std::string& key) const;        // an array, else null
  Data dataForKey(const std::string& key) const;

  void setObject(const Value& value, const std::string& key);  // null removes the key
  void setString(const std::string& value, const std::string& key);
  void setInteger(long long value, const std::string& key);
  void setDouble(double value, const std::string& key);
  void setBool(bool value, const std::string& key);
  void setData(const Data& value, const std::string& key);
  void removeObjectForKey(const std::string& key);

  // Values used when a key has never been set; not persisted.
  void registerDefaults(const Value& dictionary);
  // Writes the store to its file now (it is also written soon after every change). While a Batch is
  // open, only notes that a write is due: the batch's end makes it.
  bool synchronize();

  // Holds the standard store's writes back while it lives (batches nest): changes and synchronize()
  // calls of a burst, such as the launch's, end in one write, queued off the calling thread when the
  // outermost batch ends. Ending the process or restarting the store writes what is held back.
  class Batch final {
   public:
    Batch();
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
  };

  // The whole stored dictionary (without registered defaults).
  Value dictionaryRepresentation() const;

  NSUserDefaults();
  ~NSUserDefaults();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
