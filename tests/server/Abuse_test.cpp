// Requests meant to stop or starve the server: each is refused or outlived, and the server answers
// the next ordinary request.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

// A plain TCP connection to the server, for clients that do not behave.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // A guard against a test that would otherwise wait for good; the server's deadlines are far shorter.
    timeval guard{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
  }
  ~RawConnection() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  // Everything the server sends until it closes the connection (or the guard runs out).
  std::string readToEnd() {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closedByPeer_ = got == 0 || errno == ECONNRESET;
        return text;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // What the server sent up to the end of its answer's headers.
  std::string readHead() {
    std::string text;
    char byte;
    while (text.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &byte, 1, 0) == 1) text += byte;
    return text;
  }
  bool closedByPeer() const { return closedByPeer_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closedByPeer_ = false;
};

class AbuseTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1); }
  bool stillServing() {
    return client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}).code() == 1;
  }

  LocalAppServer server;
  ServerClient client{server.port()};
};

TEST_F(AbuseTest, APageNumberPastTheEndIsAnEmptyPageNotAnOverflow) {
  const std::string root = client.post("get-root-address", {{"bmr_user_id", "u10000"}}).data()["address"][0]["org_id"];
  for (const Json& page : {Json(922337203685477581LL), Json("922337203685477581"), Json(9223372036854775807LL)}) {
    const auto answer = client.post("get-sub-address", {{"bmr_user_id", "u10000"}, {"pid", root}, {"page_index", page}});
    ASSERT_EQ(answer.code(), 1) << answer.envelope.dump();
    EXPECT_TRUE(answer.data()["org"].empty());
    EXPECT_GT(answer.data()["total_count"].get<int>(), 0);
  }
  EXPECT_TRUE(stillServing());
}

TEST_F(AbuseTest, ABodyNestedDeeperThanTheClientReadsIsRefusedWhole) {
  for (const char* action : {"pv", "upload-events"}) {
    const std::string deep = std::string(80000, '[') + std::string(80000, ']');
    const std::string body = R"({"bmr_user_id":"u10000","events":)" + deep + "}";
    const auto answer = client.raw(action, cfserver::encipher(body, client.secrets().appKeyText), client.token());
    EXPECT_EQ(answer.status, 400) << action;
  }
  // Within the client's own limit the same shape is stored.
  const std::string fine = std::string(500, '[') + std::string(500, ']');
  const auto stored = client.raw("pv", client.cipherText(Json::parse(R"({"events":)" + fine + "}")), client.token());
  EXPECT_EQ(stored.code(), 1) << stored.envelope.dump();
  EXPECT_TRUE(stillServing());
}

TEST_F(AbuseTest, ABodyTooLargeByItsLengthIsRefusedBeforeItArrives) {
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.connected());
  // The 60 MiB are announced and never sent: the answer cannot wait for them.
  ASSERT_TRUE(connection.send("POST /api/bmr/pv?access_token=" + client.token() +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 62914560\r\n\r\n"));
  const std::string answer = connection.readHead();
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer;
  EXPECT_TRUE(stillServing());
}

TEST_F(AbuseTest, NumbersOfTheWrongTypeOrPastSixtyFourBitsAreRefused) {
  for (const Json& type : {Json(true), Json(18446744073709551615ULL), Json("99999999999999999999")}) {
    const auto answer = client.post("login", {{"login_type", type}, {"user_code", "demo"}, {"password", "x"},
                                              {"tenant_code", "cfdemo"}, {"device_id", "d"}});
    EXPECT_FALSE(answer.success()) << type.dump() << " " << answer.envelope.dump();
  }
}

// Slow clients hold a worker each only until their deadline; an ordinary request is answered while
// more of them than there are workers keep trickling.
TEST(SlowClients, MoreSlowClientsThanWorkersStarveNobody) {
  LocalAppServer server({.extraArguments = {"--workers", "4", "--read-deadline-ms", "200"}});
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(slow.back()->connected());
    ASSERT_TRUE(slow.back()->send("P"));  // one byte of a request line, and nothing more
  }
  ServerClient client(server.port());
  EXPECT_EQ(client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}).code(), 1);
  for (auto& connection : slow) {
    connection->readToEnd();
    EXPECT_TRUE(connection->closedByPeer()) << "the server closes a connection past its deadline";
  }
}

}  // namespace
