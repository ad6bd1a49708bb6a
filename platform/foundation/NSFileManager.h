#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/ValueFwd.h"

// File-system operations as the platform offers them: answers and failures, never exceptions.
class NSFileManager final {
 public:
  static NSFileManager& defaultManager();

  struct Attributes {
    std::uint64_t size = 0;
    Clock::time_point modificationDate;
    bool isDirectory = false;
  };

  bool fileExistsAtPath(const std::string& path) const;
  bool fileExistsAtPath(const std::string& path, bool* isDirectory) const;
  // True when the folder exists afterwards; without intermediates the parent must exist.
  bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories) const;
  // Removes a file or a whole folder; false when there was nothing to remove or it failed.
  bool removeItemAtPath(const std::string& path) const;
  // Both fail when something already stands at the destination.
  bool moveItemAtPath(const std::string& source, const std::string& destination) const;
  bool copyItemAtPath(const std::string& source, const std::string& destination) const;
  // The names in a folder, sorted; nullopt when it is not a readable folder.
  std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path) const;
  std::optional<Attributes> attributesOfItemAtPath(const std::string& path) const;

  std::optional<Data> contentsAtPath(const std::string& path) const;
  // Writes a temporary file beside `path`, flushes it to disk and renames it over `path`, so a
  // reader sees the old contents or the new ones, never a part. The folder must exist.
  bool createFileAtPath(const std::string& path, const Data& contents,
                        unsigned posixPermissions = 0644) const;
  bool createFileAtPath(const std::string& path, const std::string& contents,
                        unsigned posixPermissions = 0644) const;
};
