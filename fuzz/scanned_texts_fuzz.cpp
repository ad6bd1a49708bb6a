// Scanned texts as the scanner routes them: only a valid http(s) address opens as a page, the
// download page only when it is exactly the tenant's; anything else is shown as text.
#include "app/core/BmrHost.h"
#include "app/scan/ScanRoute.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool hostSet = (setBmr_Host("https://tenant.example.com"), true);
  (void)hostSet;
  const std::string text = fuzz::text(data, size);
  const ScanRoute::Kind route = ScanRoute::classify(text);
  const bool web = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
  if (route != ScanRoute::kText && !web) __builtin_trap();
  if ((route == ScanRoute::kDownloadPage) != (text == "https://tenant.example.com/bmrdownload/jump.html")) {
    __builtin_trap();
  }
  return 0;
}
