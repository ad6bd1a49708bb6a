// The launch configuration answer as the shell keeps and reads it: the campaign's times and the
// detail page's share fields, whatever numbers and types the server sends.
#include <cmath>

#include "app/core/Utility.h"
#include "app/shell/LaunchConfig.h"
#include "fuzz/FuzzInput.h"
#include "platform/foundation/Value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Value envelope = Utility::parseHttpResponse(fuzz::text(data, size));
  const Value config = envelope["data"].value("config", Value());
  for (double now : {0.0, 1.8e12, -1.0, 1e300}) (void)LaunchConfig::campaignRunning(config, now);
  const LaunchConfig::Share share = LaunchConfig::share(config);
  // Only the sharing types carry a title and description.
  if (share.shareType != 0 && share.shareType != 2 && (!share.title.empty() || !share.description.empty())) {
    __builtin_trap();
  }
  return 0;
}
