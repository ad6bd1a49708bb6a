#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/ValueFwd.h"

// The keychain: secret items by service and account, kept in one file under Library that only the
// user may read (mode 0600), written atomically. It lives apart from the user defaults, so a reset
// of those keeps it. Safe from several threads.
class KeychainStore final {
 public:
  // The application's own service (the bundle identifier).
  static std::string defaultService();

  // The item as text; nothing when missing or unreadable.
  static std::optional<std::string> passwordForService(const std::string& service, const std::string& account);
  static std::optional<Data> passwordDataForService(const std::string& service, const std::string& account);
  // Adds or replaces the item; false when the file could not be written.
  static bool setPassword(const std::string& password, const std::string& service, const std::string& account);
  static bool setPasswordData(const Data& password, const std::string& service, const std::string& account);
  // False when there was no such item or the file could not be written.
  static bool deletePassword(const std::string& service, const std::string& account);

  // (service, account) of every item, in a stable order.
  static std::vector<std::pair<std::string, std::string>> allAccounts();
  static std::vector<std::string> accountsForService(const std::string& service);

  // The file behind the store, in the current sandbox.
  static std::string storePath();
};
