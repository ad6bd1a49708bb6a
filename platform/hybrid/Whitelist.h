#pragma once

#include <string>
#include <string_view>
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
  // A pattern with "*" as its only wildcard, matched without regard to ASCII case in time linear in
  // the text: the literal parts between the stars are found left to right, each at its first place.
  class Glob {
   public:
    explicit Glob(const std::string& pattern = "*");
    bool matches(std::string_view text) const;

   private:
    struct Part {
      std::string text;                 // lower case
      std::vector<std::size_t> border;  // the search's failure table
    };
    std::vector<Part> parts_;  // the pattern split at its stars: one part when it has none
  };
  struct Pattern {
    std::string scheme;  // lower case; "*" for any
    Glob host;
    bool subdomains = false;  // "*.domain": the domain and every level below it
    std::string domain;       // lower case, for subdomains
    std::string port;         // "" for any
    Glob path;
  };
  std::vector<std::string> origins_;
  bool allowAll_ = false;
  std::vector<Pattern> patterns_;
  std::vector<std::string> schemes_;
};
