#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// A folder of this run under the system's temporary folder ("<name>-<pid>"), made on the call and
// removed when the process exits, so benchmarks leave nothing behind.
inline std::string runFolder(const std::string& name) {
  static std::mutex mutex;
  static std::vector<std::filesystem::path> made;
  const auto path = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(path);
  std::lock_guard lock(mutex);
  if (made.empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const auto& folder : made) std::filesystem::remove_all(folder, ignored);
    });
  }
  made.push_back(path);
  return path.string();
}
