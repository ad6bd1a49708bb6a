#pragma once

#include <string>

// How the shell reads the links that open it (its scheme, universal links): no screens involved, so
// the routing's checks can be tried on any text.
namespace ShellLinks {

// A light app's address from a link: a web address, nothing that runs or reads the device.
bool isWebAddress(const std::string& address);
// The link's "url" parameter, percent-decoded; "" when missing or malformed.
std::string linkedAddress(const std::string& url);
// Universal links come only from the product's own cloud hosts.
bool isLinkDomain(const std::string& host);

}  // namespace ShellLinks
