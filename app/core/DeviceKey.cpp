/*
 * Reads, replaces and deletes one keychain item, keeping no copy of its own, so each call asks the
 * keychain afresh. keepFrom takes the key out of an answer's data and stored returns it for later
 * use. saysDeviceRemoved only inspects an envelope; calling forget afterwards is up to the caller.
 */
#include "app/core/DeviceKey.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "platform/foundation/KeychainStore.h"
#include "platform/foundation/Value.h"

namespace DeviceKey {

namespace {

constexpr std::size_t kKeyLength = 64;

// Both length and alphabet must match: 64 characters with one "A" among them are refused, as are
// 63 valid digits.
bool inServerForm(const std::string& key) {
  if (key.size() != kKeyLength) return false;
  for (const char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> stored() {
  auto key = KeychainStore::passwordForService(KeychainStore::defaultService(), kAccount);
  if (!key || key->empty()) return std::nullopt;
  return key;
}

bool keepFrom(const Value& data) {
  if (!data.is_object()) return false;
  const auto found = data.find(kField);
  if (found == data.end() || !found->is_string()) return false;
  const std::string& key = found->get_ref<const std::string&>();
  // Anything else is no key of the server's: the one kept stays.
  if (!inServerForm(key)) return false;
  if (!KeychainStore::setPassword(key, KeychainStore::defaultService(), kAccount)) {
    ConsoleLog::write("device key: the keychain could not be written");
    return false;
  }
  return true;
}

void forget() {
  if (KeychainStore::deletePassword(KeychainStore::defaultService(), kAccount)) {
    ConsoleLog::write("device key: deleted, this device was removed");
  }
}

bool saysDeviceRemoved(const Value& envelope) {
  if (!envelope.is_object()) return false;
  const auto message = envelope.find("message");
  // rfind limited to position 0 is a prefix test: words after the text are accepted, words before
  // it are not.
  return message != envelope.end() && message->is_string() &&
         message->get_ref<const std::string&>().rfind(kDeviceRemovedText, 0) == 0;
}

}  // namespace DeviceKey
