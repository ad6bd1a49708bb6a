#include "platform/webkit/UIWebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSHTTPCookieStorage.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/WebURLSchemeHandler.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/ManualTime.h"
#include "tests/support/web/RecordingWebViewDelegate.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

class UIWebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webView = UIWebView::create();
    delegate = std::make_shared<RecordingWebViewDelegate>();
    webView->setDelegate(delegate);
  }

  void load(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {}) {
    NSURLRequest request;
    request.url = server.url(path);
    request.headers = std::move(headers);
    const int before = delegate->finished + delegate->failed;
    webView->loadRequest(request);
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->finished + delegate->failed > before; }));
  }

  // The app's stores (the cookie store emptied below) write into a home of the test's own.
  AppSandbox sandbox;
  WebTestServer server;
  std::shared_ptr<UIWebView> webView;
  std::shared_ptr<RecordingWebViewDelegate> delegate;
};

TEST_F(UIWebViewTest, RequestHeadersGoWithThatLoadOnly) {
  server.setPage("/a.html", "<html><head><title>Page A</title></head><body><a id=l href=\"/b.html\">b</a></body></html>");
  server.setPage("/b.html", "<html><head><title>Page B</title></head><body>b</body></html>");
  load("/a.html", {{"x-first", "yes"}});
  ASSERT_EQ(server.requestsFor("/a.html").size(), 1u);
  EXPECT_EQ(server.requestsFor("/a.html")[0].header("x-first"), "yes");
  EXPECT_EQ(webView->title(), "Page A");
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "finish"}));

  webView->stringByEvaluatingJavaScriptFromString("document.getElementById('l').click()");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->finished == 2; }));
  ASSERT_EQ(server.requestsFor("/b.html").size(), 1u);
  EXPECT_FALSE(server.requestsFor("/b.html")[0].hasHeader("x-first"));
  EXPECT_EQ(delegate->decisions.back().type, UIWebViewNavigationType::LinkClicked);
  EXPECT_EQ(webView->title(), "Page B");
  EXPECT_NE(webView->request().url.find("/b.html"), std::string::npos);

  webView->reload();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->finished == 3; }));
  ASSERT_EQ(server.requestsFor("/b.html").size(), 2u);
  EXPECT_FALSE(server.requestsFor("/b.html")[1].hasHeader("x-first"));
  EXPECT_EQ(delegate->decisions.back().type, UIWebViewNavigationType::Reload);
}

TEST_F(UIWebViewTest, ReloadingThePageLoadedWithHeadersSendsNone) {
  server.setPage("/a.html", "<title>Page A</title>");
  load("/a.html", {{"x-first", "yes"}});
  webView->reload();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->finished == 2; }));
  ASSERT_EQ(server.requestsFor("/a.html").size(), 2u);
  EXPECT_FALSE(server.requestsFor("/a.html")[1].hasHeader("x-first"));
  EXPECT_EQ(delegate->decisions.back().type, UIWebViewNavigationType::Reload);
  EXPECT_FALSE(webView->canGoBack());  // still one page of history
}

TEST_F(UIWebViewTest, BackAndPanBackFollowHistoryAndTheSwitch) {
  server.setPage("/1.html", "<title>one</title>");
  server.setPage("/2.html", "<title>two</title>");
  load("/1.html");
  EXPECT_FALSE(webView->canGoBack());
  load("/2.html");
  ASSERT_TRUE(webView->canGoBack());

  webView->setPanBackEnabled(false);
  EXPECT_FALSE(webView->panBack());
  webView->setPanBackEnabled(true);
  ASSERT_TRUE(webView->panBack());
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return webView->title() == "one"; }));
  EXPECT_EQ(delegate->decisions.back().type, UIWebViewNavigationType::BackForward);
  EXPECT_FALSE(webView->canGoBack());
}

TEST_F(UIWebViewTest, DecisionSeesSubFramesAndFragmentsAndCanRefuseThem) {
  delegate->decide = [](const std::string& url, UIWebViewNavigationType) {
    return url.rfind("gap:", 0) != 0 && url.find("#%01") == std::string::npos;
  };
  server.setPage("/f.html", "<body>f</body>");
  load("/f.html");
  webView->stringByEvaluatingJavaScriptFromString(
      "var f=document.createElement('iframe');f.style.display='none';document.body.appendChild(f);f.src='gap://ready';"
      "location.hash='%01abc';");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->decided("gap://ready") && delegate->decided("#%01abc"); }));
  for (const auto& d : delegate->decisions) {
    if (d.url.find("gap:") == 0 || d.url.find("#%01") != std::string::npos) {
      EXPECT_FALSE(d.allowed) << d.url;
    }
  }
  EXPECT_EQ(WebPageProbe::read(*webView, "location.hash"), "");
  EXPECT_EQ(delegate->failed, 0);

  // A fragment the decision lets through changes the address without a new page load.
  webView->stringByEvaluatingJavaScriptFromString("location.hash='#plain'");
  ASSERT_TRUE(WebPageProbe::waitForValue(*webView, "location.hash", "#plain"));
  EXPECT_EQ(delegate->started, 1);
}

// The main document's fragment set to a signal of its frame signal is not changed and asks the view no
// decision (which would hold the page until answered): the fragments go in order once the page's
// script has finished, a poke (the prefix alone) with the commands queued by then, so what the script
// queued after it goes too; a poke right after a poke is the same poke. Other fragments, and signals of
// a page without a frame signal, are decided as before.
TEST_F(UIWebViewTest, SignalFragmentIsNeitherMadeNorDecided) {
  using Signals = std::vector<RecordingWebViewDelegate::FragmentSignal>;
  server.setPage("/frag.html", "<body>frag</body>");
  load("/frag.html");
  webView->stringByEvaluatingJavaScriptFromString(
      "window.queued=[];window.take=function(){var t=queued.join(',');queued=[];return t;};"
      "window.changes=0;addEventListener('hashchange',function(){changes++;});");
  const std::string length = WebPageProbe::read(*webView, "history.length");
  delegate->decide = [](const std::string& url, UIWebViewNavigationType) { return url.find("#%0") == std::string::npos; };

  webView->stringByEvaluatingJavaScriptFromString("queued.push('a');location.hash='%01';");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->decided("#%01"); }));  // no frame signal yet
  EXPECT_TRUE(delegate->fragmentSignals.empty());

  webView->setFrameSignal("gap", "take()", {"%01", "%02"});
  struct Case {
    std::string script;
    Signals signals;
  };
  const std::vector<Case> cases = {
      {"location.hash='%02';queued.push('b');", {{"%02", "a,b"}}},
      {"location.href='#%01';location.hash='%02';queued.push('c');", {{"%01", "c"}}},
      {"queued.push('d');location.replace('#%01');", {{"%01", "d"}}},
      {"location.hash='%01%5B1%5D';location.hash='%02';queued.push('e');location.hash='%01%5B2%5D';",
       {{"%01%5B1%5D", ""}, {"%02", "e"}, {"%01%5B2%5D", ""}}},
  };
  for (const auto& c : cases) {
    delegate->fragmentSignals.clear();
    webView->stringByEvaluatingJavaScriptFromString(c.script);
    ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->fragmentSignals.size() >= c.signals.size(); }))
        << c.script;
    RunLoop::runUntilIdle();
    EXPECT_EQ(delegate->fragmentSignals, c.signals) << c.script;
  }
  EXPECT_FALSE(delegate->decided("#%02"));
  EXPECT_FALSE(delegate->decided("%5B"));
  EXPECT_EQ(WebPageProbe::read(*webView, "location.hash"), "");

  // Any other fragment is the view's to decide.
  webView->stringByEvaluatingJavaScriptFromString("location.hash='plain';");
  ASSERT_TRUE(WebPageProbe::waitForValue(*webView, "location.hash", "#plain"));
  EXPECT_TRUE(delegate->decided("#plain"));
  EXPECT_EQ(WebPageProbe::read(*webView, "changes"), "1");
  EXPECT_EQ(WebPageProbe::read(*webView, "history.length"), std::to_string(std::stoi(length) + 1));
}

// The engine's navigation API is on for the extension's sake only: the pages' own scripts, in every
// frame, see none of it, as where the engine ships it off.
TEST_F(UIWebViewTest, PagesSeeNoNavigationAPI) {
  server.setPage("/api.html", "<body><iframe src='/inner.html'></iframe></body>");
  server.setPage("/inner.html", "<body>inner</body>");
  load("/api.html");
  ASSERT_TRUE(WebPageProbe::waitForValue(*webView, "frames[0].document.readyState", "complete"));
  webView->stringByEvaluatingJavaScriptFromString("document.body.appendChild(document.createElement('iframe'));");
  const std::string probe = "[typeof w.navigation,typeof w.Navigation,typeof w.NavigateEvent].join(',')";
  for (const std::string window : {"window", "frames[0]", "frames[1]"}) {
    EXPECT_EQ(WebPageProbe::read(*webView, "(function(w){return " + probe + ";})(" + window + ")"),
              "undefined,undefined,undefined")
        << window;
  }
}

TEST_F(UIWebViewTest, ReplacedLoadFailsAsCancelledAndRefusedHostFailsOtherwise) {
  server.setHeldPage("/slow.html", "<title>slow</title>");
  server.setPage("/quick.html", "<title>quick</title>");
  NSURLRequest slow;
  slow.url = server.url("/slow.html");
  webView->loadRequest(slow);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->started == 1 && !server.requestsFor("/slow.html").empty(); }));
  load("/quick.html");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->finished == 1; }));
  ASSERT_GE(delegate->errors.size(), 1u);
  EXPECT_EQ(delegate->errors[0].code, NSURLErrorCancelled);
  server.releaseHeldPages();

  std::string closedURL;
  {
    WebTestServer gone;
    closedURL = gone.url("/nothing.html");
  }
  NSURLRequest refused;
  refused.url = closedURL;
  const int failedBefore = delegate->failed;
  webView->loadRequest(refused);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->failed > failedBefore; }));
  EXPECT_NE(delegate->errors.back().code, NSURLErrorCancelled);
}

TEST_F(UIWebViewTest, LoadThatOutlivesItsTimeOutFailsAsTimedOut) {
  ManualTime time;
  server.setHeldPage("/held.html", "<title>held</title>");
  NSURLRequest request;
  request.url = server.url("/held.html");
  request.timeoutInterval = 20;
  webView->loadRequest(request);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->started == 1; }));
  RunLoop::advance(19);
  EXPECT_EQ(delegate->failed, 0);
  RunLoop::advance(1);
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->failed == 1; }));
  EXPECT_EQ(delegate->errors[0].code, NSURLErrorTimedOut);
  server.releaseHeldPages();
}

TEST_F(UIWebViewTest, SynchronousEvaluationGivesTextAndWorksInsideADecision) {
  webView->loadHTMLString("<title>s</title><script>var answer=42;</script>", "http://127.0.0.1/");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return delegate->finished == 1; }));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "1"}, {"'text'", "text"}, {"answer + 1", "43"}, {"undefined", ""}, {"null", ""},
      {"true", "true"}, {"throw new Error('x')", ""}, {"JSON.stringify({a:[1]})", "{\"a\":[1]}"},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString(script), expected) << script;
  }

  // A sub-frame's navigation waits for the decision asynchronously, so the page can still answer.
  std::string seenInside;
  delegate->decide = [&](const std::string& url, UIWebViewNavigationType) {
    if (url.rfind("gap:", 0) != 0) return true;
    seenInside = webView->stringByEvaluatingJavaScriptFromString("String(answer * 2)");
    return false;
  };
  webView->stringByEvaluatingJavaScriptFromString(
      "var f=document.createElement('iframe');document.body.appendChild(f);f.src='gap://probe';");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return !seenInside.empty(); }));
  EXPECT_EQ(seenInside, "84");

  // A fragment change blocks the page until it is decided: evaluating then gives "" at once.
  std::string fragmentAnswer = "unset";
  delegate->decide = [&](const std::string& url, UIWebViewNavigationType) {
    if (url.find("#probe") == std::string::npos) return true;
    fragmentAnswer = webView->stringByEvaluatingJavaScriptFromString("String(answer)");
    return false;
  };
  webView->stringByEvaluatingJavaScriptFromString("location.hash='probe'");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return fragmentAnswer != "unset"; }));
  EXPECT_EQ(fragmentAnswer, "");
  EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("String(answer)"), "42");

  // A script sent without waiting from inside that decision runs once the page goes on: it sees what
  // the page's script did after the fragment change.
  std::optional<std::string> later;
  delegate->decide = [&](const std::string& url, UIWebViewNavigationType) {
    if (url.find("#later") == std::string::npos) return true;
    webView->evaluateJavaScript("String(answer)", [&](const std::string& value) { later = value; });
    return false;
  };
  webView->stringByEvaluatingJavaScriptFromString("location.hash='later';answer=7;");
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return later.has_value(); }));
  EXPECT_EQ(*later, "7");
  std::optional<std::string> thrown;
  webView->evaluateJavaScript("throw new Error('x')", [&](const std::string& value) { thrown = value; });
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return thrown.has_value(); }));
  EXPECT_EQ(*thrown, "");
}

TEST_F(UIWebViewTest, DefaultUserAgentIsTakenWhenALoadStarts) {
  server.setPage("/ua.html", "<body>ua</body>");
  UIWebView::setDefaultUserAgent("TestAgent/1.0 (7) cfn_version/3.6.0");
  load("/ua.html");
  UIWebView::setDefaultUserAgent("");
  EXPECT_EQ(server.requestsFor("/ua.html")[0].header("User-Agent"), "TestAgent/1.0 (7) cfn_version/3.6.0");
  EXPECT_EQ(WebPageProbe::read(*webView, "navigator.userAgent"), "TestAgent/1.0 (7) cfn_version/3.6.0");
  EXPECT_EQ(webView->userAgent(), "TestAgent/1.0 (7) cfn_version/3.6.0");
  EXPECT_NE(UIWebView::engineUserAgent().find("AppleWebKit"), std::string::npos);
}

TEST_F(UIWebViewTest, SchemeHandlerAnswersPagesLocally) {
  std::vector<std::string> asked;
  WebURLSchemeHandler::registerScheme("assets-library", [&](const WebSchemeRequest& request) {
    asked.push_back(request.url);
    if (request.url.find("missing") != std::string::npos) return WebSchemeResponse{404, "text/plain", {}, {}};
    const std::string text = "hello asset";
    return WebSchemeResponse{200, "text/plain", {}, Data(text.begin(), text.end())};
  });
  server.setPage("/assets.html", "<body>assets</body>");
  load("/assets.html");
  webView->stringByEvaluatingJavaScriptFromString(
      "window.got=[];['assets-library://asset/a.txt','assets-library://asset/missing'].forEach(function(u){"
      "fetch(u).then(function(r){return r.text().then(function(t){got.push(r.status+':'+t);});})"
      ".catch(function(e){got.push('error');});});");
  ASSERT_TRUE(WebPageProbe::waitForValue(*webView, "got.length", "2"));
  EXPECT_EQ(WebPageProbe::read(*webView, "got.sort().join('|')"), "200:hello asset|404:");
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(UIWebViewTest, ExecRequestsReachTheInterceptorWithTheirHeaders) {
  std::vector<WebSchemeRequest> seen;
  bool answerLocally = true;
  WebURLSchemeHandler::setExecInterceptor([&](const WebSchemeRequest& request) -> std::optional<WebSchemeResponse> {
    seen.push_back(request);
    if (!answerLocally) return std::nullopt;
    return WebSchemeResponse{200, "text/plain", {}, {}};
  });
  server.setPage("/exec.html", "<body>exec</body>");
  load("/exec.html");
  const std::string send =
      "window.done=0;var x=new XMLHttpRequest();x.open('HEAD','/!gap_exec?1',true);x.setRequestHeader('vc','12');"
      "x.setRequestHeader('rc','3');x.setRequestHeader('cmds','[]');x.onloadend=function(){done=x.status||-1;};x.send();";
  webView->stringByEvaluatingJavaScriptFromString(send);
  ASSERT_TRUE(WebPageProbe::waitForValue(*webView, "done", "200"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].url, server.url("/!gap_exec?1"));
  EXPECT_EQ(seen[0].method, "HEAD");
  EXPECT_EQ(seen[0].header("vc"), "12");
  EXPECT_EQ(seen[0].header("rc"), "3");
  EXPECT_EQ(seen[0].header("cmds"), "[]");
  EXPECT_FALSE(seen[0].header("User-Agent").empty());
  EXPECT_TRUE(server.requestsFor("/!gap_exec").empty());

  answerLocally = false;
  webView->stringByEvaluatingJavaScriptFromString(send);
  ASSERT_TRUE(WebPageProbe::waitForValue(*webView, "done", "404"));
  ASSERT_EQ(server.requestsFor("/!gap_exec").size(), 1u);
  EXPECT_EQ(server.requestsFor("/!gap_exec")[0].header("rc"), "3");
  WebURLSchemeHandler::setExecInterceptor(nullptr);
}

// A view with a frame signal has the page's process send each "/!gap_exec" request ahead as a message,
// taking the page's commands for a poke the request-number rule accepts (1 first after a new
// document, then only higher numbers). Such a HEAD request is given its answer in the page's process
// and never sent: the local answer, or for one that goes on to the network the answer the view
// fetched for it. A refused poke, a request carrying its own commands, or a view without a frame
// signal takes nothing; without a frame signal the request comes once, as it is.
TEST_F(UIWebViewTest, PokesOfAPageWithAFrameSignalCarryThePagesCommands) {
  std::vector<WebSchemeRequest> seen;
  WebURLSchemeHandler::setExecInterceptor([&](const WebSchemeRequest& request) -> std::optional<WebSchemeResponse> {
    seen.push_back(request);
    if (!request.header("cmds").empty()) return std::nullopt;
    return WebSchemeResponse{200, "text/plain", {}, {}};
  });
  server.setPage("/poke.html", "<body>poke</body>");
  load("/poke.html");
  auto send = [&](const std::string& rc, const std::string& cmds) -> std::optional<std::string> {
    const std::size_t before = seen.size();
    webView->stringByEvaluatingJavaScriptFromString(
        "window.done=0;var x=new XMLHttpRequest();x.open('HEAD','/!gap_exec?'+Math.random(),true);"
        "x.setRequestHeader('rc','" + rc + "');x.setRequestHeader('cmds','" + cmds +
        "');x.onloadend=function(){done=1;};x.send();");
    EXPECT_TRUE(WebPageProbe::waitForValue(*webView, "done", "1"));
    if (seen.size() != before + 1) {
      ADD_FAILURE() << "rc " << rc << ": " << seen.size() - before << " requests";
      return "(wrong count)";
    }
    const WebSchemeRequest& r = seen.back();
    EXPECT_EQ(r.header("rc"), rc);
    EXPECT_EQ(r.header("cmds"), cmds);
    EXPECT_FALSE(r.header("User-Agent").empty());
    EXPECT_EQ(r.method, "HEAD");
    EXPECT_FALSE(r.sentAhead);
    return r.fetched;
  };
  const std::string queue = "window.queued=[];window.take=function(){var t=queued.join(',');queued=[];return t;};";
  webView->stringByEvaluatingJavaScriptFromString(queue + "queued.push('a');");
  EXPECT_EQ(send("1", ""), std::nullopt);  // no frame signal yet
  webView->setFrameSignal("gap", "take()");
  struct Case {
    std::string rc;
    std::string cmds;
    std::optional<std::string> fetched;
  };
  const std::vector<Case> cases = {
      {"2", "", std::nullopt},        // a new document must start with 1 (the view never counted this one)
      {"1", "", "a"},                 // what was queued so far
      {"1", "", std::nullopt},        // repeated
      {"x", "", std::nullopt},        // not a number
      {"3", "[1]", std::nullopt},     // carries its own
      {"3", "", "b,c"},
      {"2", "", std::nullopt},        // older
      {"4", "", ""},                  // nothing queued
  };
  for (const auto& c : cases) {
    webView->stringByEvaluatingJavaScriptFromString(c.rc == "3" && c.cmds.empty() ? "queued.push('b','c');" : "0");
    EXPECT_EQ(send(c.rc, c.cmds), c.fetched) << c.rc << " " << c.cmds;
  }
  // Commands a refused poke left stay queued for the next accepted one.
  EXPECT_EQ(WebPageProbe::read(*webView, "queued.length"), "0");
  webView->stringByEvaluatingJavaScriptFromString("queued.push('d');");
  EXPECT_EQ(send("4", ""), std::nullopt);
  EXPECT_EQ(send("5", ""), "d");

  // A new document counts from 1 again.
  load("/poke.html");
  webView->stringByEvaluatingJavaScriptFromString(queue + "queued.push('e');");
  EXPECT_EQ(send("6", ""), std::nullopt);
  EXPECT_EQ(send("1", ""), "e");
  // The request carrying its own commands went on to the network, once.
  const auto sent = server.requestsFor("/!gap_exec");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("cmds"), "[1]");
  WebURLSchemeHandler::setExecInterceptor(nullptr);
}

// A request the view passes on to the network goes as the engine would send it: the app's own
// cookies stay out of it, and what its answer sets stays out of the app's store. Both ways a request
// is passed on: the view's fetch for a page that waits for the answer (a frame signal) and the
// request itself (none).
TEST_F(UIWebViewTest, RequestsPassedOnNeitherCarryNorSetTheAppsCookies) {
  WebURLSchemeHandler::setExecInterceptor(
      [](const WebSchemeRequest&) -> std::optional<WebSchemeResponse> { return std::nullopt; });
  auto& cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage();
  NSHTTPCookie own;
  own.name = "session";
  own.value = "app-secret";
  own.domain = "127.0.0.1";
  cookies.setCookie(own);
  server.setPage("/plain.html", "<body>plain</body>");
  server.setAnswerHeader("Set-Cookie", "planted=1; Path=/");
  for (const bool signal : {false, true}) {
    SCOPED_TRACE(signal ? "fetched by the view" : "the request itself");
    load("/plain.html");
    if (signal) webView->setFrameSignal("gap", "''");
    server.clearRequests();
    webView->stringByEvaluatingJavaScriptFromString(
        "window.done=0;var x=new XMLHttpRequest();x.open('HEAD','/!gap_exec?1',true);"
        "x.setRequestHeader('cmds','[1]');x.onloadend=function(){done=x.status;};x.send();");
    ASSERT_TRUE(WebPageProbe::waitForValue(*webView, "done", "404"));
    const auto sent = server.requestsFor("/!gap_exec");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("cmds"), "[1]");
    EXPECT_FALSE(sent[0].hasHeader("Cookie")) << sent[0].header("Cookie");
  }
  const auto kept = cookies.cookiesForURL(server.url("/"));
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "session");
  cookies.deleteCookie(own);
  server.setAnswerHeader("Set-Cookie", "");
  WebURLSchemeHandler::setExecInterceptor(nullptr);
  bool cleared = false;  // the engine kept the pages' cookie
  UIWebView::clearCookiesAndCaches([&] { cleared = true; });
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return cleared; }));
}

TEST_F(UIWebViewTest, SnapshotIsAPNGAndClearingDropsCookies) {
  server.setPage("/c.html", "<body style='background:#f00'>c</body>");
  load("/c.html");
  const Data png = webView->snapshotPNG();
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(png[1], 'P');
  EXPECT_EQ(png[2], 'N');

  webView->stringByEvaluatingJavaScriptFromString("document.cookie='k=v; path=/'");
  load("/c.html");
  EXPECT_EQ(server.requestsFor("/c.html").back().header("Cookie"), "k=v");
  bool cleared = false;
  UIWebView::clearCookiesAndCaches([&] { cleared = true; });
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return cleared; }));
  load("/c.html");
  EXPECT_FALSE(server.requestsFor("/c.html").back().hasHeader("Cookie"));

  // Emptying the app's own cookie store empties the web views' store as well. The page's cookie goes
  // to the engine's store on its own way, which the clearing could overtake: a load that carries it
  // shows it has arrived.
  webView->stringByEvaluatingJavaScriptFromString("document.cookie='k2=v2; path=/'");
  load("/c.html");
  EXPECT_EQ(server.requestsFor("/c.html").back().header("Cookie"), "k2=v2");
  NSHTTPCookieStorage::sharedHTTPCookieStorage().removeAllCookies();
  ASSERT_TRUE(WebPageProbe::waitFor([&] { return WebPageProbe::read(*webView, "document.cookie").empty(); }));
}

}  // namespace
