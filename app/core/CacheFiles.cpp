/*
 * Reads a cache file and deletes it when it cannot be decoded or fails the caller's shape test, so
 * that a later read finds no file. The two list predicates are such tests.
 */
#include "app/core/CacheFiles.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSFileManager.h"

namespace CacheFiles {

std::optional<Value> read(const std::string& path, const std::function<bool(const Value&)>& fits) {
  NSFileManager& files = NSFileManager::defaultManager();
  if (!files.fileExistsAtPath(path)) return std::nullopt;
  std::optional<Value> value = FastCoder::unarchiveObjectWithFile(path);
  if (value && fits(*value)) return value;
  // Without a slash rfind gives npos, npos + 1 wraps to 0 and the whole path is logged.
  ConsoleLog::write("cache: an unreadable file is dropped: " + path.substr(path.rfind('/') + 1));
  files.removeItemAtPath(path);
  return std::nullopt;
}

bool isRecordList(const Value& value) {
  if (!value.is_array()) return false;
  for (const Value& element : value) {
    if (!element.is_object()) return false;
  }
  return true;
}

bool isPathList(const Value& value) {
  if (!value.is_array()) return false;
  for (const Value& path : value) {
    if (!isRecordList(path)) return false;
  }
  return true;
}

}  // namespace CacheFiles
