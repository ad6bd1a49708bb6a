/*
 * Keeps a folder per service with a JSON list of records and the byte values taken out of them. An
 * append reads the whole list, adds one record and writes the list back, so one mutex shared by
 * all services covers the complete sequence. Service and file names are checked before they become
 * part of a path that is read, written or removed.
 */
#include "platform/services/ServiceOutbox.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/Value.h"

namespace {

std::mutex& outboxMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string recordsPath(const std::string& service) { return ServiceOutbox::folder(service) + "/records.json"; }

// A missing file, text that does not parse and JSON other than an array all count as an empty
// list. The callers already hold the mutex, which is not recursive, so it must not be locked here.
Value readRecords(const std::string& service) {
  const auto bytes = NSFileManager::defaultManager().contentsAtPath(recordsPath(service));
  if (!bytes) return Value::array();
  auto parsed = Values::parseJSON(Values::stringFromData(*bytes));
  if (!parsed || !parsed->is_array()) return Value::array();
  return *parsed;
}

// Moves every byte value of the record into a file of its own; false when one cannot be written.
bool extractBytes(Value& value, const std::string& folder, const std::string& prefix, int& counter) {
  // The counter is shared by the whole recursion, so names stay distinct at any nesting depth: the
  // first two byte values under prefix "3" become "3-1.bin" and "3-2.bin".
  if (value.is_binary()) {
    const std::string name = prefix + "-" + std::to_string(++counter) + ".bin";
    const Data bytes(value.get_binary().begin(), value.get_binary().end());
    if (!NSFileManager::defaultManager().createFileAtPath(folder + "/" + name, bytes)) return false;
    value = Value{{"file", name}, {"length", bytes.size()}};
    return true;
  }
  if (value.is_object() || value.is_array()) {
    // Children are visited by reference; the replacement happens in place, which is why append
    // passes in a copy of the record.
    for (auto& child : value) {
      if (!extractBytes(child, folder, prefix, counter)) return false;
    }
  }
  return true;
}

// Limits a name to a single path component. An empty service name, for example, would make clear()
// remove the whole Outbox folder.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

std::string ServiceOutbox::folder(const std::string& service) { return Sandbox::library() + "/Outbox/" + service; }

bool ServiceOutbox::append(const std::string& service, const Value& record) {
  if (!plainName(service) || !record.is_object()) return false;
  std::lock_guard lock(outboxMutex());
  const std::string dir = folder(service);
  if (!NSFileManager::defaultManager().createDirectoryAtPath(dir, true)) return false;
  Value records = readRecords(service);
  Value stored = record;
  int counter = 0;
  // The prefix is the record's one-based position: with two records stored, the new one uses "3".
  // Its files are written before the list, so a failure here leaves records.json as it was.
  if (!extractBytes(stored, dir, std::to_string(records.size() + 1), counter)) return false;
  records.push_back(std::move(stored));
  const auto text = Values::jsonText(records, true);
  return text && NSFileManager::defaultManager().createFileAtPath(recordsPath(service), *text);
}

Value ServiceOutbox::records(const std::string& service) {
  if (!plainName(service)) return Value::array();
  std::lock_guard lock(outboxMutex());
  return readRecords(service);
}

std::optional<Data> ServiceOutbox::attachment(const std::string& service, const std::string& fileName) {
  if (!plainName(service) || !plainName(fileName)) return std::nullopt;
  std::lock_guard lock(outboxMutex());
  return NSFileManager::defaultManager().contentsAtPath(folder(service) + "/" + fileName);
}

void ServiceOutbox::clear(const std::string& service) {
  if (!plainName(service)) return;
  std::lock_guard lock(outboxMutex());
  // The list goes together with its files, so numbering starts again at 1.
  NSFileManager::defaultManager().removeItemAtPath(folder(service));
}
