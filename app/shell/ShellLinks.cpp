/*
 * Stateless checks of web addresses and hosts, and the unpacking of an address carried in
 * another's `url` parameter.
 */
#include "app/shell/ShellLinks.h"

#include "app/core/AppDeployment.h"
#include "app/core/NSString_URLEncoding.h"
#include "app/core/Utility.h"
#include "platform/foundation/URLParts.h"
#include "platform/foundation/Value.h"

namespace ShellLinks {

bool isWebAddress(const std::string& address) {
  const auto parts = URLParts::parse(address);
  return parts && (parts->scheme == "https" || parts->scheme == "http") && !parts->host.empty();
}

std::string linkedAddress(const std::string& url) {
  // A missing parameter or a failed decoding ends as an empty string; `a%2Fb` comes out as `a/b`.
  const std::string raw = Utility::noneNullString(Utility::getUrlParams(url).value("url", Value()));
  return NSString_URLEncoding::URLDecodedString(raw).value_or(std::string());
}

bool isLinkDomain(const std::string& host) {
  using Environment = AppDeployment::Environment;
  // Hosts must match whole, against all three environments whichever one is in use: being a
  // subdomain of a listed host is not enough.
  for (Environment environment : {Environment::Production, Environment::PreRelease, Environment::Test}) {
    if (host == AppDeployment::publicHost(environment)) return true;
  }
  return host == AppDeployment::cloudDomain();
}

}  // namespace ShellLinks
