#pragma once

#include <map>
#include <optional>
#include <string>

// The addresses the sharing kits and their peers exchange: "scheme://host?name=value&...".
struct ServiceURL {
  std::string scheme;  // as written
  std::string host;
  std::map<std::string, std::string> query;  // percent-decoded

  // nullopt without "://" or with a malformed escape.
  static std::optional<ServiceURL> parse(const std::string& url);
  // Percent-encodes everything but letters, digits and "-._~".
  static std::string escape(const std::string& text);
};
