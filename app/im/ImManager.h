#pragma once

#include <memory>
#include <mutex>

#include "platform/foundation/ValueFwd.h"

// The one object through which the application uses the hosted IM service. It keeps the in-memory
// directory of the current tenant's IM users that the lookups of Utility read from any thread.
class ImManager final {
 public:
  static ImManager& sharedInstance();

  // The tenant's IM user records; null until a directory was loaded. Replaced whole, never changed
  // in place, so a reader keeps a consistent array for as long as it holds it.
  std::shared_ptr<const Value> arrImUsers() const;
  void setArrImUsers(std::shared_ptr<const Value> users);

  // Loads the current tenant's directory from the store, emptying it once per tenant first.
  void readImUserInfoCacheToMemory();

  // Applies the stored push settings to the IM account.
  void configPush();

  ImManager(const ImManager&) = delete;
  ImManager& operator=(const ImManager&) = delete;

 private:
  ImManager() = default;

  mutable std::mutex usersMutex_;
  std::shared_ptr<const Value> arrImUsers_;
  // Keeps a load's read of the store and its replacement of the directory together, so a slower
  // load cannot put back an older array after a newer one.
  std::mutex loadMutex_;
};
