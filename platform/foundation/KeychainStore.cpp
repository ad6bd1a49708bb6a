/*
 * Keeps secret items in one JSON file, with no copy held in memory between calls. Each operation
 * takes the one mutex and reads the whole file; a change edits that tree and writes all of it back
 * under the same lock, so two threads cannot lose each other's updates. The text and byte variants
 * differ only in the member they store, and reading either form goes through
 * passwordDataForService.
 */
#include "platform/foundation/KeychainStore.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

// The file: {"version": 1, "items": {service: {account: {"text": ...} | {"data": [bytes]}}}}, JSON
// so a person can inspect it; bytes as a number array keep it free of any encoding question.
namespace {

constexpr unsigned kFileMode = 0600;

// Not recursive: the file helpers expect the caller to hold it, and public methods that call
// another locking method do not lock themselves.
std::mutex& storeMutex() {
  static auto* m = new std::mutex();
  return *m;
}

// A file that is absent, does not parse or has no "items" dictionary reads as an empty store.
Value readItems() {
  auto bytes = NSFileManager::defaultManager().contentsAtPath(KeychainStore::storePath());
  if (!bytes) return Value::object();
  auto parsed = Values::parseJSON(Values::stringFromData(*bytes));
  if (!parsed || !parsed->is_object()) return Value::object();
  auto items = parsed->find("items");
  return items != parsed->end() && items->is_object() ? *items : Value::object();
}

bool writeItems(const Value& items) {
  const auto text = Values::jsonText(Value{{"version", 1}, {"items", items}}, true);
  if (!text) return false;
  return NSFileManager::defaultManager().createFileAtPath(KeychainStore::storePath(), *text, kFileMode);
}

// The pointer leads into `items`, so it is valid only while that tree lives unchanged.
const Value* findItem(const Value& items, const std::string& service, const std::string& account) {
  auto s = items.find(service);
  if (s == items.end() || !s->is_object()) return nullptr;
  auto a = s->find(account);
  return a != s->end() && a->is_object() ? &*a : nullptr;
}

bool storeItem(Value item, const std::string& service, const std::string& account) {
  std::lock_guard lock(storeMutex());
  Value items = readItems();
  // Indexing creates a null for a new service, which this turns into a dictionary; a malformed
  // service entry is replaced likewise.
  if (!items[service].is_object()) items[service] = Value::object();
  // Replaces the whole item, so a former "data" member does not linger beside a new "text".
  items[service][account] = std::move(item);
  return writeItems(items);
}

}  // namespace

// Falls back to a fixed name when the bundle information has no identifier.
std::string KeychainStore::defaultService() {
  const std::string identifier = NSBundle::mainBundle().bundleIdentifier();
  return identifier.empty() ? "com.chengfan.office" : identifier;
}

std::string KeychainStore::storePath() { return Sandbox::library() + "/keychain.json"; }

std::optional<std::string> KeychainStore::passwordForService(const std::string& service,
                                                             const std::string& account) {
  auto bytes = passwordDataForService(service, account);
  if (!bytes) return std::nullopt;
  return Values::stringFromData(*bytes);
}

std::optional<Data> KeychainStore::passwordDataForService(const std::string& service, const std::string& account) {
  std::lock_guard lock(storeMutex());
  const Value items = readItems();
  const Value* item = findItem(items, service, account);
  if (!item) return std::nullopt;
  if (auto text = item->find("text"); text != item->end() && text->is_string()) {
    return Values::dataFromString(text->get_ref<const std::string&>());
  }
  auto data = item->find("data");
  if (data == item->end() || !data->is_array()) return std::nullopt;
  Data bytes;
  for (const auto& b : *data) {
    // One element that is no byte, such as -1, 1.5 or 256, makes the whole item unreadable instead
    // of yielding altered bytes.
    if (!b.is_number_unsigned() || b.get<unsigned>() > 255) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(b.get<unsigned>()));
  }
  return bytes;
}

bool KeychainStore::setPassword(const std::string& password, const std::string& service,
                                const std::string& account) {
  // A single inner pair that starts with a string builds the dictionary {"text": password}, not an
  // array.
  return storeItem(Value{{"text", password}}, service, account);
}

bool KeychainStore::setPasswordData(const Data& password, const std::string& service, const std::string& account) {
  return storeItem(Value{{"data", password}}, service, account);
}

bool KeychainStore::deletePassword(const std::string& service, const std::string& account) {
  std::lock_guard lock(storeMutex());
  Value items = readItems();
  // Checked before indexing, which would create the missing service; nothing is written in this
  // case.
  if (!findItem(items, service, account)) return false;
  items[service].erase(account);
  // Drops a service with its last account, so no empty dictionaries pile up in the file.
  if (items[service].empty()) items.erase(service);
  return writeItems(items);
}

std::vector<std::pair<std::string, std::string>> KeychainStore::allAccounts() {
  std::lock_guard lock(storeMutex());
  std::vector<std::pair<std::string, std::string>> accounts;
  const Value items = readItems();
  for (const auto& [service, byAccount] : items.items()) {
    if (!byAccount.is_object()) continue;
    for (const auto& [account, item] : byAccount.items()) {
      if (item.is_object()) accounts.emplace_back(service, account);
    }
  }
  return accounts;
}

std::vector<std::string> KeychainStore::accountsForService(const std::string& service) {
  std::vector<std::string> accounts;
  // Takes no lock here, because allAccounts holds it while reading and locking twice would
  // deadlock.
  for (auto& [s, account] : allAccounts()) {
    if (s == service) accounts.push_back(std::move(account));
  }
  return accounts;
}
