// Links that open the shell, read as its routing reads them: the scheme's link and the universal
// link give a light app's address only when it is an http(s) address with a host, and universal
// links only from the product's own hosts.
#include "app/shell/ShellLinks.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/URLParts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url = fuzz::text(data, size);
  const auto parts = URLParts::parse(url);
  if (parts) (void)ShellLinks::isLinkDomain(parts->host);
  const std::string address = ShellLinks::linkedAddress(url);
  if (!ShellLinks::isWebAddress(address)) return 0;
  const auto opened = URLParts::parse(address);
  if (!opened || opened->host.empty() || (opened->scheme != "http" && opened->scheme != "https")) __builtin_trap();
  return 0;
}
