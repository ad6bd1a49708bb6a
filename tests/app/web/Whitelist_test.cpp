#include "platform/hybrid/Whitelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> origins;
  std::string url;
  bool allowed;
};

TEST(WhitelistTest, AddressesAreAllowedByTheirOriginPatterns) {
  const std::vector<Case> cases = {
      // "*" allows everything, whatever the scheme.
      {{"*"}, "http://anything.test/x", true},
      {{"*"}, "chengfan://open?x=1", true},
      // No origins allow nothing.
      {{}, "http://127.0.0.1/", false},
      // A host wildcard covers the domain itself and every level below it, never a look-alike.
      {{"*.example.com"}, "https://example.com/", true},
      {{"*.example.com"}, "http://a.example.com/page?q=1#f", true},
      {{"*.example.com"}, "https://a.b.EXAMPLE.com:8443/x", true},
      {{"*.example.com"}, "http://example.com.evil.test/", false},
      {{"*.example.com"}, "http://evilexample.com/", false},
      {{"*.example.com"}, "http://a.example.com@evil.test/", false},
      {{"*.example.com"}, "http://evil.test/a.example.com", false},
      {{"*.example.com"}, "http://evil.test/?h=a.example.com", false},
      {{"*.example.com"}, "http://evil.test#.example.com", false},
      {{"*.example.com"}, "http://a-example.com/", false},
      // The engine reads a backslash as a slash, so these two go to evil.test.
      {{"*.example.com"}, "http://evil.test\\.example.com/", false},
      {{"*.example.com"}, "http://evil.test\\@a.example.com/", false},
      // A host that decodes to something no host can be.
      {{"*.example.com"}, "http://evil.test%2f.example.com/", false},
      {{"*.example.com"}, "http://evil.test%2F@a.example.com/", true},
      // A bare host means http and https only.
      {{"*.example.com"}, "ftp://a.example.com/", false},
      {{"example.com"}, "http://example.com/", true},
      {{"example.com"}, "http://www.example.com/", false},
      {{"example.com"}, "http://example.com.evil.test/", false},
      // A named scheme is that scheme only; "*" is any scheme.
      {{"https://example.com"}, "https://example.com/a", true},
      {{"https://example.com"}, "http://example.com/a", false},
      {{"*://*.example.com"}, "chengfan://m.example.com/x", true},
      {{"*://*.example.com"}, "chengfan://m.example.org/x", false},
      // A port, when given, must match; "*" is any port.
      {{"http://127.0.0.1:8080"}, "http://127.0.0.1:8080/a", true},
      {{"http://127.0.0.1:8080"}, "http://127.0.0.1:8081/a", false},
      {{"http://127.0.0.1:*"}, "http://127.0.0.1:9/a", true},
      // A path is exact unless it ends with "*".
      {{"https://example.com/app/*"}, "https://example.com/app/a/b.html", true},
      {{"https://example.com/app/*"}, "https://example.com/other/a.html", false},
      {{"https://example.com/app.html"}, "https://example.com/app.html?x=1", true},
      {{"https://example.com/app.html"}, "https://example.com/app.htmlx", false},
      // Pattern text is not a regular expression.
      {{"a+b.example.com"}, "http://aab.example.com/", false},
      {{"a+b.example.com"}, "http://a+b.example.com/", true},
      // One matching origin of several is enough.
      {{"https://one.test", "*.two.test"}, "http://x.two.test/", true},
      // Text that is no address is refused.
      {{"*.example.com"}, "not an address", false},
  };
  for (const auto& c : cases) {
    const Whitelist whitelist(c.origins);
    EXPECT_EQ(whitelist.URLIsAllowed(c.url), c.allowed)
        << c.url << " against " << (c.origins.empty() ? std::string("nothing") : c.origins.front());
  }
}

TEST(WhitelistTest, StarsAndLongAddressesAreMatchedInOnePass) {
  // Several stars against an address made to almost match: a regular expression backtracked for
  // minutes on 75 bytes; a host or path of 100,000 characters exhausted its stack.
  const Whitelist stars({"http://*a*a*a*a*a*a*a*a*a*b/*a*a*a*a*a*a*a*a*a*a*b"});
  const std::string as(60, 'a');
  EXPECT_FALSE(stars.URLIsAllowed("http://" + as + "/" + as));
  EXPECT_TRUE(stars.URLIsAllowed("http://" + as + "b/" + as + "b"));
  const std::string longLabel(100000, 'a');
  const Whitelist hosts({"*.example.com", "https://*.test/app/*", "http://a*b*c.test"});
  EXPECT_TRUE(hosts.URLIsAllowed("http://" + longLabel + ".example.com/"));
  EXPECT_FALSE(hosts.URLIsAllowed("http://" + longLabel + ".example.org/"));
  EXPECT_TRUE(hosts.URLIsAllowed("https://x.test/app/" + longLabel));
  EXPECT_FALSE(hosts.URLIsAllowed("https://x.test/" + longLabel));
  EXPECT_TRUE(hosts.URLIsAllowed("http://a" + longLabel + "b" + longLabel + "c.test/"));
  EXPECT_FALSE(hosts.URLIsAllowed("http://a" + longLabel + "c" + longLabel + "b.test/"));
  // Star matching in order, each literal at its first place, with the ends fixed.
  const std::vector<Case> globs = {
      {{"http://*.test/a*b*c"}, "http://x.test/abc", true},
      {{"http://*.test/a*b*c"}, "http://x.test/aXbYc", true},
      {{"http://*.test/a*b*c"}, "http://x.test/acb", false},
      {{"http://*.test/a*b*c"}, "http://x.test/abcX", false},
      {{"http://*.test/a*b*c"}, "http://x.test/ac", false},
      {{"http://*.test/*ab*ab"}, "http://x.test/ab", false},
      {{"http://*.test/*ab*ab"}, "http://x.test/abab", true},
      {{"http://*.test/*aab"}, "http://x.test/aaab", true},
      {{"http://*.test/*"}, "http://x.test", true},
      {{"http://A*.Test/P*"}, "http://abc.test/pq", true},
  };
  for (const auto& c : globs)
    EXPECT_EQ(Whitelist(c.origins).URLIsAllowed(c.url), c.allowed) << c.url << " " << c.origins[0];
}

TEST(WhitelistTest, WebSchemesAreAlwaysCoveredOthersOnlyWhenAnOriginNamesThem) {
  const Whitelist whitelist({"chengfan://open/*", "*://*.example.com"});
  for (const char* scheme : {"http", "HTTPS", "ftp", "ftps", "chengfan", "ChengFan"}) {
    EXPECT_TRUE(whitelist.schemeIsAllowed(scheme)) << scheme;
  }
  for (const char* scheme : {"mailto", "tel", "weixin", "*"}) EXPECT_FALSE(whitelist.schemeIsAllowed(scheme)) << scheme;
  EXPECT_TRUE(whitelist.URLIsAllowed("chengfan://open/page"));
  EXPECT_FALSE(whitelist.URLIsAllowed("chengfan://close/page"));
  EXPECT_NE(whitelist.errorStringForURL("http://evil.test/").find("http://evil.test/"), std::string::npos);
}

}  // namespace
