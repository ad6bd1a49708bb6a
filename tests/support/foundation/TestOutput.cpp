/*
 * Turns names into paths under the output folder set by the build, making folders on the way
 * without throwing when that fails.
 */
#include "tests/support/foundation/TestOutput.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#ifndef CHENGFAN_TEST_OUTPUT_DIR
#error "the build names the test-output folder"
#endif

std::string testOutputDirectory() {
  static std::once_flag once;
  const std::string dir = CHENGFAN_TEST_OUTPUT_DIR;
  std::call_once(once, [&] {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::fprintf(stderr, "test output: %s\n", dir.c_str());
  });
  return dir;
}

std::string testOutputPath(const std::string& name) {
  // Keep `name` relative: joined this way, an absolute path replaces the folder.
  const std::filesystem::path path = std::filesystem::path(testOutputDirectory()) / name;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  return path.string();
}
