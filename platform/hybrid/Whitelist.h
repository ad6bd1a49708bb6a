#pragma once

#include <regex>
#include <string>
#include <vector>

// The allowed-address list of a container, from the "access" origins of its configuration:
// "*" allows every address; "scheme://host[:port][/path]" patterns may use "*" for the scheme, a
// leading "*." in the host and a trailing "*" in the path; a bare host means http and https.
class Whitelist final {
 public:
  explicit Whitelist(const std::vector<std::string>& origins = {});

  // Whether the list has a say on this scheme: the web schemes always, others when a pattern names them.
  bool schemeIsAllowed(const std::string& scheme) const;
  bool URLIsAllowed(const std::string& url) const;
  std::string errorStringForURL(const std::string& url) const;
  // The origins the list was made from, to rebuild it in the web process.
  const std::vector<std::string>& origins() const { return origins_; }

 private:
  struct Pattern {
    std::string scheme;  // lower case; "*" for any
    std::regex host;
    std::string port;  // "" for any
    std::regex path;
  };
  std::vector<std::string> origins_;
  bool allowAll_ = false;
  std::vector<Pattern> patterns_;
  std::vector<std::string> schemes_;
};
