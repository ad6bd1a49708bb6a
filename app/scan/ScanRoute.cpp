/*
 * Sorts a scanned text by its prefix, its validity as an address and an exact comparison.
 */
#include "app/scan/ScanRoute.h"

#include "app/core/BmrHost.h"
#include "app/core/NSURL_extentsion.h"
#include "platform/foundation/Value.h"

namespace ScanRoute {

Kind classify(const std::string& text) {
  const bool web = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
  if (!web || !NSURL_extentsion::cfn_URLWithString(Value(text))) return kText;
  // The whole text must match: the same address with "?a=1" added is kWebPage.
  return text == Bmr_Host() + "/bmrdownload/jump.html" ? kDownloadPage : kWebPage;
}

}  // namespace ScanRoute
