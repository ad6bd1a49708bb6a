#pragma once

#include <string>

#include "platform/foundation/NSError.h"

class NSFileManager;

// Folder helpers of the category NSFileManager(Vantrel). None of them throws.
namespace NSFileManager_Vantrel {

// An existing folder gives true untouched; otherwise the folder is made with its missing parents,
// each new one with permissions 0755. The failure is described in `error` when given.
bool createDirectoryAtPath(NSFileManager& manager, const std::string& path, NSError* error = nullptr);
bool directoryExistAtPath(NSFileManager& manager, const std::string& path);
// Removes every entry directly inside the folder; a path that is no folder is left alone.
void removeContentsAtDirectory(NSFileManager& manager, const std::string& path);
// Removes the item unless it is a folder; a missing path is no failure.
void removeFileAtPath(NSFileManager& manager, const std::string& path);
// Removes every entry of the folder; errors are ignored.
void removeAllFileAtPath(NSFileManager& manager, const std::string& path);

}  // namespace NSFileManager_Vantrel
