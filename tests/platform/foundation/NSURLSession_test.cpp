/*
 * Checks the URL session end to end against servers on the loopback interface: what is sent, how
 * answers, errors and redirects come back, and on which thread. Most tests build a request, pass
 * it to a helper that runs it to its completion, and inspect the outcome; those about cancelling,
 * holding and suspending start tasks themselves and turn the run loop by hand. A raw server is
 * used where exact header bytes matter. Cache, cookies, exchange observer and extra certificate
 * authority are process-wide, so fixtures and tests replace or reset them.
 */
#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <mutex>
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChengfanPaths.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/RunLoop.h"
#include "tests/platform/foundation/LoopbackServers.h"
#include "tests/support/foundation/AllocationMeter.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/Gzip.h"

namespace {

// The macro and the path are joined at compile time; the final slash lets file names be appended
// directly.
const std::string kFixtures = CHENGFAN_SOURCE_DIR "/tests/platform/foundation/fixtures/";

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

class NSURLSessionTest : public ::testing::Test {
 protected:
  // Installs a separate shared cache for the test, so answers held in an earlier test's memory
  // cannot be returned here.
  void SetUp() override {
    NSURLCache::setSharedURLCache(std::make_shared<NSURLCache>(1 << 20, 4 << 20, "sessioncache"));
  }
  // The cookie store is shared by the whole process, and a cookie left here would be sent by later
  // tests.
  void TearDown() override { NSHTTPCookieStorage::sharedHTTPCookieStorage().removeAllCookies(); }

  AppSandbox sandbox_;
};

TEST_F(NSURLSessionTest, AnswerReachesTheCompletionOnTheMainThreadWithHeadersInOrder) {
  // The answer is written out byte by byte because the test compares the order and the exact text
  // of its headers.
  RawHttpServer server([](const std::string&) {
    return std::string(
        "HTTP/1.1 201 Created\r\nZ-Last: z\r\nA-First: a\r\nContent-Type: text/plain; charset=\"GBK\"\r\n"
        "Content-Length: 5\r\nConnection: close\r\n\r\nhello");
  });
  const Loaded loaded = load(requestFor(server.url("/answer")));

  ASSERT_EQ(loaded.completions, 1);
  EXPECT_TRUE(loaded.onMainThread);
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(loaded.body, "hello");
  EXPECT_EQ(loaded.response.statusCode, 201);
  EXPECT_EQ(loaded.response.url, server.url("/answer"));
  // Z-Last comes before A-First on purpose: a container sorted by name would swap them.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Z-Last", "z"},
      {"A-First", "a"},
      {"Content-Type", "text/plain; charset=\"GBK\""},
      {"Content-Length", "5"},
      {"Connection", "close"}};
  EXPECT_EQ(loaded.response.headers, expected);
  // Lookup ignores the case of the name and keeps the quotes in the value, while the encoding name
  // below is unquoted and in lower case.
  EXPECT_EQ(loaded.response.valueForHTTPHeaderField("content-type"), "text/plain; charset=\"GBK\"");
  EXPECT_EQ(loaded.response.textEncodingName(), "gbk");
}

TEST_F(NSURLSessionTest, RequestHeadersGoOutInTheOrderSetAndNothingElseIsAdded) {
  RawHttpServer server([](const std::string&) {
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  struct Case {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  const std::string largeBody(3000, 'x');  // large enough for curl's own "Expect: 100-continue"
  // Each case aims at something curl does by itself: it adds a content type to a POST without one,
  // and it drops a header whose value is empty unless told otherwise.
  const std::vector<Case> cases = {
      {"GET", {{"X-Second", "2"}, {"x-first", "1"}}, ""},
      {"POST",
       {{"Content-Type", "application/text;charset=utf-8"},
        {"x-charset", "utf-8"},
        {"Accept-Encoding", "gzip"}},
       largeBody},
      {"POST", {{"x-charset", "utf-8"}}, "body without a type"},
      {"PUT", {{"X-Empty", ""}}, "put"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body.substr(0, 20));
    NSURLRequest request = requestFor(server.url("/order"), c.method);
    for (const auto& [name, value] : c.headers) request.setValue(value, name);
    request.body = bytes(c.body);
    const Loaded loaded = load(request);
    ASSERT_FALSE(loaded.error) << loaded.error->localizedDescription;

    // The same server serves all the cases, so the last recorded request is the one of this case.
    const std::string raw = server.requests().back();
    EXPECT_EQ(raw.substr(0, raw.find(' ')), c.method);
    std::vector<std::pair<std::string, std::string>> sent;
    std::string contentLength;
    for (const auto& line : RawHttpServer::headerLines(raw)) {
      const auto colon = line.find(':');
      const std::string name = line.substr(0, colon);
      // A value begins two characters after the colon, past the space. A line that ends at the
      // colon has no such position, and substr would throw, so it counts as empty.
      const std::string value = line.size() > colon + 1 ? line.substr(colon + 2) : "";
      // Host and Content-Length are needed for the exchange itself and were not set by the caller,
      // so they are kept out of the comparison.
      if (name == "Host") continue;
      if (name == "Content-Length") {
        contentLength = value;
        continue;
      }
      sent.emplace_back(name, value);
    }
    EXPECT_EQ(sent, c.headers);
    EXPECT_EQ(RawHttpServer::bodyOf(raw), c.body);
    // A GET without a body may leave the length out, so only the other methods are checked.
    if (c.method != "GET") {
      EXPECT_EQ(contentLength, std::to_string(c.body.size()));
    }
  }
}

TEST_F(NSURLSessionTest, HeadersThatWouldSplitTheRequestAreRefused) {
  RawHttpServer server(
      [](const std::string&) { return std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"); });
  NSURLRequest request = requestFor(server.url("/"));
  // The line break in the value would end the header and start a second one, X-Injected.
  request.setValue("1\r\nX-Injected: yes", "X-Value");
  const Loaded loaded = load(request);
  ASSERT_TRUE(loaded.error);
  // The refusal must come before anything is sent, so the server has seen no request at all.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(NSURLSessionTest, GzipAnswerIsDecodedWhenTheCallerAsksForIt) {
  LoopbackServer server;
  std::string acceptEncoding;
  const std::string text(4000, 'g');
  server->Get("/zipped", [&](const httplib::Request& req, httplib::Response& res) {
    // Recorded on the server to show that the caller's header really went out.
    acceptEncoding = req.get_header_value("Accept-Encoding");
    res.set_content(text, "application/json");
  });
  server.start();
  NSURLRequest request = requestFor(server.url("/zipped"));
  request.setValue("gzip", "Accept-Encoding");
  const Loaded loaded = load(request);

  ASSERT_FALSE(loaded.error);
  EXPECT_EQ(acceptEncoding, "gzip");
  // The body is already decoded, but the header stays as the server sent it.
  EXPECT_EQ(loaded.response.valueForHTTPHeaderField("Content-Encoding"), "gzip");
  EXPECT_EQ(loaded.body, text);
}

// A hostile server's few KiB of gzip inflate to 64 MiB: the decoded bytes are bounded by the
// request, and what passes the bound is dropped as it arrives, never held.
TEST_F(NSURLSessionTest, AnAnswerPastItsBoundOnceDecodedFailsWithoutBeingHeld) {
  constexpr std::size_t kBound = std::size_t{1} << 20;
  LoopbackServer server;
  // Builds a handler whose body inflates to the given number of spaces. The compression runs once,
  // when the route is registered, so it does not fall inside the measured load.
  auto gzipped = [](std::size_t decoded) {
    return [zipped = testsupport::gzipOf("", ' ', decoded, "")](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", "gzip");
      res.set_content(zipped, "application/octet-stream");
    };
  };
  server->Get("/bomb", gzipped(std::size_t{64} << 20));
  // The two routes around the bound pin it down: exactly 1 MiB is accepted and one byte more
  // fails.
  server->Get("/at-bound", gzipped(kBound));
  server->Get("/past-bound", gzipped(kBound + 1));
  // The bound also holds for a body that was never compressed.
  server->Get("/plain-past-bound", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kBound + 1, 'p'), "application/octet-stream");
  });
  server.start();

  struct Case {
    const char* path;
    bool fails;
  };
  for (const Case& c : {Case{"/bomb", true}, Case{"/at-bound", false}, Case{"/past-bound", true},
                        Case{"/plain-past-bound", true}}) {
    NSURLRequest request = requestFor(server.url(c.path));
    request.setValue("gzip", "Accept-Encoding");
    request.maximumBodyLength = kBound;
    // Declared outside the block, so the outcome can be checked after the meter is gone.
    std::optional<Loaded> loaded;
    std::size_t largest = 0;
    std::size_t allocated = 0;
    {
      // The meter lives only around the load, which leaves the checks below and their own strings
      // out of the figures.
      AllocationMeter meter;
      loaded = load(request);
      largest = meter.largest();
      allocated = meter.bytes();
    }
    EXPECT_EQ(loaded->completions, 1) << c.path;
    if (c.fails) {
      ASSERT_TRUE(loaded->error) << c.path;
      EXPECT_EQ(loaded->error->code, NSURLErrorDataLengthExceedsMaximum) << c.path;
      // On failure no partial body is handed over.
      EXPECT_TRUE(loaded->body.empty()) << c.path;
    } else {
      EXPECT_FALSE(loaded->error) << c.path;
      EXPECT_EQ(loaded->body, std::string(kBound, ' ')) << c.path;
    }
    // The body grows by doubling up to the bound, and the test's own copy of it: a few bounds, not
    // the 64 MiB the bomb decodes to.
    EXPECT_LE(largest, 2 * kBound) << c.path;
    EXPECT_LE(allocated, 8 * kBound) << c.path;
  }
}

// A completed exchange is a success for the session whatever its status; callers have to look at
// the status themselves.
TEST_F(NSURLSessionTest, StatusesAreAnswersNotErrors) {
  LoopbackServer server;
  server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nothing here", "text/plain");
  });
  server->Post("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.start();
  struct Case {
    std::string method, path;
    long status;
  };
  for (const Case& c : {Case{"GET", "/missing", 404}, Case{"POST", "/broken", 500}}) {
    const Loaded loaded = load(requestFor(server.url(c.path), c.method));
    EXPECT_FALSE(loaded.error) << c.path;
    EXPECT_EQ(loaded.response.statusCode, c.status) << c.path;
  }
}

TEST_F(NSURLSessionTest, FailuresReachTheCompletionAsURLErrors) {
  // Gives an address at which connections are refused.
  RefusingPort refusing;
  LoopbackServer slow;
  Gate gate;
  slow->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the answer back until the end of the test, so the short timeout is certain to pass
    // first.
    gate.wait();
    res.set_content("late", "text/plain");
  });
  slow.start();

  struct Case {
    const char* what;
    std::string url;
    double timeout;
    long code;
  };
  // The last four fail because of the address alone, and still have to complete once and on the
  // main thread like network failures. A well-formed address with a scheme that is not supported
  // has its own code.
  const std::vector<Case> cases = {
      {"refused", refusing.url(), 60, NSURLErrorCannotConnectToHost},
      {"time-out", slow.url("/slow"), 0.2, NSURLErrorTimedOut},
      {"not a URL", "not a url", 60, NSURLErrorBadURL},
      {"space in the host", "http://exa mple.com/", 60, NSURLErrorBadURL},
      {"empty", "", 60, NSURLErrorBadURL},
      {"another scheme", "ftp://127.0.0.1/file", 60, NSURLErrorUnsupportedURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NSURLRequest request = requestFor(c.url);
    request.timeoutInterval = c.timeout;
    const Loaded loaded = load(request);
    ASSERT_EQ(loaded.completions, 1);
    EXPECT_TRUE(loaded.onMainThread);
    ASSERT_TRUE(loaded.error);
    EXPECT_EQ(loaded.error->domain, NSError::NSURLErrorDomain);
    EXPECT_EQ(loaded.error->code, c.code) << loaded.error->localizedDescription;
    EXPECT_FALSE(loaded.error->localizedDescription.empty());
  }
  // Lets the waiting handler finish before the server goes away.
  gate.open();
}

TEST_F(NSURLSessionTest, CancelEndsTheTransferWithOneCancelledCompletion) {
  LoopbackServer server;
  Gate gate;
  // Fulfilled by the handler, which tells the test that the request has reached the server.
  std::promise<void> arrived;
  server->Get("/held", [&](const httplib::Request&, httplib::Response& res) {
    arrived.set_value();
    gate.wait();
    res.set_content("too late", "text/plain");
  });
  server.start();

  int completions = 0;
  std::optional<NSError> error;
  // The completion refers to locals, which works because the run loop is turned until idle before
  // they go out of scope.
  auto task = NSURLSession::sharedSession().dataTask(
      requestFor(server.url("/held")),
      [&](const Data&, const NSHTTPURLResponse&, const std::optional<NSError>& e) {
        ++completions;
        error = e;
      });
  arrived.get_future().wait();  // the request is on the server, blocked there
  task->cancel();
  // The gate is still closed here, so the completion can only come from the cancel and not from
  // the answer.
  ASSERT_TRUE(RunLoop::runUntilIdle());
  task->cancel();  // after the end: nothing more
  ASSERT_TRUE(RunLoop::runUntilIdle());
  // Opened after the run loop is idle, so the late answer finds a task that has already ended.
  gate.open();

  EXPECT_EQ(completions, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, NSURLErrorCancelled);
}

TEST_F(NSURLSessionTest, HeldRepliesWaitForTheOutermostHoldThenRunInTheOrderTheyCame) {
  LoopbackServer server;
  // Echoes the number in the path, which makes the order of the replies visible.
  server->Get(R"(/reply/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.matches[1].str(), "text/plain");
  });
  server.start();

  std::vector<std::string> handled;
  // Sends one request and turns the run loop until idle. Under a hold the reply has then arrived
  // but its handler has not run.
  auto fetch = [&](int n) {
    NSURLSession::sharedSession().dataTask(
        requestFor(server.url("/reply/" + std::to_string(n))),
        [&handled](const Data& body, const NSHTTPURLResponse&, const std::optional<NSError>& error) {
          handled.push_back(error ? "error" : std::string(body.begin(), body.end()));
        });
    // Each reply is on the main queue before the next request starts: the order they came is 0, 1, 2.
    ASSERT_TRUE(RunLoop::runUntilIdle());
  };
  // Held through a pointer, so the test can end the outer hold at a chosen point and not at the
  // end of a scope.
  auto outer = std::make_unique<NSURLSession::HoldReplies>();
  {
    // The end of this inner hold must release nothing, since the outer one still lives.
    NSURLSession::HoldReplies inner;
    fetch(0);
    fetch(1);
  }
  fetch(2);
  EXPECT_TRUE(handled.empty()) << "a reply ran while a hold lived";

  // The last hold ends, and turning the run loop then delivers all three replies.
  outer.reset();
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(handled, (std::vector<std::string>{"0", "1", "2"}));

  fetch(3);  // with no hold, a reply runs as it comes
  EXPECT_EQ(handled.back(), "3");
}

TEST_F(NSURLSessionTest, AHeldReplyThatThrowsHoldsNothingBack) {
  LoopbackServer server;
  server->Get("/reply", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  server.start();

  int handled = 0;
  auto fetch = [&](bool throws) {
    // The flag is captured by value because the handler runs after this function has returned; the
    // counter outlives both and is captured by reference.
    NSURLSession::sharedSession().dataTask(requestFor(server.url("/reply")),
                                           [&handled, throws](const Data&, const NSHTTPURLResponse&,
                                                              const std::optional<NSError>&) {
                                             ++handled;
                                             if (throws) throw std::runtime_error("a faulty reply handler");
                                           });
    ASSERT_TRUE(RunLoop::runUntilIdle());
  };
  {
    NSURLSession::HoldReplies hold;
    // The handler that throws is first in line, so the reply behind it shows whether the rest
    // still run.
    fetch(true);
    fetch(false);
  }
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(handled, 2);
  // With both held replies delivered, a further one must run at once: the throw may not leave the
  // hold count or the queue stuck.
  fetch(false);
  EXPECT_EQ(handled, 3) << "replies stayed held after a handler threw";
}

TEST_F(NSURLSessionTest, RedirectsAreFollowedAsABrowserDoes) {
  LoopbackServer server;
  std::vector<std::string> seen;
  // A 303 turns the POST into a GET without its body, while the 307 below repeats the method and
  // the body.
  server->Post("/form",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/result", 303); });
  server->Post("/keep",
               [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/echo", 307); });
  // Redirects to itself for ever, so only the session's own limit can end it.
  server->Get("/loop",
              [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop", 302); });
  server->Get("/result", [&](const httplib::Request& req, httplib::Response& res) {
    seen.push_back("GET " + req.body);
    res.set_content("result", "text/plain");
  });
  server->Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seen.push_back("POST " + req.body);
    res.set_content(req.body, "text/plain");
  });
  server.start();

  NSURLRequest form = requestFor(server.url("/form"), "POST");
  form.body = bytes("a=1");
  const Loaded afterForm = load(form);
  ASSERT_FALSE(afterForm.error);
  EXPECT_EQ(afterForm.body, "result");
  // The response carries the address that finally answered, not the one requested.
  EXPECT_EQ(afterForm.response.url, server.url("/result"));

  NSURLRequest keep = requestFor(server.url("/keep"), "POST");
  keep.body = bytes("kept");
  const Loaded afterKeep = load(keep);
  EXPECT_EQ(afterKeep.body, "kept");
  // The text after GET is empty, which shows that the form body was not sent on.
  EXPECT_EQ(seen, (std::vector<std::string>{"GET ", "POST kept"}));

  const Loaded looping = load(requestFor(server.url("/loop")));
  ASSERT_TRUE(looping.error);
  EXPECT_EQ(looping.error->code, NSURLErrorHTTPTooManyRedirects);
}

TEST_F(NSURLSessionTest, ARequestTakesTheCookiesOfTheMomentItIsMadeAndASuspendedOneWaitsForItsResume) {
  LoopbackServer server;
  // Counts the requests that reach /who; it is atomic because handlers run on server threads.
  std::atomic<int> arrived{0};
  server->Get("/who", [&](const httplib::Request& req, httplib::Response& res) {
    ++arrived;
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  // A redirect's next hop takes the store as it is then, with what the hop before set.
  server->Get("/sign-in", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=new; Path=/");
    res.set_redirect("/who", 302);
  });
  server.start();
  NSHTTPCookieStorage& cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage();
  // Puts a session cookie in the store as if the server had set it, before the task is made.
  cookies.setCookies(NSHTTPCookie::cookiesWithResponseHeaderFields({{"Set-Cookie", "session=abc; Path=/"}},
                                                                    server.url("/")),
                     server.url("/"));

  // Made, then the store emptied (a sign-out right after its logoff), then sent: the session goes along.
  std::optional<std::string> answer;
  auto task = NSURLSession::sharedSession().suspendedDataTask(
      requestFor(server.url("/who")),
      [&](const Data& body, const NSHTTPURLResponse&, const std::optional<NSError>&) {
        answer = std::string(body.begin(), body.end());
      });
  // The store is emptied between making and sending. The task must keep the cookies it took when
  // it was made.
  cookies.removeAllCookies();
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(arrived, 0) << "a suspended task is not sent";
  EXPECT_FALSE(answer);
  task->resume();
  task->resume();  // once only
  ASSERT_TRUE(RunLoop::runUntil([&] { return answer.has_value(); }));
  // Turns the loop once more, so that a second request from the repeated resume would have time to
  // arrive and be counted.
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(*answer, "session=abc");
  EXPECT_EQ(arrived, 1);

  EXPECT_EQ(load(requestFor(server.url("/who"))).body, "") << "a request made after the sign-out carries none";
  // The first hop stores a new cookie and then redirects, and the second hop must already send it.
  EXPECT_EQ(load(requestFor(server.url("/sign-in"))).body, "session=new");

  // A suspended task cancelled, or dropped, before its resume never completes.
  bool completed = false;
  auto dropped = NSURLSession::sharedSession().suspendedDataTask(
      requestFor(server.url("/who")), [&](const Data&, const NSHTTPURLResponse&, const std::optional<NSError>&) {
        completed = true;
      });
  dropped->cancel();
  dropped.reset();
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_FALSE(completed);
  // One resumed task, one plain load and one redirect make three arrivals; the cancelled task adds
  // none.
  EXPECT_EQ(arrived, 3);
}

TEST_F(NSURLSessionTest, TheExchangeObserverSeesEveryRequestWithItsOutcome) {
  LoopbackServer server;
  server->Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 202;
    res.set_content("got " + req.body, "text/plain");
  });
  server.start();
  // The observer may be called on another thread, so the list is guarded.
  std::mutex mutex;
  std::vector<std::string> seen;
  NSURLSession::setExchangeObserver([&](const NSURLSession::Exchange& exchange) {
    std::lock_guard lock(mutex);
    // Records method, request body, status and answer body in one string, for example POST one 202
    // got one.
    seen.push_back(exchange.request.method + " " + std::string(exchange.request.body.begin(), exchange.request.body.end()) +
                   " " + std::to_string(exchange.response.statusCode) + " " +
                   std::string(exchange.body.begin(), exchange.body.end()));
  });
  NSURLRequest request = requestFor(server.url("/echo"), "POST");
  request.body = bytes("one");
  load(request);
  request.body = bytes("two");
  NSHTTPURLResponse response;
  // The synchronous path has to report to the same observer as the asynchronous one.
  NSURLSession::sendSynchronousRequest(request, &response, nullptr);
  // Null takes the observer off, which also matters because it refers to locals of this test. The
  // request after it must not be recorded.
  NSURLSession::setExchangeObserver(nullptr);
  request.body = bytes("unseen");
  load(request);
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, (std::vector<std::string>{"POST one 202 got one", "POST two 202 got two"}));
}

TEST_F(NSURLSessionTest, SynchronousRequestAnswersOnTheCallingWorker) {
  LoopbackServer server;
  server->Post("/sync", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("echo:" + req.body, "text/plain");
  });
  server.start();
  RefusingPort refusing;

  std::string body;
  long status = 0;
  std::optional<NSError> refusedError;
  // The synchronous call blocks its thread, so it is made on a worker while the main thread turns
  // its run loop.
  DispatchQueue::global().async([&] {
    NSURLRequest request = requestFor(server.url("/sync"), "POST");
    request.body = bytes("x");
    NSHTTPURLResponse response;
    std::optional<NSError> error;
    const Data data = NSURLSession::sendSynchronousRequest(request, &response, &error);
    body.assign(data.begin(), data.end());
    status = response.statusCode;
    // A null response is allowed when the caller wants only the error.
    NSURLSession::sendSynchronousRequest(requestFor(refusing.url()), nullptr, &refusedError);
  });
  // Waits for the worker as well, so the locals it writes are complete when they are read.
  ASSERT_TRUE(RunLoop::runUntilIdle());
  EXPECT_EQ(body, "echo:x");
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(refusedError);
  EXPECT_EQ(refusedError->code, NSURLErrorCannotConnectToHost);
}

// Adds an HTTPS server whose certificate comes from the fixtures and is signed by an authority the
// system does not know. Each test then decides whether that authority is trusted.
class NSURLSessionTLSTest : public NSURLSessionTest {
 protected:
  void SetUp() override {
    // The cache is installed by the base class, so its setup has to be called explicitly.
    NSURLSessionTest::SetUp();
    server_ = std::make_unique<LoopbackServer>(std::make_unique<httplib::SSLServer>(
        (kFixtures + "server-cert.pem").c_str(), (kFixtures + "server-key.pem").c_str()));
    (*server_)->Get("/secure", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("secret", "text/plain");
    });
    // The client's side of the handshake allocates a great deal, which takes seconds under the
    // address sanitizer with full stacks: more than the library's five-second wait for a request.
    (*server_)->set_read_timeout(60, 0);
    server_->start();
  }
  void TearDown() override {
    // The extra authority applies to the whole process; if it stayed, the test that expects a
    // refusal would depend on the order of the tests.
    NSURLSession::setAdditionalCAFile("");
    NSURLSessionTest::TearDown();
  }

  std::unique_ptr<LoopbackServer> server_;
};

// Runs without the extra authority, so the handshake fails and no byte of the body is delivered.
TEST_F(NSURLSessionTLSTest, AServerOfAnUnknownAuthorityIsRefused) {
  const Loaded loaded = load(requestFor(server_->url("/secure", "https")));
  ASSERT_TRUE(loaded.error);
  EXPECT_EQ(loaded.error->code, NSURLErrorServerCertificateUntrusted) << loaded.error->localizedDescription;
  EXPECT_TRUE(loaded.body.empty());
}

TEST_F(NSURLSessionTLSTest, TheAdditionalAuthorityIsTrusted) {
  // The same server and address as in the refused case; only the added authority differs.
  NSURLSession::setAdditionalCAFile(kFixtures + "test-ca.pem");
  EXPECT_EQ(NSURLSession::additionalCAFile(), kFixtures + "test-ca.pem");
  const Loaded loaded = load(requestFor(server_->url("/secure", "https")));
  ASSERT_FALSE(loaded.error) << loaded.error->localizedDescription;
  EXPECT_EQ(loaded.body, "secret");
}

TEST_F(NSURLSessionTLSTest, TheNameMustStillMatchTheCertificate) {
  // The authority is trusted here, so what remains to refuse the connection is the host name.
  NSURLSession::setAdditionalCAFile(kFixtures + "test-ca.pem");
  // The certificate names 127.0.0.1 only.
  const Loaded loaded = load(requestFor("https://localhost:" + std::to_string(server_->port()) + "/secure"));
  ASSERT_TRUE(loaded.error);
  // Either code counts as a refusal; what matters is that trusting the authority does not switch
  // off the check of the name.
  EXPECT_TRUE(loaded.error->code == NSURLErrorServerCertificateUntrusted ||
              loaded.error->code == NSURLErrorCannotConnectToHost)
      << loaded.error->localizedDescription;
}

}  // namespace
