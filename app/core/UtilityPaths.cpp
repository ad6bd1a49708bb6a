/*
 * Gives each user a folder of their own directly below the sandbox's Documents folder. The stored
 * user id becomes the folder name only if it is a single path component; otherwise a shared
 * fallback folder is used.
 */
#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"

namespace {
// Per-user caches are only used while somebody is signed in; without a usable id they land here.
constexpr const char* kSignedOutFolder = "signed-out";
}  // namespace

// A slash or ".." would lead to another folder, and a NUL would end the path early in C calls.
bool Utility::isPlainPathComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string Utility::documentsDirectory() {
  return documentsDirectoryOf(noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId)));
}

std::string Utility::documentsDirectoryOf(const std::string& userId) {
  std::string folder = userId;
  // An id such as "a/b" is logged and replaced; an empty one is replaced silently.
  if (!isPlainPathComponent(folder)) {
    if (!folder.empty()) ConsoleLog::write("documentsDirectory: the user id is not a plain folder name");
    folder = kSignedOutFolder;
  }
  const std::string path = Sandbox::documents() + "/" + folder;
  bool isDirectory = false;
  NSFileManager& files = NSFileManager::defaultManager();
  if (!files.fileExistsAtPath(path, &isDirectory) || !isDirectory) files.createDirectoryAtPath(path, true);
  return path;
}
