/*
 * Creates folders along with their missing parents, and removes files or the contents of folders.
 * Existence checks and removals go through the manager passed in, while folders are made with
 * direct POSIX calls so that permissions and errno can be handled here. The removing functions
 * report nothing back.
 */
#include "app/core/NSFileManager_Vantrel.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/foundation/NSFileManager.h"

namespace NSFileManager_Vantrel {

bool createDirectoryAtPath(NSFileManager& manager, const std::string& path, NSError* error) {
  if (directoryExistAtPath(manager, path)) return true;
  if (path.empty()) {
    if (error) *error = NSError{"NSCocoaErrorDomain", 4, "no path to create a folder at"};
    return false;
  }
  // The missing folders from the outermost in, so each gets its own permissions.
  std::vector<std::string> missing;
  // Walks up to the nearest path that exists. With only /a present, /a/b/c collects /a/b/c and
  // /a/b, which the next loop makes in reverse order.
  std::string current = path;
  while (!current.empty() && current != "/" && !manager.fileExistsAtPath(current)) {
    missing.push_back(current);
    const auto slash = current.find_last_of('/');
    if (slash == std::string::npos) break;
    current = current.substr(0, slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another thread or process may have made the folder since the
    // check above.
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) {
      if (error) *error = NSError{"NSPOSIXErrorDomain", errno, std::strerror(errno)};
      return false;
    }
    ::chmod(it->c_str(), 0755);  // whatever the umask took away
  }
  // A plain file at the path ends the upward walk at once with nothing to make, so only this check
  // catches it.
  if (!directoryExistAtPath(manager, path)) {
    if (error) *error = NSError{"NSCocoaErrorDomain", 516, "something that is no folder stands at " + path};
    return false;
  }
  return true;
}

bool directoryExistAtPath(NSFileManager& manager, const std::string& path) {
  bool isDirectory = false;
  return manager.fileExistsAtPath(path, &isDirectory) && isDirectory;
}

void removeContentsAtDirectory(NSFileManager& manager, const std::string& path) {
  if (!directoryExistAtPath(manager, path)) return;
  removeAllFileAtPath(manager, path);
}

void removeFileAtPath(NSFileManager& manager, const std::string& path) {
  bool isDirectory = false;
  if (!manager.fileExistsAtPath(path, &isDirectory) || isDirectory) return;
  manager.removeItemAtPath(path);
}

void removeAllFileAtPath(NSFileManager& manager, const std::string& path) {
  const auto names = manager.contentsOfDirectoryAtPath(path);
  if (!names) return;
  // Results are not looked at, so one entry that cannot be removed does not keep the rest. The
  // folder itself stays.
  for (const auto& name : *names) manager.removeItemAtPath(path + "/" + name);
}

}  // namespace NSFileManager_Vantrel
