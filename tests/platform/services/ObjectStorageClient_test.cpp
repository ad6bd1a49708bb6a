/*
 * Uploads small files through ObjectStorageClient to a fake store on a local port and checks both
 * ends: the result handed to the caller, and the requests and objects the store recorded. The
 * fixture registers one key pair with the fake, which checks each signature against it. A typical
 * test writes a file into the sandbox, describes it with put() and sends it through client();
 * tests that need another address build their own client. The signer is also checked alone at the
 * end, against fixed strings and the fake's own sign().
 */
#include "platform/services/ObjectStorageClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "ChengfanPaths.h"
#include "platform/foundation/NSURLSession.h"
#include "platform/services/ObjectStorageSigner.h"
#include "tests/platform/foundation/LoopbackServers.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/storage/FakeObjectStorage.h"

namespace {

constexpr const char* kKeyId = "AKID0123456789AB";
constexpr const char* kSecret = "secret0123456789abcdefghijklmn";

class ObjectStorageClientTest : public AppSandboxTest {
 protected:
  // Without this pair the fake could not verify any signature, so it has to be registered before
  // the first upload of a test.
  ObjectStorageClientTest() { storage.addKeyPair(kKeyId, kSecret); }

  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
  // before the path is returned. The client can therefore read the whole file at once. Binary mode
  // keeps the bytes as given.
  std::string writeFile(const std::string& name, const std::string& bytes) {
    const std::string path = sandbox.path("tmp/" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Each call builds a new client with the registered key id. Only the secret can be swapped,
  // which is how a signature mismatch is produced.
  ObjectStorageClient client(ObjectStorageConfiguration configuration = pathStyle(),
                             const std::string& secret = kSecret) {
    return ObjectStorageClient(storage.endpoint(), {kKeyId, secret}, configuration);
  }

  static ObjectStorageConfiguration pathStyle() {
    ObjectStorageConfiguration configuration;
    // With the bucket in the path, the fake can be reached at its plain address; no host name per
    // bucket has to resolve.
    configuration.virtualHostStyle = false;
    // Two retries allow three attempts in all. The attempt counts expected in the retry test
    // follow from this number.
    configuration.maxRetryCount = 2;
    return configuration;
  }

  static ObjectStoragePutRequest put(const std::string& key, const std::string& path) {
    ObjectStoragePutRequest request;
    request.bucketName = "cfn-test";
    request.objectKey = key;
    request.uploadingFilePath = path;
    return request;
  }

  // GoogleTest builds a new fixture for each test, so objects, requests and told failures do not
  // carry over from one test to the next.
  FakeObjectStorage storage;
};

TEST_F(ObjectStorageClientTest, StoresTheFileUnderBucketAndKeyWithAValidSignature) {
  const std::string bytes(200000, 'x');
  auto request = put("0000/bmr/upload/20000/bmrLocalResource_AB", writeFile("picture", bytes));
  std::atomic<std::int64_t> lastTotal{0};
  std::atomic<std::int64_t> summed{0};
  std::atomic<std::int64_t> expected{0};
  // The first argument is the step since the last call, the second the running total and the third
  // the full size. The steps must add up to 200000, and the total must rise with each call, so a
  // call that reports no new bytes fails the test.
  request.uploadProgress = [&](std::int64_t sent, std::int64_t total, std::int64_t all) {
    summed += sent;
    EXPECT_GT(total, lastTotal.load());
    lastTotal = total;
    expected = all;
  };

  const auto result = client().putObject(request);

  // The streamed message is evaluated only when the assertion fails, so error is read only when
  // there is one.
  ASSERT_TRUE(result.succeeded()) << result.error->localizedDescription;
  EXPECT_EQ(result.statusCode, 200);
  EXPECT_EQ(result.eTag, "\"fake-etag\"");
  const auto stored = storage.object("cfn-test", "0000/bmr/upload/20000/bmrLocalResource_AB");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->body, bytes);
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_TRUE(storage.requests()[0].signatureValid);
  EXPECT_EQ(storage.requests()[0].header("Date"), ObjectStorageSigner::httpDate(sandbox.now()));
  // Empty header fields stay off the wire.
  EXPECT_EQ(storage.requests()[0].header("Content-Type"), "");
  EXPECT_EQ(summed.load(), 200000);
  EXPECT_EQ(lastTotal.load(), 200000);
  EXPECT_EQ(expected.load(), 200000);
}

TEST_F(ObjectStorageClientTest, VirtualHostStyleNamesTheBucketInTheHost) {
  ObjectStorageConfiguration configuration = pathStyle();
  configuration.virtualHostStyle = true;
  // The address uses localhost because a bucket label can be put in front of a host name but not
  // in front of an IP address.
  ObjectStorageClient virtualHost("http://localhost:" + std::to_string(storage.port()), {kKeyId, kSecret},
                                  configuration);
  // The space becomes %20, while the slash stays as it is because it separates path segments.
  EXPECT_EQ(virtualHost.requestURL("cfn-test", "a b/c"),
            "http://cfn-test.localhost:" + std::to_string(storage.port()) + "/a%20b/c");

  const auto result = virtualHost.putObject(put("0000/bmr/upload/app/x", writeFile("x", "hello")));

  ASSERT_TRUE(result.succeeded()) << result.error->localizedDescription;
  // The path holds only the key here, so finding the object under cfn-test shows that the bucket
  // was taken from the host name.
  ASSERT_TRUE(storage.object("cfn-test", "0000/bmr/upload/app/x"));
}

TEST_F(ObjectStorageClientTest, SignsKeysWithEscapedCharactersAndHeaderFieldsAsSent) {
  auto request = put("0000/bmr/upload/应用/voice 1.mp3", writeFile("voice", "mp3"));
  // The signed string has places for the content type and the MD5, so the signature only holds if
  // both fields are sent exactly as they were signed.
  request.contentType = "audio/mpeg";
  request.contentMd5 = "KNr9Soy18zBl6Ty8g4YlYw==";  // MD5 of "mp3"

  const auto result = client().putObject(request);

  ASSERT_TRUE(result.succeeded()) << result.error->localizedDescription;
  ASSERT_EQ(storage.requests().size(), 1u);
  EXPECT_TRUE(storage.requests()[0].signatureValid);
  EXPECT_EQ(storage.requests()[0].key, "0000/bmr/upload/应用/voice 1.mp3");
  EXPECT_EQ(storage.object("cfn-test", "0000/bmr/upload/应用/voice 1.mp3")->contentType, "audio/mpeg");

  // The next upload on this thread (its transfer kept from the last one) carries its own fields only.
  ASSERT_TRUE(client().putObject(put("0000/bmr/upload/app/plain", writeFile("plain", "bytes"))).succeeded());
  ASSERT_EQ(storage.requests().size(), 2u);
  EXPECT_TRUE(storage.requests()[1].signatureValid);
  EXPECT_EQ(storage.requests()[1].header("Content-Type"), "");
  EXPECT_EQ(storage.requests()[1].header("Content-MD5"), "");
  EXPECT_EQ(storage.object("cfn-test", "0000/bmr/upload/app/plain")->body, "bytes");
}

TEST_F(ObjectStorageClientTest, DotSegmentsInAKeyAreSentAsSigned) {
  // Resolving the dot segments as URL software commonly does would turn this key into
  // 0000/escape/x, which is no longer the key that was signed.
  const auto result = client().putObject(put("0000/bmr/upload/../../escape/x", writeFile("dots", "1")));

  ASSERT_TRUE(result.succeeded()) << result.error->localizedDescription;
  EXPECT_TRUE(storage.object("cfn-test", "0000/bmr/upload/../../escape/x"));
  EXPECT_FALSE(storage.object("cfn-test", "escape/x"));
}

TEST_F(ObjectStorageClientTest, RetriesServerFailuresUpToTheRetryCount) {
  const std::string path = writeFile("retry", "abc");

  // Attempts one and two get the 503 and the third is stored, so the upload succeeds with attempts
  // at 3.
  storage.failNextPuts(2, 503);
  const auto recovered = client().putObject(put("k/recovered", path));
  EXPECT_TRUE(recovered.succeeded());
  EXPECT_EQ(recovered.attempts, 3);

  // Now the failure stands, and the same limit ends the upload: one try plus two retries. The
  // result keeps the server's status and error text.
  storage.setFailureStatus(500);
  const auto failed = client().putObject(put("k/failed", path));
  ASSERT_FALSE(failed.succeeded());
  EXPECT_EQ(failed.attempts, 3);
  EXPECT_EQ(failed.statusCode, 500);
  EXPECT_EQ(failed.error->domain, ObjectStorageServerErrorDomain);
  EXPECT_EQ(failed.error->localizedDescription, "InternalError: failing as told (HTTP status 500)");
  EXPECT_FALSE(storage.object("cfn-test", "k/failed"));
}

TEST_F(ObjectStorageClientTest, AWrongSecretIsRefusedOnceWithoutRetrying) {
  const auto result = client(pathStyle(), "wrong-secret").putObject(put("k/x", writeFile("wrong", "abc")));

  ASSERT_FALSE(result.succeeded());
  EXPECT_EQ(result.statusCode, 403);
  // The configuration would allow two retries, so a count of 1 shows that a 403 ends the upload at
  // once.
  EXPECT_EQ(result.attempts, 1);
  EXPECT_NE(result.error->localizedDescription.find("SignatureDoesNotMatch"), std::string::npos);
  EXPECT_TRUE(storage.objects().empty());
}

TEST_F(ObjectStorageClientTest, ClientSideFailuresNeverReachTheEndpoint) {
  struct Case {
    const char* name;
    ObjectStoragePutRequest request;
    long code;
  };
  const std::string file = writeFile("ok", "abc");
  auto badType = put("k", file);
  // A line break inside the value would end the Content-Type field and start another one, so the
  // client has to refuse it.
  badType.contentType = "text/plain\r\nX-Injected: 1";
  const Case cases[] = {
      {"missing file", put("k", sandbox.path("tmp/none")), ObjectStorageClientErrorFileCantRead},
      {"empty key", put("", file), ObjectStorageClientErrorInvalidArgument},
      {"line break in key", put("a\nb", file), ObjectStorageClientErrorInvalidArgument},
      {"line break in a header", badType, ObjectStorageClientErrorInvalidArgument},
  };
  for (const auto& c : cases) {
    const auto result = client().putObject(c.request);
    ASSERT_FALSE(result.succeeded()) << c.name;
    EXPECT_EQ(result.error->domain, ObjectStorageClientErrorDomain) << c.name;
    EXPECT_EQ(result.error->code, c.code) << c.name;
  }
  // One check after the loop covers every case: had any of them been sent, the fake would hold a
  // request.
  EXPECT_TRUE(storage.requests().empty());
}

TEST_F(ObjectStorageClientTest, AnEndpointThatIsGoneFailsWithTheNetworkError) {
  int port = 0;
  {
    // Starting a fake and destroying it at the end of this scope yields a port that was just in
    // use and has no listener now.
    FakeObjectStorage gone;
    port = gone.port();
  }
  ObjectStorageConfiguration configuration = pathStyle();
  configuration.maxRetryCount = 0;
  ObjectStorageClient unreachable("http://127.0.0.1:" + std::to_string(port), {kKeyId, kSecret}, configuration);

  const auto result = unreachable.putObject(put("k", writeFile("net", "abc")));

  ASSERT_FALSE(result.succeeded());
  EXPECT_EQ(result.error->code, ObjectStorageClientErrorNetwork);
  // No HTTP answer arrived, so there is no status to report and it stays 0.
  EXPECT_EQ(result.statusCode, 0);
}

// An endpoint over TLS whose certificate only the URL loading's extra authority vouches for: trusted
// while that authority is set, refused before.
TEST_F(ObjectStorageClientTest, AnEndpointOverTlsIsTrustedAsTheUrlLoadingTrustsIt) {
  const std::string fixtures = CHENGFAN_SOURCE_DIR "/tests/platform/foundation/fixtures/";
  LoopbackServer endpoint(std::make_unique<httplib::SSLServer>((fixtures + "server-cert.pem").c_str(),
                                                                (fixtures + "server-key.pem").c_str()));
  std::atomic<int> stored{0};
  endpoint->Put(R"(/cfn-test/.*)", [&stored](const httplib::Request&, httplib::Response& out) {
    ++stored;
    out.set_header("ETag", "\"tls-etag\"");
  });
  endpoint.start();
  ObjectStorageConfiguration configuration = pathStyle();
  configuration.maxRetryCount = 0;
  ObjectStorageClient overTls(endpoint.url("", "https"), {kKeyId, kSecret}, configuration);
  const auto request = put("k", writeFile("tls", "abc"));

  // The same client and request are used twice, so the authority file is the only thing that
  // differs between the refusal and the success.
  const auto refused = overTls.putObject(request);
  ASSERT_FALSE(refused.succeeded());
  EXPECT_EQ(refused.error->code, ObjectStorageClientErrorNetwork);
  // The handler never ran: the connection failed before an HTTP request got through.
  EXPECT_EQ(stored, 0);

  NSURLSession::setAdditionalCAFile(fixtures + "test-ca.pem");
  const auto trusted = overTls.putObject(request);
  // The setting is shared by the whole process. It is taken back before the assertion, because a
  // failing ASSERT leaves the test at once and would keep the authority set for later tests.
  NSURLSession::setAdditionalCAFile("");
  ASSERT_TRUE(trusted.succeeded()) << trusted.error->localizedDescription;
  EXPECT_EQ(trusted.eTag, "\"tls-etag\"");
  EXPECT_EQ(stored, 1);
}

TEST(ObjectStorageSignerTest, SignsTheCanonicalStringWithHmacSha1) {
  const std::string toSign = ObjectStorageSigner::stringToSign("PUT", "", "image/jpeg", "Thu, 15 Jan 2026 08:00:00 GMT",
                                                               ObjectStorageSigner::canonicalizedResource("b", "k/1"));
  // An empty field still keeps its line, hence the two line breaks after PUT.
  EXPECT_EQ(toSign, "PUT\n\nimage/jpeg\nThu, 15 Jan 2026 08:00:00 GMT\n/b/k/1");
  EXPECT_EQ(ObjectStorageSigner::signature("secret", toSign), FakeObjectStorage::sign("secret", toSign));
  // A known vector: HMAC-SHA1("key", "The quick brown fox jumps over the lazy dog").
  EXPECT_EQ(ObjectStorageSigner::signature("key", "The quick brown fox jumps over the lazy dog"),
            "3nybhbi3iqa8ino29wqQcBydtNk=");
  // 1768464000 is 20468 days of 86400 seconds plus 28800 seconds, so the text must read 08:00:00
  // GMT with no local offset applied.
  EXPECT_EQ(ObjectStorageSigner::httpDate(Clock::fromSecondsSince1970(1768464000)), "Thu, 15 Jan 2026 08:00:00 GMT");
}

}  // namespace
