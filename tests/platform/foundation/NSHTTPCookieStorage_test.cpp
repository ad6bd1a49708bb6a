/*
 * Checks how cookies are read from response headers, stored, matched to URLs and saved across
 * restarts. Some tests send real requests to a loopback server, so cookies travel through the
 * session; others call the parser or the store directly. The shared store outlives each test, so
 * the fixture resets its policy and empties it. Expiry is measured on the sandbox's clock, and the
 * saved file lies under the sandbox's library folder, which lets tests move time and open second
 * stores on the same file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/Sandbox.h"
#include "tests/platform/foundation/LoopbackServers.h"
#include "tests/support/foundation/AppSandbox.h"

namespace {

// Keeps the order of the cookies, so comparisons also check the order in which they are sent.
std::vector<std::string> names(const std::vector<NSHTTPCookie>& cookies) {
  std::vector<std::string> result;
  for (const auto& cookie : cookies) result.push_back(cookie.name);
  return result;
}

class NSHTTPCookieStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage().setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy::Always);
    // With no capacity in memory or on disk, the cache can't answer a repeated URL; the second
    // request for /home or /set has to reach the server.
    NSURLCache::setSharedURLCache(std::make_shared<NSURLCache>(0, 0, "cookiecache"));
  }
  // This runs before sandbox_ is destroyed, so the shared store is emptied while its home folder
  // still exists. The policy is put back too, because one test switches it to Never.
  void TearDown() override {
    storage().setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy::Always);
    storage().removeAllCookies();
  }
  static NSHTTPCookieStorage& storage() { return NSHTTPCookieStorage::sharedHTTPCookieStorage(); }
  // Expiry times must be based on this clock, not on system time, because the store's expiry
  // follows it when a test advances it.
  double now() const { return Clock::secondsSince1970(sandbox_.now()); }

  AppSandbox sandbox_;
};

TEST_F(NSHTTPCookieStorageTest, CookiesOfOneAnswerGoWithTheNextRequestUntilAllAreRemoved) {
  LoopbackServer server;
  std::vector<std::string> cookieHeaders;
  server->Get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc; Path=/; HttpOnly");
    res.set_header("Set-Cookie", "theme=dark; Max-Age=3600");
    res.set_header("Set-Cookie", "scoped=1; Path=/account");
  });
  // The server tries handlers in the order they were added, so /login is taken by the one above
  // and only the three later requests are recorded here.
  server->Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response&) {
    cookieHeaders.push_back(req.has_header("Cookie") ? req.get_header_value("Cookie") : "<none>");
  });
  server.start();
  auto cleared = std::make_shared<int>(0);  // the observer outlives the test
  // The lambda shares ownership of the counter because TearDown clears the store again after the
  // test body's locals are gone; a reference to a local would dangle.
  storage().addClearObserver([cleared] { ++*cleared; });

  ASSERT_FALSE(load(requestFor(server.url("/login"))).error);
  load(requestFor(server.url("/home")));
  load(requestFor(server.url("/account/settings")));
  storage().removeAllCookies();
  load(requestFor(server.url("/home")));

  // /home does not lie under /account, so scoped is left out. For /account/settings it matches and
  // comes first, since longer paths precede shorter ones. After the clearing, the same URL is sent
  // with no Cookie header.
  EXPECT_EQ(cookieHeaders, (std::vector<std::string>{"session=abc; theme=dark",
                                                     "scoped=1; session=abc; theme=dark", "<none>"}));
  EXPECT_EQ(*cleared, 1);
  EXPECT_TRUE(storage().cookies().empty());
}

// One load follows the redirect inside the session, so the cookie must be stored between the two
// hops and not just when the load ends. ticket names no path and gets / from /sso, which covers
// /landing.
TEST_F(NSHTTPCookieStorageTest, ACookieSetByARedirectGoesWithTheRedirectedRequest) {
  LoopbackServer server;
  std::string cookieHeader;
  server->Get("/sso", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "ticket=t1");
    res.set_redirect("/landing");
  });
  server->Get("/landing", [&](const httplib::Request& req, httplib::Response&) {
    cookieHeader = req.get_header_value("Cookie");
  });
  server.start();
  load(requestFor(server.url("/sso")));
  EXPECT_EQ(cookieHeader, "ticket=t1");
}

TEST_F(NSHTTPCookieStorageTest, TheNeverPolicyStoresNothing) {
  LoopbackServer server;
  server->Get("/set",
              [](const httplib::Request&, httplib::Response& res) { res.set_header("Set-Cookie", "a=1"); });
  server.start();
  storage().setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy::Never);
  load(requestFor(server.url("/set")));
  // Never applies to cookies set directly as well as to those from responses. After the switch
  // back to Always only a appears, so the refused b was dropped, not held for later.
  storage().setCookie({"b", "2", "127.0.0.1"});
  EXPECT_TRUE(storage().cookies().empty());

  storage().setCookieAcceptPolicy(NSHTTPCookieAcceptPolicy::Always);
  load(requestFor(server.url("/set")));
  EXPECT_EQ(names(storage().cookies()), std::vector<std::string>{"a"});
}

TEST_F(NSHTTPCookieStorageTest, SetCookieFieldsAreReadAsBrowsersDo) {
  struct Case {
    const char* what;
    std::string url;
    std::string field;
    bool stored;
    std::string domain = "";
    std::string path = "";
    double expires = 0;  // relative to now; 0: a session cookie; -1: expired
  };
  // A missing or relative path falls back to the request's folder: /docs/page gives /docs and /a/b
  // gives /a. A leading dot in the stored domain marks a cookie that subdomains share; without it
  // the cookie belongs to one host. badexample.com ends in example.com but not at a dot, so that
  // domain is refused.
  const std::vector<Case> cases = {
      {"host only, default path", "http://a.example.com/docs/page", "k=v", true, "a.example.com", "/docs"},
      {"domain widens to subdomains", "http://a.example.com/", "k=v; Domain=.example.com", true,
       ".example.com", "/"},
      {"another domain is refused", "http://a.example.com/", "k=v; Domain=other.com", false},
      {"a suffix of the name is not a domain", "http://badexample.com/", "k=v; Domain=example.com", false},
      {"a bare top-level domain is refused", "http://a.example.com/", "k=v; Domain=com", false},
      {"an address stays host only", "http://127.0.0.1/", "k=v; Domain=127.0.0.1", true, "127.0.0.1", "/"},
      {"max-age wins over expires", "http://h.com/", "k=v; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60",
       true, "h.com", "/", 60},
      {"expires in 1970 is expired, not a session", "http://h.com/",
       "k=v; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, "h.com", "/", -1},
      {"max-age 0 is expired", "http://h.com/", "k=v; Max-Age=0", true, "h.com", "/", -1},
      {"a secure cookie from plain http is refused", "http://h.com/", "k=v; Secure", false},
      {"a path must be absolute", "http://h.com/a/b", "k=v; Path=relative", true, "h.com", "/a"},
      {"no name", "http://h.com/", "=v", false},
      {"no pair", "http://h.com/", "garbage", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto cookies = NSHTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", c.field}}, c.url);
    ASSERT_EQ(cookies.size(), c.stored ? 1u : 0u);
    // A refused field leaves the list empty, so there is no cookies[0] to look at.
    if (!c.stored) continue;
    EXPECT_EQ(cookies[0].domain, c.domain);
    EXPECT_EQ(cookies[0].path, c.path);
    if (c.expires == 0) {
      EXPECT_TRUE(cookies[0].isSessionOnly());
    }
    if (c.expires > 0) {
      // Exact equality works because the sandbox clock does not move between parsing and this
      // check.
      EXPECT_DOUBLE_EQ(cookies[0].expiresSince1970, now() + c.expires);
    }
    // The expiry of an expired cookie is bounded but not fixed. An Expires of 1 January 1970 is
    // zero seconds, which must not be mistaken for having no expiry.
    if (c.expires < 0) {
      EXPECT_FALSE(cookies[0].isSessionOnly());
      EXPECT_LE(cookies[0].expiresSince1970, now());
    }
  }
}

TEST_F(NSHTTPCookieStorageTest, CookiesForAURLMatchDomainPathSecurityAndExpiry) {
  // The values are name, value, domain and path, optionally followed by the secure flag and the
  // expiry in seconds since 1970.
  storage().setCookie({"host", "1", "www.example.com", "/"});
  storage().setCookie({"wide", "2", ".example.com", "/"});
  storage().setCookie({"deep", "3", ".example.com", "/app/inner"});
  storage().setCookie({"secure", "4", ".example.com", "/", true});
  storage().setCookie({"soon", "5", ".example.com", "/", false, now() + 10});
  // A line break in the value would split the Cookie header into two lines. This cookie matches
  // the example.com cases by domain and path, yet no expected list contains it.
  storage().setCookie({"bad", "x\r\nInjected: 1", ".example.com", "/"});

  struct Case {
    std::string url;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"http://www.example.com/", {"host", "wide", "soon"}},
      {"https://www.example.com/", {"host", "wide", "secure", "soon"}},
      {"http://api.example.com/app/inner/page", {"deep", "wide", "soon"}},
      {"http://api.example.com/app/innerish", {"wide", "soon"}},
      {"http://example.com/", {"wide", "soon"}},
      {"http://notexample.com/", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(storage().cookiesForURL(c.url)), c.expected) << c.url;

  // soon expires 10 s after it was set; 11 s puts the clock past that, so it drops out without
  // being deleted.
  sandbox_.clock().advance(Clock::seconds(11));
  EXPECT_EQ(names(storage().cookiesForURL("http://example.com/")), std::vector<std::string>{"wide"});

  storage().deleteCookie({"wide", "", ".EXAMPLE.com", "/"});
  EXPECT_TRUE(storage().cookiesForURL("http://example.com/").empty());
  EXPECT_EQ(NSHTTPCookie::requestHeaderFieldsWithCookies(storage().cookiesForURL("https://www.example.com/")),
            (std::vector<std::pair<std::string, std::string>>{{"Cookie", "host=1; secure=4"}}));
}

TEST_F(NSHTTPCookieStorageTest, LastingCookiesSurviveARestartAndSessionCookiesDoNot) {
  storage().setCookie({"lasting", "1", "h.com", "/", false, now() + 3600});
  storage().setCookie({"session", "2", "h.com", "/"});
  const std::string file = Sandbox::library() + "/Cookies/cookies.json";
  // The file must already exist here, so a lasting cookie is written when it is set and not at
  // shutdown.
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A fresh store object reads the same file, as a new process would. The session cookie lives
  // only in the first store's memory.
  NSHTTPCookieStorage restarted;
  EXPECT_EQ(names(restarted.cookies()), std::vector<std::string>{"lasting"});

  // The deletion has to reach the file as well, or the next new store would bring the cookie back.
  storage().deleteCookie({"lasting", "", "h.com", "/"});
  NSHTTPCookieStorage again;
  EXPECT_TRUE(again.cookies().empty());
}

TEST_F(NSHTTPCookieStorageTest, TheStoreFollowsTheSandboxHome) {
  storage().setCookie({"mine", "1", "h.com", "/", false, now() + 3600});
  // The shared store must notice the new home by itself: it shows nothing of the old one and keeps
  // what is set there apart.
  Sandbox::setHome(sandbox_.path("tmp/other-home"));
  EXPECT_TRUE(storage().cookies().empty());
  storage().setCookie({"theirs", "1", "h.com", "/", false, now() + 3600});
  // Going back loads mine again and not theirs, so each home keeps its own cookies. It also lets
  // TearDown clear the store in the original home.
  Sandbox::setHome(sandbox_.home());
  EXPECT_EQ(names(storage().cookies()), std::vector<std::string>{"mine"});
}

TEST_F(NSHTTPCookieStorageTest, ADamagedFileStartsAnEmptyStore) {
  std::filesystem::create_directories(Sandbox::library() + "/Cookies");
  // The stream is a temporary and closes at the end of the statement, so the broken JSON is on
  // disk before the store opens it. The folder is created first because a file stream doesn't
  // create one.
  std::ofstream(Sandbox::library() + "/Cookies/cookies.json") << "[{\"name\": 3";
  NSHTTPCookieStorage restarted;
  EXPECT_TRUE(restarted.cookies().empty());
  // The expiry is needed for the check below: a session cookie would not be saved, and the next
  // store would not find it. Finding it shows that the damaged file was replaced by a readable
  // one.
  restarted.setCookie({"fresh", "1", "h.com", "/", false, now() + 60});
  EXPECT_EQ(names(NSHTTPCookieStorage().cookies()), std::vector<std::string>{"fresh"});
}

}  // namespace
