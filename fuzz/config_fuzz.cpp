// A container's config.xml and the allowed-address list made from its origins. The first line of
// the input is an address to check against the list the rest configures.
#include "fuzz/FuzzInput.h"
#include "platform/hybrid/ConfigParser.h"
#include "platform/hybrid/Whitelist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [address, xml] = fuzz::split(fuzz::text(data, size));
  ConfigParser parser;
  if (parser.parseString(xml)) {
    const Whitelist list(parser.whitelistHosts());
    (void)list.URLIsAllowed(address);
  }
  return 0;
}
