// The client's own request road against the real server: what a user's sign-in really goes through.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

// What one request came to. succeeded tells which callback ran, not whether the server granted the
// action, and text stays empty after a failure.
struct Outcome {
  bool done = false;
  bool succeeded = false;
  long status = 0;
  std::string text;
};

// Started at the first call and shared by this file's tests, so what one test changes on the
// server is there for the next.
LocalAppServer& sharedServer() {
  static LocalAppServer server;
  return server;
}

class ClientSignInTest : public AppSandboxTest {
 protected:
  // The deployment is pointed at the test server before the two hosts are read, so that the
  // addresses set here lead to it.
  void SetUp() override {
    sharedServer().pointDeploymentHere();
    NSUserDefaults::standardUserDefaults().setString("device-e2e", kCacheDeviceId);
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    setBmr_Host(NSString_VTCategory::getHostAddress());
  }

  // Turns a callback request into a plain return value by running the sandbox until either
  // callback has fired. The outcome is shared with both callbacks, so one that fires after the
  // wait was given up still writes to live memory.
  template <typename Send>
  Outcome await(Send send) {
    auto outcome = std::make_shared<Outcome>();
    send(
        [outcome](const WebService::Operation& operation, const Data& answer) {
          outcome->done = outcome->succeeded = true;
          outcome->status = operation->statusCode();
          outcome->text.assign(answer.begin(), answer.end());
        },
        [outcome](const WebService::Operation& operation, const NSError&) {
          outcome->done = true;
          outcome->status = operation->statusCode();
        });
    // EXPECT and not ASSERT, which cannot be used in a function returning a value. After a timeout
    // the caller gets an outcome with succeeded false and status 0.
    EXPECT_TRUE(sandbox.runUntil([outcome] { return outcome->done; }));
    return *outcome;
  }

  Outcome request(const std::string& url, const Value& body) {
    return await([&](auto success, auto failure) { WebService::request_server(url, body, "text", success, failure); });
  }

  // Sends the body text as it is given, with the token in the address, so a test can spoil either
  // one; request takes a plain value instead.
  Outcome requestRaw(const std::string& url, const std::string& bodyText) {
    return await([&](auto success, auto failure) {
      WebService::request_url(url, bodyText, "text", false, success, failure);
    });
  }

  // Returns the parsed envelope without judging its code, which is left to the caller.
  Value signIn() {
    const Value body = Utility::makeLoginRequestBody(LocalAppServer::kDemoAccount, sharedServer().demoPassword(), 2,
                                                     LocalAppServer::kDemoEnterprise);
    const Outcome outcome = request(bmr_public_host() + "/api/bmr/login", body);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.status, 200);
    return Utility::parseHttpResponse(outcome.text);
  }
};

TEST_F(ClientSignInTest, TheClientSignsInAndRefreshesTheUserRecordOverRealHttp) {
  const Value envelope = signIn();
  ASSERT_EQ(envelope["success"], 1) << envelope.dump();
  ASSERT_EQ(envelope["code"], 1) << envelope.dump();
  const Value& info = envelope["data"]["user_info"];
  EXPECT_EQ(info["bmr_user_id"], LocalAppServer::kDemoUserId);
  EXPECT_EQ(info["tenant_code"], LocalAppServer::kDemoEnterprise);
  EXPECT_EQ(info["cloud"]["host"], sharedServer().baseURL());

  const Outcome refreshed =
      request(bmr_public_host() + "/api/bmr/get-user-info",
              {{"device_id", "device-e2e"}, {"bmr_user_id", LocalAppServer::kDemoUserId},
               {"tenant_code", LocalAppServer::kDemoEnterprise}, {"app_cache_host", sharedServer().baseURL()}});
  ASSERT_TRUE(refreshed.succeeded);
  const Value again = Utility::parseHttpResponse(refreshed.text);
  EXPECT_EQ(again["code"], 1) << refreshed.text;
  EXPECT_EQ(again["data"]["user_info"]["name"], info["name"]);
}

// The directory of IM users is served to a signed-in client only: the client's own fetch, made after
// its sign-in on a background queue, carries the session it was given.
TEST_F(ClientSignInTest, TheClientsImUserFetchCarriesTheSessionOfItsSignIn) {
  ASSERT_EQ(signIn()["code"], 1);
  // signIn here just parses the answer, so the user id is put into the client's defaults by hand
  // before the fetch.
  NSUserDefaults::standardUserDefaults().setString(LocalAppServer::kDemoUserId, kUserDefaultsBmrUserId);
  // The receiver may run on another thread than the test, so the records are written and polled
  // under the mutex. The optional tells "nothing yet" from an empty list.
  struct Received {
    std::mutex mutex;
    std::optional<Value> records;
  };
  auto received = std::make_shared<Received>();
  WebService::setImUserRecordsReceiver([received](const Value& records) {
    std::lock_guard<std::mutex> lock(received->mutex);
    received->records = records;
  });
  WebService::syncGetImUserInfo(Value::array({"im10001"}));
  const bool arrived = sandbox.runUntil([received] {
    std::lock_guard<std::mutex> lock(received->mutex);
    return received->records.has_value();
  });
  // Taken away before the first ASSERT, which would leave the test early and keep the receiver in
  // place for later tests.
  WebService::setImUserRecordsReceiver(nullptr);
  ASSERT_TRUE(arrived);
  ASSERT_EQ(received->records->size(), 1u);
  // The receiver gets the client's own key, bmrUserId, where the server's record says bmr_user_id.
  EXPECT_EQ((*received->records)[0]["bmrUserId"], "u10001");
}

TEST_F(ClientSignInTest, AWrongPasswordIsARefusalWithTheServersMessage) {
  const Value body = Utility::makeLoginRequestBody(LocalAppServer::kDemoAccount, "not-the-password", 2,
                                                   LocalAppServer::kDemoEnterprise);
  const Outcome outcome = request(bmr_public_host() + "/api/bmr/login", body);
  // A refused sign-in is still an answered request: the success callback runs and the envelope has
  // success 1, with the refusal in its code, -2.
  ASSERT_TRUE(outcome.succeeded);
  const Value envelope = Utility::parseHttpResponse(outcome.text);
  EXPECT_EQ(envelope["success"], 1);
  EXPECT_EQ(envelope["code"], -2);
  EXPECT_FALSE(envelope["message"].get<std::string>().empty());
}

TEST_F(ClientSignInTest, ATamperedBodyAWrongTokenAndAnUnknownActionReachTheFailureCallback) {
  const std::string login = bmr_public_host() + "/api/bmr/login";
  const std::string good = WebService::makeAES(Utility::makeLoginRequestBody("demo", "x", 2, "cfdemo"), login);
  std::string tampered = good;
  // Puts an A in the middle, or a B where an A already stood, so the text surely differs while its
  // length stays the same.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';

  // The token is a fresh one, so the 400 comes from the body alone; the next request turns this
  // round, with the untouched body and a wrong token giving 401.
  const Outcome tamperedOutcome = requestRaw(login + "?access_token=" + WebService::makeAccessToken(), tampered);
  EXPECT_FALSE(tamperedOutcome.succeeded);
  EXPECT_EQ(tamperedOutcome.status, 400);

  const Outcome wrongToken = requestRaw(login + "?access_token=MTUrKDNkUQQpDkV3CFDwIZAyNHU''", good);
  EXPECT_FALSE(wrongToken.succeeded);
  EXPECT_EQ(wrongToken.status, 401);

  // Sent by the client's usual way, so the action's name is the one thing wrong with it.
  const Outcome unknown = request(bmr_public_host() + "/api/bmr/no-such-action", Value::object());
  EXPECT_FALSE(unknown.succeeded);
  EXPECT_EQ(unknown.status, 404);
}

}  // namespace
