// Addresses from pages and sharing answers, percent-encoding and the cookies of answers. The first
// line is the address, the rest a Set-Cookie field.
#include "fuzz/FuzzInput.h"
#include "platform/foundation/NSHTTPCookie.h"
#include "platform/foundation/NSString_PercentEncoding.h"
#include "platform/foundation/URLParts.h"
#include "platform/services/ServiceURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [address, cookie] = fuzz::split(fuzz::text(data, size));
  (void)URLParts::parse(address);
  (void)ServiceURL::parse(address);
  (void)ServiceURL::escape(address);
  (void)NSString_PercentEncoding::stringByRemovingPercentEncoding(
      NSString_PercentEncoding::stringByAddingPercentEncoding(address));
  (void)NSString_PercentEncoding::stringByRemovingPercentEncoding(address, true);
  const auto cookies =
      NSHTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", cookie}}, "https://" + address);
  (void)NSHTTPCookie::requestHeaderFieldsWithCookies(cookies);
  return 0;
}
