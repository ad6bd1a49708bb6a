// ".strings" tables of a bundle, read from disk.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/foundation/NSBundle.h"

namespace {
// One folder for the run, made once and removed at exit (the text outlives static destruction).
const std::string& folder() {
  static const std::string* made = [] {
    char name[] = "/tmp/cf-strings-fuzz-XXXXXX";
    const char* path = mkdtemp(name);
    if (!path) std::abort();
    auto* kept = new std::string(path);
    std::atexit([] { std::filesystem::remove_all(folder()); });
    return kept;
  }();
  return *made;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(folder() + "/Localizable.strings", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const NSBundle bundle(folder());
  (void)bundle.localizedStringForKey("key", "fallback");
  return 0;
}
