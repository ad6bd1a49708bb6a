/*
 * Sends requests through WebService to a fake app server and checks both ends: what the server
 * received after deciphering, and what the caller's callback was given. Most tests register an
 * answer for an action, send to that action while the main run loop turns, then compare the
 * recorded outcome and the server's last request. Others call the body, token and request builders
 * directly and need no network. The session's tenant, the bundle's deployment settings and the
 * additional CA file are shared application state, so a test that changes one of them affects the
 * requests it sends afterwards.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <mutex>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"

namespace {

// What one request's callbacks reported. Either callback sets done, but only the success one sets
// succeeded, so a request that was never answered (done false) can be told from one that failed
// (done true, succeeded false).
struct Outcome {
  bool done = false;
  bool succeeded = false;
  bool onMainThread = false;
  long status = 0;
  std::string text;
  NSError error;
};

class WebServiceTest : public AppSandboxTest {
 protected:
  // The order matters: the deployment points at the fake server before the host address is read
  // from it, so that Bmr_Host() leads every later address there. The tenant "t-1" is the value the
  // expected bodies below contain.
  void SetUp() override {
    server.pointDeploymentHere();
    setBmr_Host(NSString_VTCategory::getHostAddress());
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t-1"}});
  }

  // The action is pasted onto the path unescaped, so a test can pass a trailing "?" to give the
  // address a query.
  Outcome send(const std::string& action, const Value& body, const std::string& postType = "text") {
    return sendTo(Bmr_Host() + "/api/bmr/" + action, body, postType);
  }

  Outcome sendTo(const std::string& url, const Value& body, const std::string& postType = "text") {
    // Both callbacks hold the outcome by shared pointer, so one that arrives after the wait below
    // has given up still writes to live memory.
    auto outcome = std::make_shared<Outcome>();
    WebService::request_server(
        url, body, postType,
        [outcome](const WebService::Operation& operation, const Data& answer) {
          outcome->done = outcome->succeeded = true;
          outcome->onMainThread = RunLoop::isMainThread();
          outcome->status = operation->statusCode();
          outcome->text.assign(answer.begin(), answer.end());
        },
        [outcome](const WebService::Operation& operation, const NSError& error) {
          outcome->done = true;
          outcome->onMainThread = RunLoop::isMainThread();
          // The status is read from the operation on failure too, so WebService must hand over a
          // non-null operation even when no connection was made.
          outcome->status = operation->statusCode();
          outcome->error = error;
        });
    // Turning the run loop here lets callbacks queued for the main thread run. If neither comes,
    // the expectation fails and the caller gets an outcome with its default values.
    EXPECT_TRUE(sandbox.runUntil([outcome] { return outcome->done; }));
    return *outcome;
  }

  // Read from the bundle so that the expected bodies follow the application's version instead of
  // repeating it.
  std::string version() const {
    return NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString").get<std::string>();
  }

  FakeAppServer server;
};

TEST_F(WebServiceTest, ARequestIsDecipheredByTheServerAndItsAnswerComesBackOnTheMainQueue) {
  server.on("get-pattern-lock", [](const FakeAppServer::Request&) {
    return FakeAppServer::success({{"code", 1}, {"message", ""}, {"pattern_lock", "on"}});
  });
  const Outcome outcome = send("get-pattern-lock", {{"bmr_user_id", "42"}});

  ASSERT_TRUE(outcome.succeeded) << outcome.error.localizedDescription;
  EXPECT_TRUE(outcome.onMainThread);
  EXPECT_EQ(outcome.status, 200);
  // An answer has two layers: code is found at the envelope's top level, while the action's own
  // fields, such as pattern_lock, are found under data.
  const Value envelope = Utility::parseHttpResponse(outcome.text);
  EXPECT_EQ(envelope["success"], 1);
  EXPECT_EQ(envelope["code"], 1);
  EXPECT_EQ(envelope["data"]["pattern_lock"], "on");

  const auto request = server.lastRequest("get-pattern-lock");
  // A fatal check, because the request is dereferenced from here on.
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->tokenValid);
  EXPECT_EQ(request->method, "POST");
  // The caller sent one field; the other three were added on the way out. The comparison covers
  // the whole body, so an additional field would fail it as well.
  EXPECT_EQ(request->body,
            (Value{{"bmr_user_id", "42"}, {"platform", "1"}, {"version_name", version()}, {"tenant_id", "t-1"}}));
  EXPECT_EQ(request->header("Content-Type"), "application/text;charset=utf-8");
  EXPECT_EQ(request->header("x-charset"), "utf-8");
  EXPECT_EQ(request->header("Accept-Encoding"), "gzip");
}

// Three groups of actions: "pv" goes out with the caller's fields alone, "login", "upgrade" and
// "get-captcha" get the platform and version but no tenant, and the remaining two get all three
// common fields.
TEST_F(WebServiceTest, CommonBodyFieldsFollowSubstringsOfTheAddress) {
  const std::string host = Bmr_Host() + "/api/bmr/";
  const Value full = {{"x", 1}, {"platform", "1"}, {"version_name", version()}, {"tenant_id", "t-1"}};
  const Value noTenant = {{"x", 1}, {"platform", "1"}, {"version_name", version()}};
  const struct {
    std::string action;
    Value expected;
  } cases[] = {
      {"pv", {{"x", 1}}},
      {"login", noTenant},
      {"upgrade", noTenant},
      {"get-captcha", noTenant},
      {"check-phone", full},
      {"get-user-info", full},
  };
  for (const auto& c : cases) {
    server.on(c.action, [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
    EXPECT_TRUE(send(c.action, {{"x", 1}}).succeeded) << c.action;
    const auto request = server.lastRequest(c.action);
    ASSERT_TRUE(request) << c.action;
    EXPECT_EQ(request->body, c.expected) << c.action;
  }
}

TEST_F(WebServiceTest, CallerFieldsAreReplacedOnlyByNonEmptySessionValues) {
  const std::string key = NSBundle::mainBundle().deploymentString("server/app_key_text");
  // Builds the body text and deciphers it without sending anything. A text that cannot be
  // deciphered becomes JSON null, so the comparison fails instead of the parser throwing.
  auto deciphered = [&](const Value& body, const std::string& url) {
    return Value::parse(FakeAppServer::decipher(WebService::makeAES(body, url), key).value_or("null"));
  };
  const std::string url = Bmr_Host() + "/api/bmr/check-phone";
  EXPECT_EQ(deciphered({{"platform", "9"}, {"tenant_id", "mine"}}, url)["platform"], "1");
  EXPECT_EQ(deciphered({{"tenant_id", "mine"}}, url)["tenant_id"], "t-1");
  // A null body counts as an empty dictionary: only the common fields come out.
  EXPECT_EQ(deciphered(Value(), url),
            (Value{{"platform", "1"}, {"version_name", version()}, {"tenant_id", "t-1"}}));

  // A session tenant that is empty, or is a number instead of a string, does not replace the
  // caller's: "mine" stays in both cases.
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", ""}});
  EXPECT_EQ(deciphered({{"tenant_id", "mine"}}, url)["tenant_id"], "mine");
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", 7}});
  EXPECT_EQ(deciphered({{"tenant_id", "mine"}}, url)["tenant_id"], "mine");
  // Case-sensitive substring tests.
  EXPECT_TRUE(deciphered({}, Bmr_Host() + "/api/bmr/LOGIN").contains("tenant_id") == false);
}

// The wire text is the pretty JSON of the extended dictionary, byte for byte as the JSON writer
// gives it for that dictionary, whatever the order of the caller's keys around the common fields.
TEST_F(WebServiceTest, TheBodyTextIsThePrettyJsonOfTheExtendedDictionary) {
  const std::string key = NSBundle::mainBundle().deploymentString("server/app_key_text");
  const std::string host = Bmr_Host() + "/api/bmr/";
  // Expected where the caller's body contributes nothing: an array is not a dictionary, so its
  // elements are dropped, and a platform value is overwritten.
  const Value common = {{"platform", "1"}, {"version_name", version()}};
  const struct {
    std::string action;
    Value body;
    Value expected;
  } cases[] = {
      {"check-phone",
       {{"a", {1, {{"z", nullptr}, {"b", 2.5}}, Value::array(), Value::object()}},
        {"q", "中文 \"quoted\"\n"},
        {"tenant_id", "mine"},
        {"zz", {{"deep", {{"deeper", true}}}}}},
       {{"a", {1, {{"z", nullptr}, {"b", 2.5}}, Value::array(), Value::object()}},
        {"platform", "1"},
        {"q", "中文 \"quoted\"\n"},
        {"tenant_id", "t-1"},
        {"version_name", version()},
        {"zz", {{"deep", {{"deeper", true}}}}}}},
      {"login", {{"platform", 9}, {"x", -7}}, {{"platform", "1"}, {"version_name", version()}, {"x", -7}}},
      {"login", Value::array({1, 2}), common},
      {"pv", Value(), Value::object()},
      {"pv", {{"bad", "\xff"}, {"n", 12345678901234LL}}, {{"bad", "\xff"}, {"n", 12345678901234LL}}},
      // The refused number sits where a common field replaces it, so the body can be written.
      {"login", {{"platform", std::nan("")}}, common},
  };
  for (const auto& c : cases) {
    const auto text = FakeAppServer::decipher(WebService::makeAES(c.body, host + c.action), key);
    // Compares text rather than parsed values, so key order and white space count too.
    EXPECT_EQ(text, Utility::idToJsonString(c.expected)) << c.action;
  }
  // Bytes or a number JSON cannot carry anywhere else refuse the whole body.
  EXPECT_EQ(WebService::makeAES({{"x", std::nan("")}}, host + "login"), "");
  // The refusal does not depend on the common fields: "pv" adds none, and the binary value still
  // yields an empty text.
  EXPECT_EQ(WebService::makeAES({{"x", Value::binary({1, 2})}}, host + "pv"), "");
}

TEST_F(WebServiceTest, TheTokenIsConstantAndJoinsAnAddressThatAlreadyHasAQuery) {
  const std::string token = WebService::makeAccessToken();
  EXPECT_EQ(WebService::makeAccessToken(), token);
  EXPECT_TRUE(server.verifyAccessToken(token));
  // None of these characters has a special meaning in a query, so the token can be appended
  // unescaped. The search for the raw token in the request's target below relies on that.
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_'"),
            std::string::npos);

  server.on("update-device-token", [](const FakeAppServer::Request&) { return FakeAppServer::success({}); });
  // The address already ends in "?", so the token is joined with "&" and the target reads
  // "?&access_token=...". The server still files the request under the action without its query.
  EXPECT_TRUE(send("update-device-token?", {{"device_token", "abc"}}).succeeded);
  const auto request = server.lastRequest("update-device-token");
  ASSERT_TRUE(request);
  EXPECT_NE(request->target.find("/api/bmr/update-device-token?&access_token=" + token), std::string::npos);
  EXPECT_TRUE(request->tokenValid);
}

TEST_F(WebServiceTest, ATokenSignedWithAnotherKeyIsRefusedByTheServer) {
  server.on("get-user-info", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  const std::string token = WebService::makeAccessToken();
  // Only the application's signing key changes; the fake server keeps checking with the one it
  // had. The next token differs at once, so a token made earlier is not reused after the setting
  // changes.
  NSBundle::mainBundle().overrideDeployment({{"server", {{"hmac_key", "anotherHmacKey1"}}}});
  EXPECT_NE(WebService::makeAccessToken(), token);
  const Outcome outcome = send("get-user-info", {});
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_EQ(outcome.status, 401);
}

TEST_F(WebServiceTest, StatusesOutsideTwoHundredsFailAndAnEmptyTwoHundredSucceeds) {
  server.on("logoff", [](const FakeAppServer::Request&) { return FakeAppServer::status(404, "missing"); });
  server.on("pv", [](const FakeAppServer::Request&) { return FakeAppServer::status(200, ""); });
  server.on("get-message-list", [](const FakeAppServer::Request&) { return FakeAppServer::status(204, ""); });

  const Outcome notFound = send("logoff", {});
  EXPECT_FALSE(notFound.succeeded);
  EXPECT_TRUE(notFound.onMainThread);
  EXPECT_EQ(notFound.status, 404);
  // An HTTP failure carries both pieces of information: the status stays 404 on the operation, and
  // the error has the general bad-response code.
  EXPECT_EQ(notFound.error.code, NSURLErrorBadServerResponse);

  const Outcome empty = send("pv", {});
  EXPECT_TRUE(empty.succeeded);
  EXPECT_EQ(empty.text, "");
  // Success of the request says nothing about the envelope: an empty 200 reaches the success
  // callback, yet parses to success 0. Callers have to look at both.
  EXPECT_EQ(Utility::parseHttpResponse(empty.text)["success"], 0);

  EXPECT_TRUE(send("get-message-list", {}).succeeded);
}

TEST_F(WebServiceTest, AddressesThatCannotBeReachedFailOnTheMainQueue) {
  // The space makes the address invalid, and the failure still arrives through the callback on the
  // main thread like any other.
  const Outcome invalid = sendTo(Bmr_Host() + "/api/bmr/get user", {});
  EXPECT_FALSE(invalid.succeeded);
  EXPECT_TRUE(invalid.onMainThread);
  EXPECT_EQ(invalid.error.code, NSURLErrorBadURL);

  int closedPort = 0;
  {
    // Lives only long enough to obtain a port number. Once the scope ends nothing listens there,
    // so the connection below is refused.
    FakeAppServer gone;
    closedPort = gone.port();
  }
  const Outcome refused = sendTo("http://127.0.0.1:" + std::to_string(closedPort) + "/api/bmr/get-user-info", {});
  EXPECT_FALSE(refused.succeeded);
  EXPECT_TRUE(refused.onMainThread);
  EXPECT_EQ(refused.error.code, NSURLErrorCannotConnectToHost);
}

TEST_F(WebServiceTest, PostTypeAndLoginTimeOutShapeTheRequest) {
  server.on("version", [](const FakeAppServer::Request&) { return FakeAppServer::success({}); });
  // An empty post type falls back to "text"; any other value is placed after "application/" in the
  // content type.
  send("version", {}, "");
  EXPECT_EQ(server.lastRequest("version")->header("Content-Type"), "application/text;charset=utf-8");
  send("version", {}, "json");
  EXPECT_EQ(server.lastRequest("version")->header("Content-Type"), "application/json;charset=utf-8");

  // Only builds the request, so the host need not exist. An address with "Login.aspx" gets a
  // timeout of 15 instead of the default, and the last argument chooses POST or GET.
  const NSURLRequest post = WebService::makeRequest("http://h/Login.aspx?a=1", "body", "", true);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.timeoutInterval, 15);
  ASSERT_EQ(post.headers.size(), 3u);
  EXPECT_EQ(post.headers[0], (std::pair<std::string, std::string>{"Content-Type", "application/text;charset=utf-8"}));
  EXPECT_EQ(post.headers[1], (std::pair<std::string, std::string>{"x-charset", "utf-8"}));
  EXPECT_EQ(post.headers[2], (std::pair<std::string, std::string>{"Accept-Encoding", "gzip"}));

  const NSURLRequest get = WebService::makeRequest("http://h/x", "", "text", false);
  EXPECT_EQ(get.method, "GET");
  EXPECT_TRUE(get.body.empty());
  // A GET has no body and so no Content-Type, which leaves two of the three headers.
  EXPECT_EQ(get.headers.size(), 2u);
  EXPECT_EQ(get.timeoutInterval, NSURLRequest().timeoutInterval);
}

TEST_F(WebServiceTest, TheSynchronousTwinAnswersOnItsOwnThreadAndMasksSecretsInTheConsole) {
  server.on("upload-events", [](const FakeAppServer::Request& request) {
    return FakeAppServer::success({{"code", 1}, {"count", request.body["events"].size()}, {"im_user_password", "s3cret"}});
  });
  // Set after the answer is stored and read before the answer is used, so the main thread sees the
  // complete string once this is true.
  std::atomic<bool> finished{false};
  std::string answer;
  testing::internal::CaptureStderr();
  // The call returns the answer directly and blocks its thread meanwhile, so it runs on a global
  // queue while the main thread keeps the run loop turning.
  DispatchQueue::global().async([&] {
    answer = WebService::requestSync(Bmr_Host() + "/api/bmr/upload-events", {{"events", {1, 2, 3}}});
    finished = true;
  });
  ASSERT_TRUE(sandbox.runUntil([&] { return finished.load(); }));
  const std::string console = testing::internal::GetCapturedStderr();

  EXPECT_EQ(Utility::parseHttpResponse(answer)["data"]["count"], 3);
  EXPECT_EQ(console.find("s3cret"), std::string::npos);
  // The pair of checks shows that the answer was logged with its password masked; without this
  // one, a console that printed nothing would pass too.
  EXPECT_NE(console.find("\"count\""), std::string::npos);
  const auto request = server.lastRequest("upload-events");
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->tokenValid);
  EXPECT_EQ(request->body["tenant_id"], "t-1");
}

TEST_F(WebServiceTest, ImUserRecordsAreFetchedAndHandedToTheCache) {
  // The stored user id is where the request's bmr_user_id "42" comes from; syncGetImUserInfo is
  // not given it.
  NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  server.on("get-im-user-info-v2", [](const FakeAppServer::Request&) {
    return FakeAppServer::success(
        {{"code", 1},
         {"im_user_info",
          {{{"name", "张三"}, {"avatar", nullptr}, {"im_user_id", "im7"}, {"user_id", 7}, {"bmr_user_id", "b7"}},
           "not a record"}}});
  });
  // Guards the received records, which the receiver may write on a thread other than the one
  // polling them.
  std::mutex mutex;
  Value received;
  WebService::setImUserRecordsReceiver([&](const Value& records) {
    std::lock_guard<std::mutex> lock(mutex);
    received = records;
  });

  // An empty array and a bare string are ignored without a request; only the array of ids is sent,
  // which the single recorded request confirms below.
  WebService::syncGetImUserInfo(Value::array());
  WebService::syncGetImUserInfo("im7");
  WebService::syncGetImUserInfo(Value::array({"im7"}));
  ASSERT_TRUE(sandbox.runUntil([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return !received.is_null();
  }));
  // The receiver refers to this test's local variables, so it is removed before they go out of
  // scope.
  WebService::setImUserRecordsReceiver(nullptr);

  // Records are normalised on the way: keys are renamed, a null avatar becomes an empty string and
  // the numeric user id 7 becomes "7". The entry that is not an object is dropped.
  EXPECT_EQ(received, (Value::array({{{"name", "张三"}, {"avatar", ""}, {"imUserId", "im7"}, {"userId", "7"},
                                      {"bmrUserId", "b7"}}})));
  const auto requests = server.requestsFor("get-im-user-info-v2");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body["im_user_id"], Value::array({"im7"}));
  EXPECT_EQ(requests[0].body["bmr_user_id"], "42");
}

// A hostile server answers a question for one id with twenty thousand records, one of them
// another user's under a new name: the IM user cache takes the one asked, once.
TEST_F(WebServiceTest, OnlyTheImUsersAskedForReachTheCache) {
  // Puts a known name in the cache first, so that an overwrite by the answer's record for the same
  // id would show.
  Utility::saveUserForIM(Value::array({{{"name", "李四"}, {"avatar", ""}, {"imUserId", "im8"}, {"userId", "8"}}}));
  server.on("get-im-user-info-v2", [](const FakeAppServer::Request&) {
    Value records = Value::array();
    records.push_back({{"name", "改名"}, {"im_user_id", "im8"}, {"user_id", 8}});
    records.push_back({{"name", "张三"}, {"im_user_id", "im7"}, {"user_id", 7}});
    // A second record for the id that was asked for: the first one wins, so this name must not
    // appear.
    records.push_back({{"name", "张三二"}, {"im_user_id", "im7"}, {"user_id", 7}});
    for (int i = 0; i < 20000; ++i) records.push_back({{"name", "x"}, {"im_user_id", "s" + std::to_string(i)}});
    return FakeAppServer::success({{"code", 1}, {"im_user_info", records}});
  });
  WebService::syncGetImUserInfo(Value::array({"im7"}));
  ASSERT_TRUE(sandbox.runUntil([&] { return Utility::getImUserInfoById("im7").has_value(); }));
  // The wait above ends as soon as im7 is cached. Letting the remaining work finish makes the
  // absence of the other records meaningful rather than merely early.
  sandbox.runUntilIdle();

  EXPECT_EQ(Utility::getImUserInfoById("im7").value_or(Value())["name"], "张三");
  EXPECT_EQ(Utility::getImUserInfoById("im8").value_or(Value())["name"], "李四");
  EXPECT_FALSE(Utility::getImUserInfoById("s0"));
  EXPECT_FALSE(Utility::getImUserInfoById("s19999"));
}

TEST_F(WebServiceTest, TheDeploymentsCertificateAuthorityIsAddedToTheVerifiedOnes) {
  server.on("get-user-info", [](const FakeAppServer::Request&) { return FakeAppServer::success({{"code", 1}}); });
  // The setting belongs to the whole process, so the former value is kept and put back at the end
  // for the tests that follow.
  const std::string previous = NSURLSession::additionalCAFile();
  const std::string authority = "/etc/ssl/certs/ca-certificates.crt";
  NSBundle::mainBundle().overrideDeployment({{"server", {{"ca_file", authority}}}});
  // The outcome is ignored: the request is sent because sending is what applies the deployment's
  // file, and an absolute path is taken as it stands.
  send("get-user-info", {});
  EXPECT_EQ(NSURLSession::additionalCAFile(), authority);

  // A relative setting names a file of the bundle.
  NSBundle::mainBundle().overrideDeployment({{"server", {{"ca_file", "Info.json"}}}});
  send("get-user-info", {});
  EXPECT_EQ(NSURLSession::additionalCAFile(), NSBundle::mainBundle().bundlePath() + "/Info.json");
  NSURLSession::setAdditionalCAFile(previous);
}

TEST(Hmac, TakesTheKeyFirst) {
  const std::string message = "The quick brown fox jumps over the lazy dog";
  // A widely published HMAC-SHA1 example, which also fixes the output as lowercase hex.
  EXPECT_EQ(WebService::hmacSha1("key", message), "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
  // Both arguments are strings, so the compiler would not notice them swapped; the digests differ.
  EXPECT_NE(WebService::hmacSha1(message, "key"), WebService::hmacSha1("key", message));
}

}  // namespace
