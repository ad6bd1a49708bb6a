/*
 * Sends the server faulty requests and checks how each is told to the client. Faults of the
 * envelope itself (token, encryption, JSON, action name) get an HTTP error status, while a fault
 * in the fields of a readable request gets status 200 with `success` unset and a message. `raw`
 * sends a body and token just as given, for requests that must be broken; `post` sends well-formed
 * ones. The tests share one server, so none may change data that another reads.
 */
#include <gtest/gtest.h>

#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace protocol_test {

// One server for the tests that leave its data as they found it.
LocalAppServer& sharedServer() {
  // Built at the first call and kept until the program ends; each test makes only a client of its
  // own.
  static LocalAppServer server;
  return server;
}

TEST(Protocol, EveryFaultOfARequestGetsItsOwnStatusAndAFailureEnvelope) {
  ServerClient client(sharedServer().port());
  const std::string goodBody = client.cipherText({{"bmr_user_id", LocalAppServer::kDemoUserId}, {"device_id", "d"}});
  std::string flipped = goodBody;
  // One Base64 letter is swapped for another, so the body still decodes and the fault is found in
  // the cipher text, not in the Base64 as with "not base64!".
  flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string action;
    std::string body;
    std::string token;
    int status;
  };
  const Case cases[] = {
      {"wrong token", "get-user-info", goodBody, client.token() + "x", 401},
      {"no token", "get-user-info", goodBody, "", 401},
      {"body not Base64", "get-user-info", "not base64!", client.token(), 400},
      {"tampered cipher text", "get-user-info", flipped, client.token(), 400},
      {"cipher text of no JSON", "get-user-info", cfserver::encipher("{oops", client.secrets().appKeyText),
       client.token(), 400},
      {"JSON that is no dictionary", "get-user-info", cfserver::encipher("[1,2]", client.secrets().appKeyText),
       client.token(), 400},
      {"body under another key", "get-user-info", cfserver::encipher("{}", "otherKey001"), client.token(), 400},
      {"unknown action", "no-such-action", goodBody, client.token(), 404},
  };
  for (const Case& c : cases) {
    const auto answer = client.raw(c.action, c.body, c.token);
    EXPECT_EQ(answer.status, c.status) << c.name;
    // Fatal, since the lines below index the envelope by key.
    ASSERT_TRUE(answer.envelope.is_object()) << c.name;
    EXPECT_EQ(answer.envelope["success"], 0) << c.name;
    EXPECT_TRUE(answer.envelope["data"].is_string() && !answer.envelope["data"].get<std::string>().empty()) << c.name;
  }
  // The server lives on after all of them.
  EXPECT_EQ(client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}).code(), 1);
}

TEST(Protocol, AMissingOrMistypedFieldIsAFailureWithAMessageTheClientShows) {
  ServerClient client(sharedServer().port());
  const struct {
    const char* action;
    cfserver::Json body;
    const char* expectedText;
  } cases[] = {
      {"login", {{"login_type", "2"}, {"password", "x"}}, "user_code"},
      {"login", {{"login_type", "x"}, {"user_code", "a"}, {"password", "x"}}, "login_type"},
      {"check-phone", {{"type", "0"}, {"phone", {{"nested", 1}}}}, "phone"},
      {"get-captcha", cfserver::Json::object(), "phone"},
  };
  for (const auto& c : cases) {
    const auto answer = client.post(c.action, c.body);
    EXPECT_EQ(answer.status, 200) << c.action;
    EXPECT_FALSE(answer.success()) << c.action;
    // The message has to name the field at fault, so the client's user can tell which one it was.
    EXPECT_NE(answer.envelope["data"].get<std::string>().find(c.expectedText), std::string::npos)
        << answer.envelope.dump();
  }
}

TEST(Protocol, ATrailingQuestionMarkActionIsServedAndAnswersCarryTheHandlingTime) {
  ServerClient client(sharedServer().port());
  // "update-device-token?" reaches the server as the action with the token after "&".
  auto answer = client.raw("update-device-token?", client.cipherText({{"bmr_user_id", "nobody"}, {"device_id", "d"}}),
                           client.token());
  // An unknown action gets 404, so 200 shows that the name with "?" was recognised; the failure
  // comes from the user "nobody".
  EXPECT_EQ(answer.status, 200);
  EXPECT_FALSE(answer.success());
  answer = client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}});
  EXPECT_EQ(answer.serverTiming.rfind("handle;dur=", 0), 0u) << answer.serverTiming;
}

}  // namespace protocol_test
}  // namespace
