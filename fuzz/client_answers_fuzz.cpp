// Every action's answer as the client reads it: the envelope, the shared readers on every field, and
// the readers of the answers that have their own (department paths, IM user records, the upgrade,
// the signed-in user's cloud host, the message list, the launch configurations). The first line
// names the action (another text picks one of the server's actions by its hash), the rest is the
// answer. No answer may cost more than a bound proportional to its size: the bytes and the number of
// allocations while it is read are counted (the sanitizer's allocation hooks) and held to a bound.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/contacts/VTContactManager.h"
#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "app/messages/MessageThreadList.h"
#include "app/shell/LaunchConfig.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/Value.h"
#include "server/Actions.h"

namespace {

// --- What one answer costs

std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_bytes{0};
std::atomic<std::size_t> g_allocations{0};

void onMalloc(const volatile void*, std::size_t size) {
  if (!g_counting.load(std::memory_order_relaxed)) return;
  g_bytes.fetch_add(size, std::memory_order_relaxed);
  g_allocations.fetch_add(1, std::memory_order_relaxed);
}
void onFree(const volatile void*) {}

const bool g_hooked = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;

// Per byte of answer: a parsed value is a few dozen bytes a character of JSON at most, the paths
// copy records within their budget, the readers' results are smaller than what they read.
constexpr std::size_t kBytesPerByte = 192;
constexpr std::size_t kBytesBase = 256 << 10;
constexpr std::size_t kAllocationsPerByte = 6;
constexpr std::size_t kAllocationsBase = 2000;

// --- The readers

using ValueFields::findMember;
using ValueFields::member;

// The shared readers, on every field of every record of the answer's data, as the screens read them.
void readFields(const Value& value, int depth = 0) {
  if (depth > 64) return;
  if (value.is_object()) {
    for (const auto& [key, field] : value.items()) {
      (void)ValueFields::text(value, key.c_str());
      (void)ValueFields::wholeNumber<long long>(value, key.c_str(), 0);
      (void)ValueFields::wholeNumber<int>(value, key.c_str(), -1);
      (void)ValueFields::numberOnly<long long>(value, key.c_str(), 0);
      (void)ValueFields::isOne(field);
      (void)Utility::boolWithObject(field, false);
      const std::string host = ValueFields::host(value, key.c_str());
      if (!host.empty() && !ValueFields::isHostAddress(host)) __builtin_trap();
      (void)ValueFields::webAddress(value, key.c_str());
      readFields(field, depth + 1);
    }
  } else if (value.is_array()) {
    for (const Value& element : value) readFields(element, depth + 1);
  }
}

void readPaths(const Value& tenants) {
  const Value enterprises = VTContactManager::getAddressData(tenants);
  for (const Value& enterprise : enterprises) {
    const Value& paths = enterprise["org"];
    if (!paths.is_array() || paths.empty()) __builtin_trap();
    for (const Value& path : paths) (void)VTContactManager::getDepartmentName(path, false);
  }
  const Value info = VTContactManager::getDepartmentInfo(tenants);
  for (const Value& tenant : info) {
    const Value* names = findMember(tenant, "orgString");
    if (names && names->size() != tenant["org"].size()) __builtin_trap();
  }
}

const std::map<std::string, std::function<void(const Value& envelope, const std::string& text)>>& readers() {
  static const auto* table = new std::map<std::string, std::function<void(const Value&, const std::string&)>>{
      {"get-root-address", [](const Value& envelope, const std::string&) {
         readPaths(member(envelope["data"], "address"));
       }},
      {"get-contact-detail", [](const Value& envelope, const std::string&) {
         readPaths(member(envelope["data"], "details"));
       }},
      {"get-im-user-info-v2", [](const Value& envelope, const std::string&) {
         // Asked: the first ids the answer names, and one it does not.
         Value asked = Value::array({"im-not-answered"});
         const Value list = member(envelope["data"], "im_user_info");
         for (std::size_t i = 0; list.is_array() && i < list.size() && i < 3; ++i) {
           asked.push_back(ValueFields::text(list[i], "im_user_id"));
         }
         const Value records = Utility::imUserRecordsOf(envelope, asked);
         if (records.size() > asked.size()) __builtin_trap();
       }},
      {"upgrade", [](const Value& envelope, const std::string&) {
         const Value upgrade = member(envelope["data"], "upgrade");
         (void)ValueFields::numberOnly<long long>(upgrade, "version_code", 0);
         (void)ValueFields::webAddress(upgrade, "downloadurl");
       }},
      {"login", [](const Value& envelope, const std::string&) {
         (void)ValueFields::host(member(member(envelope["data"], "user_info"), "cloud"), "host");
       }},
      {"get-user-info", [](const Value& envelope, const std::string&) {
         (void)ValueFields::host(member(member(envelope["data"], "user_info"), "cloud"), "host");
       }},
      {"get-message-list", [](const Value&, const std::string& text) {
         const MessageThreadList::ServerAnswer read = MessageThreadList::readServerAnswer(text);
         (void)MessageThreadList::unreadTotal(MessageThreadList::valueOf(read.rows));
       }},
  };
  return *table;
}

void readLaunchConfig(const Value& envelope) {
  const Value config = member(envelope["data"], "config");
  for (double now : {0.0, 1.8e12}) (void)LaunchConfig::campaignRunning(config, now);
  (void)LaunchConfig::share(config);
}

std::vector<std::string> actionNames() {
  std::vector<std::string> names;
  for (const auto& [name, handler] : cfserver::actionTable()) names.push_back(name);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> names = actionNames();
  if (!g_hooked || names.empty()) __builtin_trap();
  const auto [first, answer] = fuzz::split(fuzz::text(data, size));
  std::string action = first;
  if (!cfserver::actionTable().count(action)) action = names[std::hash<std::string>{}(first) % names.size()];

  g_bytes = 0;
  g_allocations = 0;
  g_counting = true;
  {
    const Value envelope = Utility::parseHttpResponse(answer);
    readFields(envelope["data"]);
    if (const auto reader = readers().find(action); reader != readers().end()) reader->second(envelope, answer);
    if (action.find("config") != std::string::npos) readLaunchConfig(envelope);
  }
  g_counting = false;
  if (g_bytes > kBytesBase + kBytesPerByte * size) __builtin_trap();
  if (g_allocations > kAllocationsBase + kAllocationsPerByte * size) __builtin_trap();
  return 0;
}
