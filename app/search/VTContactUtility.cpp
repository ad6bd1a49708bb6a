/*
 * Keeps the search texts in one property list on disk and holds no copy in memory: a save reads
 * the whole list, changes it and writes it back. The other methods all start from
 * pathOfSearchHistory(), which creates what is missing, and then check the file again before they
 * use it.
 */
#include "app/search/VTContactUtility.h"

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPropertyListSerialization.h"

namespace {

// An existing file that is not a folder.
bool isFile(const std::string& path) {
  bool isDirectory = false;
  return NSFileManager::defaultManager().fileExistsAtPath(path, &isDirectory) && !isDirectory;
}

}  // namespace

std::optional<std::string> VTContactUtility::pathOfSearchHistory() {
  NSFileManager& files = NSFileManager::defaultManager();
  const std::string folder = Utility::documentsDirectory() + "/SearchHistory";
  bool isDirectory = false;
  // A plain file of that name does not count as the folder, so creation is tried then too.
  if (!(files.fileExistsAtPath(folder, &isDirectory) && isDirectory) && !files.createDirectoryAtPath(folder, true)) {
    ConsoleLog::write("创建搜索历史目录失败:" + folder);
    return std::nullopt;
  }
  const std::string path = folder + "/History.plist";
  // The result of this write is not passed on; callers find out through isFile().
  if (!files.fileExistsAtPath(path)) NSPropertyListSerialization::writePropertyList(Value::array(), path);
  return path;
}

bool VTContactUtility::saveSearchHistoryString(const Value& text) {
  const std::string entry = Utility::noneNullString(text);
  if (entry.empty()) return false;
  const std::optional<std::string> path = pathOfSearchHistory();
  if (!path || !isFile(*path)) return false;
  std::optional<Value> list = NSPropertyListSerialization::propertyListWithContentsOfFile(*path);
  if (!list || !list->is_array()) return false;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // The type is tested first because get_ref throws on a value that is not a string. One erase
    // is enough as the list holds no duplicates: saving b into [a, b, c] gives [a, c], then [b, a,
    // c].
    if ((*list)[i].is_string() && (*list)[i].get_ref<const std::string&>() == entry) {
      list->erase(i);
      break;
    }
  }
  list->insert(list->begin(), entry);
  return NSPropertyListSerialization::writePropertyList(*list, *path);
}

std::optional<Value> VTContactUtility::getSearchHistoryStringList() {
  const std::optional<std::string> path = pathOfSearchHistory();
  if (!path || !isFile(*path)) return std::nullopt;
  std::optional<Value> list = NSPropertyListSerialization::propertyListWithContentsOfFile(*path);
  if (!list || !list->is_array()) return std::nullopt;
  return list;
}

bool VTContactUtility::clearSearchHistory() {
  // A missing file is created here first, so clearing an absent history still succeeds.
  const std::optional<std::string> path = pathOfSearchHistory();
  if (!path || !isFile(*path)) return false;
  return NSFileManager::defaultManager().removeItemAtPath(*path);
}
