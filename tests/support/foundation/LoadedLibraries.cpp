/*
 * Searches the kernel's list of this process's mappings line by line for the given text.
 */
#include "tests/support/foundation/LoadedLibraries.h"

#include <fstream>

bool libraryMapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(file) != std::string::npos) return true;
  }
  return false;
}
