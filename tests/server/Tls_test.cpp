#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

// A certificate for 127.0.0.1 made with the openssl tool into `folder`; false when that failed.
bool makeCertificate(const std::string& folder) {
  const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                              " -addext subjectAltName=IP:127.0.0.1 -keyout '" + folder + "/key.pem' -out '" +
                              folder + "/cert.pem' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

TEST(Tls, WithTheGivenCertificateTheServerSpeaksHttpsAndAClientTrustingItsCaSignsIn) {
  // The certificate lives in a folder of its own fixture server, removed with it.
  LocalAppServer holder({.seedDemo = false});
  ASSERT_TRUE(makeCertificate(holder.dataDir()));
  // Its deadlines stand still: what is answered is not answered because a deadline freed a worker.
  LocalAppServer server({.extraArguments = {"--tls-cert", holder.dataDir() + "/cert.pem", "--tls-key",
                                            holder.dataDir() + "/key.pem"},
                         .manualClock = true});
  EXPECT_EQ(server.baseURL().rfind("https://", 0), 0u);

  // More half-begun handshakes than there are workers hold none of them.
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 100; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(stalled.back()->send(std::string("\x16\x03\x01", 3)));
  }
  const ServerClient plain(server.port());
  httplib::SSLClient tls("127.0.0.1", server.port());
  tls.set_ca_cert_path((holder.dataDir() + "/cert.pem").c_str());
  tls.enable_server_certificate_verification(true);
  const cfserver::Json body = {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                               {"tenant_code", "cfdemo"}, {"device_id", "d"}};
  const auto result = tls.Post("/api/bmr/login?access_token=" + plain.token(), plain.cipherText(body),
                               "application/text;charset=utf-8");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  const auto envelope = cfserver::Json::parse(result->body);
  EXPECT_EQ(envelope["data"]["code"], 1);
  EXPECT_EQ(envelope["data"]["user_info"]["cloud"]["host"], server.baseURL());
  // Under TLS the session cookie never travels in the clear.
  EXPECT_NE(result->get_header_value("Set-Cookie").find("; Secure"), std::string::npos)
      << result->get_header_value("Set-Cookie");

  // A stored object leaves its file a piece at a time through the cipher, whole and in order.
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 / 7);
  std::filesystem::create_directories(server.dataDir() + "/objects/cfn-test");
  std::ofstream(server.dataDir() + "/objects/cfn-test/movie.mp4", std::ios::binary) << bytes;
  const auto movie = tls.Get("/objects/cfn-test/movie.mp4");
  ASSERT_TRUE(movie) << httplib::to_string(movie.error());
  EXPECT_EQ(movie->get_header_value("Content-Type"), "video/mp4");
  EXPECT_TRUE(movie->body == bytes) << movie->body.size();
  const auto part = tls.Get("/objects/cfn-test/movie.mp4", {{"Range", "bytes=1000000-1000009"}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, bytes.substr(1000000, 10));
}

TEST(Tls, AnUnusableCertificateIsOneClearLineAtStart) {
  // A data folder that cannot be made: the refusal must come before any write.
  const auto run = LocalAppServer::runToEnd({"--data", "/proc/chengfan-never-written", "--tls-cert",
                                             "/no/such/cert.pem", "--tls-key", "/no/such/key.pem"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("/no/such/cert.pem"), std::string::npos) << run.err;
}

}  // namespace
