#pragma once

#include <optional>
#include <string>

// The pieces of an absolute http or https address that cookies and the loader match on.
struct URLParts {
  std::string scheme;  // lower-case
  std::string host;    // lower-case
  std::string port;    // as written, "" for the scheme's own
  std::string path;    // "/" when the address has none

  bool isSecure() const { return scheme == "https"; }

  // nullopt for text that is not an absolute URL with a host (spaces included).
  static std::optional<URLParts> parse(const std::string& url);
  // Whether the text begins "http://" or "https://", as written (no parsing).
  static bool hasWebPrefix(const std::string& text) {
    return text.starts_with("http://") || text.starts_with("https://");
  }
};
