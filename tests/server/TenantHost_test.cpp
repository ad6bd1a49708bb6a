/*
 * Starts one real server and asks it over HTTP for what the client opens on the tenant host: fixed
 * pages and pictures, uploaded objects, and the link of a pushed message. Uploads go through the
 * client's own ObjectStorageClient and are read back with a plain GET under "/objects/cfn-test/",
 * so signing, key checks, storing and serving are tested as one path. Server and data folder are
 * shared between tests, and a stored object stays, so a test that stores something needs a key no
 * other test uses. The deployment test alone needs no server.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ChengfanPaths.h"
#include "platform/services/ObjectStorageClient.h"
#include "server/AppServer.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace tenant_host_test {

// Started by the first test that asks for it and kept until the program ends, so what one test
// stores is still there for the next.
LocalAppServer& sharedServer() {
  static LocalAppServer server;
  return server;
}

TEST(TenantHost, ThePagesTheClientOpensAndTheSeededPicturesAreServed) {
  httplib::Client http("127.0.0.1", sharedServer().port());
  for (const char* path : {"/bmrhelp/login/list-login.html", "/bmrdownload/index.html", "/bmrdownload/jump.html", "/kf/index.html",
                           "/images/mPubNotice_640.png", "/images/cfn_qq_share.png", "/apps/app.html?code=notice",
                           "/apps/bridge.html", "/apps/media.html", "/apps/media.js", "/icons/media.svg", "/apps/app.js", "/icons/logo.svg", "/www/cfnbridge.js",
                           "/avatars/u10000.svg"}) {
    const auto result = http.Get(path);
    ASSERT_TRUE(result) << path;
    EXPECT_EQ(result->status, 200) << path;
  }
  EXPECT_EQ(http.Get("/avatars/u99999.svg")->status, 404);
  // Nothing outside the pages folder.
  EXPECT_EQ(http.Get("/../CMakeLists.txt")->status, 404);
  // "%2e%2e" is ".." percent-encoded: decoded, the path is "/apps/../../CMakeLists.txt", one level
  // above the pages folder like the plain one before it. A check made only on the undecoded text
  // would let it through.
  EXPECT_EQ(http.Get("/apps/%2e%2e/%2e%2e/CMakeLists.txt")->status, 404);
}

TEST(TenantHost, TheSignInHelpSendsTheUserToTheServersLogForSmsCodes) {
  httplib::Client http("127.0.0.1", sharedServer().port());
  const auto help = http.Get("/bmrhelp/login/list-login.html");
  ASSERT_TRUE(help);
  EXPECT_NE(help->body.find("server.log"), std::string::npos) << "the codes are in the log file, not the terminal";
  // The phrase means "terminal output of": the page must not send the user there for the codes as
  // well.
  EXPECT_EQ(help->body.find("的终端输出"), std::string::npos);
}

// The web container's "反馈" opens this address on the tenant host: a page, not an empty 404.
TEST(TenantHost, TheFeedbackPageIsServed) {
  httplib::Client http("127.0.0.1", sharedServer().port());
  const auto page = http.Get("/feedback/feedback/feedback?bmr_user_id=x&__from=setting");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>反馈</title>"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos)
      << page->get_header_value("Content-Type");
}

TEST(TenantHost, TheClientDeploymentPointsTheCustomerServiceAtThisServer) {
  // The base address is only text put into the result, so nothing has to listen on port 9000. The
  // page expected below is that address followed by "/kf/index.html".
  const std::string written = cfserver::clientDeploymentFor(CHENGFAN_RESOURCES_DIR "/deployment.json",
                                                            "http://127.0.0.1:9000", cfserver::ImServerSettings{});
  const auto deployment = nlohmann::json::parse(written);
  EXPECT_EQ(deployment["customer_service"]["page"], "http://127.0.0.1:9000/kf/index.html");
  EXPECT_FALSE(deployment["customer_service"]["salt"].get<std::string>().empty()) << "the salt stays";
}

// Gives each test a small source file and a put() that uploads it as the client would. A test may
// rewrite the file between two puts to send other bytes under the same key.
class ObjectUploadTest : public ::testing::Test {
 protected:
  // Runs before each test, so a test that changed the file does not pass its bytes on to the next.
  // The unnamed stream closes at the end of its statement, which puts the bytes on disk before an
  // upload reads them.
  void SetUp() override {
    file = sharedServer().dataDir() + "/upload-source.txt";
    std::ofstream(file) << "a picture's bytes";
  }

  ObjectStoragePutResult put(const std::string& secret, const std::string& key) {
    ObjectStorageConfiguration configuration;
    configuration.virtualHostStyle = false;
    configuration.maxRetryCount = 0;
    const ObjectStorageClient client(sharedServer().baseURL(), {"CFDEVSHARED00001", secret}, configuration);
    ObjectStoragePutRequest request;
    request.bucketName = "cfn-test";
    request.objectKey = key;
    request.uploadingFilePath = file;
    request.contentType = "image/png";
    return client.putObject(request);
  }

  std::string file;
};

TEST_F(ObjectUploadTest, TheClientsSignedPutIsKeptAndServedAtThePublicAddress) {
  const auto result = put("devSharedSecret000000000000001", "0000/bmr/upload/notice/photo 1.png");
  ASSERT_TRUE(result.succeeded()) << result.error->localizedDescription;
  httplib::Client http("127.0.0.1", sharedServer().port());
  // The key was put with a space and is asked for with "%20": both must lead to the same object.
  const auto fetched = http.Get("/objects/cfn-test/0000/bmr/upload/notice/photo%201.png");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, "a picture's bytes");
}

TEST_F(ObjectUploadTest, AWrongSignatureOrAKeyLeavingTheBucketIsRefusedAndNothingIsWritten) {
  EXPECT_EQ(put("not-the-secret", "0000/bmr/upload/x/a.png").statusCode, 403);
  // The secret is the right one here, so the 400 is about the key and not the signature.
  EXPECT_EQ(put("devSharedSecret000000000000001", "0000/../../escape.png").statusCode, 400);
  EXPECT_FALSE(std::filesystem::exists(sharedServer().dataDir() + "/objects/cfn-test/0000/bmr/upload/x/a.png"));
  // Where the second key would land: from "objects/cfn-test/0000", two steps up is "objects".
  EXPECT_FALSE(std::filesystem::exists(sharedServer().dataDir() + "/objects/escape.png"));
}

TEST_F(ObjectUploadTest, AnObjectIsNeverReplacedButARetryOfTheSameBytesSucceeds) {
  const std::string key = "0000/bmr/upload/notice/once.png";
  ASSERT_TRUE(put("devSharedSecret000000000000001", key).succeeded());
  EXPECT_TRUE(put("devSharedSecret000000000000001", key).succeeded()) << "the same bytes: a retry";
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "someone else's bytes"; }
  // Signed correctly, so this 403 is the refusal to replace an object, not a bad signature. The
  // GET below shows that the first bytes are still the ones served.
  EXPECT_EQ(put("devSharedSecret000000000000001", key).statusCode, 403);
  httplib::Client http("127.0.0.1", sharedServer().port());
  const auto fetched = http.Get("/objects/cfn-test/" + key);
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->body, "a picture's bytes");
  // Served so that an uploaded page cannot run script on the tenant's origin.
  EXPECT_EQ(fetched->get_header_value("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(fetched->get_header_value("Content-Security-Policy").find("sandbox"), std::string::npos);
}

// A page that gives no app code uploads to "0000/bmr/upload//<id>" and is told that address.
TEST_F(ObjectUploadTest, AnEmptyPartInsideTheKeyIsTheClientsAndIsReadBackWhereItWasPut) {
  ASSERT_TRUE(put("devSharedSecret000000000000001", "0000/bmr/upload//no-app.png").succeeded());
  httplib::Client http("127.0.0.1", sharedServer().port());
  const auto fetched = http.Get("/objects/cfn-test/0000/bmr/upload//no-app.png");
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->status, 200);
  EXPECT_EQ(fetched->body, "a picture's bytes");
  // At either end an empty part names no object.
  EXPECT_EQ(put("devSharedSecret000000000000001", "/0000/bmr/upload/x/a.png").statusCode, 400);
  EXPECT_EQ(put("devSharedSecret000000000000001", "0000/bmr/upload/x/").statusCode, 400);
}

// A pushed message opens "/api/sso/open?sn=": its random serial number leads to the message's page.
TEST(TenantHost, APushedMessagesPageLeadsToTheMessageAndNothingElseDoes) {
  // A second run of the program writes the message into the data folder of the server already
  // running, which must then answer for it without a restart.
  const auto posted = LocalAppServer::runToEnd(
      {"--data", sharedServer().dataDir(), "--post-message",
       R"({"bmr_user_id":"u10000","app_code":"notice","msg_type":"news","msg_content":{"articles":[{"title":"t","url":"/apps/app.html?code=notice&article=9"}]}})"});
  ASSERT_EQ(posted.status, 0) << posted.err;
  const auto at = posted.out.find(", sn ");
  ASSERT_NE(at, std::string::npos) << posted.out;
  // ", sn " is five characters long, so the serial number starts at `at + 5`; it is 32 hexadecimal
  // digits.
  const std::string sn = posted.out.substr(at + 5, 32);
  EXPECT_EQ(sn.find_first_not_of("0123456789abcdef"), std::string::npos) << sn;

  httplib::Client http("127.0.0.1", sharedServer().port());
  const auto opened = http.Get("/api/sso/open?sn=" + sn + "&__from=bmr&bmr_user_id=x");
  ASSERT_TRUE(opened);
  // httplib does not follow redirects unless told to, so the 302 itself is seen here. Its Location
  // is the message's own address on this server, without the "__from" and "bmr_user_id" of the
  // request.
  EXPECT_EQ(opened->status, 302);
  EXPECT_EQ(opened->get_header_value("Location"), sharedServer().baseURL() + "/apps/app.html?code=notice&article=9");
  // Too short, empty, and of the right length with only the last digit wrong: a near match must
  // not open the message.
  for (const std::string& other : {std::string("1"), std::string(""), sn.substr(0, 31) + "x"}) {
    const auto refused = http.Get("/api/sso/open?sn=" + other);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 404) << other;
  }
}

// The store keeps keys as paths: a key that is another key's folder, or one below another key, has no
// place. Each is refused with the store's own error; a key that was a folder made "link" fail and
// the check for a retry read the folder through a stream that threw, which answered 500.
TEST_F(ObjectUploadTest, AKeyThatIsAnotherKeysFolderOrBelowAnotherKeyIsAConflict) {
  const std::string secret = "devSharedSecret000000000000001";
  ASSERT_TRUE(put(secret, "0000/bmr/upload/conflict/d/x").succeeded());
  // Storing "d/x" made "d" a folder, so an object named "d" has no file name left to take.
  const auto folder = put(secret, "0000/bmr/upload/conflict/d");
  EXPECT_EQ(folder.statusCode, 409);
  ASSERT_TRUE(folder.error);
  EXPECT_EQ(folder.error->localizedDescription, "DirAlreadyExists (HTTP status 409)");

  ASSERT_TRUE(put(secret, "0000/bmr/upload/conflict/f").succeeded());
  // The other way round: "f" is a file now, so nothing can be stored below it.
  const auto below = put(secret, "0000/bmr/upload/conflict/f/x");
  EXPECT_EQ(below.statusCode, 409);
  ASSERT_TRUE(below.error);
  EXPECT_EQ(below.error->localizedDescription, "FileAlreadyExists (HTTP status 409)");

  httplib::Client http("127.0.0.1", sharedServer().port());
  // Neither refusal may have harmed the object that was there first.
  EXPECT_EQ(http.Get("/objects/cfn-test/0000/bmr/upload/conflict/d/x")->body, "a picture's bytes");
  EXPECT_EQ(http.Get("/objects/cfn-test/0000/bmr/upload/conflict/f")->body, "a picture's bytes");
}

TEST_F(ObjectUploadTest, AKeyPartTooLongForAFileNameIsBadInputNotAFault) {
  // Usual Linux file systems allow 255 bytes in a file name, so a part of 300 cannot be stored.
  // The client must get a 400 for it, not a server error.
  EXPECT_EQ(put("devSharedSecret000000000000001", "0000/bmr/upload/x/" + std::string(300, 'a')).statusCode, 400);
}

}  // namespace tenant_host_test
}  // namespace
