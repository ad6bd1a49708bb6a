// Allowed-address patterns (one a line, the last line the address) with stars and long addresses.
#include <sstream>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/hybrid/Whitelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  std::istringstream in(fuzz::text(data, size));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.empty()) return 0;
  const std::string address = lines.back();
  lines.pop_back();
  const Whitelist list(lines);
  (void)list.URLIsAllowed(address);
  (void)list.schemeIsAllowed(address);
  return 0;
}
