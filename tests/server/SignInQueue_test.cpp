// Password sign-ins while others flood the password queue: the queue is measured in time on the
// server's manual clock (one check thread, a check counting as 1 s, 2.5 s the longest expected wait).
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "server/Database.h"
#include "server/Passwords.h"
#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {
namespace sign_in_queue_test {

using cfserver::Json;
using std::chrono::milliseconds;

class SignInQueue : public ::testing::Test {
 protected:
  SignInQueue()
      : server({.extraArguments = {"--password-threads", "1", "--password-check-ms", "1000", "--password-wait-ms", "2500"},
                .manualClock = true}) {}

  // A sign-in sent from `source`, its answer not yet read.
  std::unique_ptr<RawConnection> send(const std::string& source, const Json& body) {
    auto connection = std::make_unique<RawConnection>(server.port(), source);
    connection->guardFor(60);
    const std::string payload = client.cipherText(body);
    connection->send("POST /api/bmr/login?access_token=" + client.token() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                     std::to_string(payload.size()) + "\r\n\r\n" + payload);
    return connection;
  }
  // Of `connections`, the indexes of the first `count` to be answered.
  static std::vector<std::size_t> firstAnswered(const std::vector<std::unique_ptr<RawConnection>>& connections,
                                                std::size_t count) {
    std::vector<std::size_t> answered;
    std::vector<bool> seen(connections.size(), false);
    while (answered.size() < count) {
      std::vector<pollfd> watched;
      std::vector<std::size_t> which;
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (seen[i]) continue;
        watched.push_back({connections[i]->fd(), POLLIN, 0});
        which.push_back(i);
      }
      // A guard only: the answers due come at once.
      if (::poll(watched.data(), watched.size(), 60000) <= 0) break;
      for (std::size_t j = 0; j < watched.size(); ++j) {
        if (watched[j].revents == 0) continue;
        seen[which[j]] = true;
        answered.push_back(which[j]);
      }
    }
    return answered;
  }
  static int codeOf(RawConnection& connection) {
    const auto answer = connection.readAnswer();
    const Json body = Json::parse(answer.body, nullptr, false);
    return answer.status == 200 && body.is_object() ? body["data"].value("code", 0) : -answer.status;
  }

  // The flood: sign-ins with an employee's password from two addresses, the first checked at once and
  // holding the one thread a second; of six more, the two due within 2.5 s wait and four are refused
  // at once, the clock standing still. Gives the two waiting.
  std::vector<std::unique_ptr<RawConnection>> flood() {
    const std::string employee = LocalAppServer::colleaguePhone(1);
    {
      cfserver::Database db(server.dataDir() + "/chengfan.db");
      db.execute("UPDATE users SET password_hash = ? WHERE phone = ?", {cfserver::hashPassword("employee-1"), employee});
    }
    const Json body = {{"login_type", "0"}, {"user_code", employee}, {"password", "employee-1"}, {"device_id", "f"}};
    EXPECT_EQ(codeOf(*send("127.0.1.1", body)), 1);
    std::vector<std::unique_ptr<RawConnection>> flooding;
    for (int i = 0; i < 6; ++i) flooding.push_back(send("127.0.1." + std::to_string(1 + i % 2), body));
    const auto refused = firstAnswered(flooding, 4);
    EXPECT_EQ(refused.size(), 4u);
    std::vector<std::unique_ptr<RawConnection>> left;
    for (std::size_t i = 0; i < flooding.size(); ++i) {
      if (std::find(refused.begin(), refused.end(), i) == refused.end()) {
        left.push_back(std::move(flooding[i]));
      } else {
        EXPECT_EQ(codeOf(*flooding[i]), -503) << i;
      }
    }
    return left;
  }

  LocalAppServer server;
  ServerClient client{server.port()};
};

// Before, one address could hold half of the queue, so two addresses holding an employee's password
// held all of it: every other user's sign-in was refused, and whoever got in waited the whole queue.
TEST_F(SignInQueue, TwoAddressesFloodingWithAnEmployeesPasswordLeaveRoomForEveryoneElse) {
  auto left = flood();
  ASSERT_EQ(left.size(), 2u);

  // The demo user's sign-in takes the next round: it goes before the flood's second one, which now
  // cannot be served in time and is told so at once.
  auto owner = send("127.0.2.1", {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                                  {"tenant_code", "cfdemo"}, {"device_id", "owner"}});
  const auto pushedOut = firstAnswered(left, 1);
  ASSERT_EQ(pushedOut.size(), 1u);
  EXPECT_EQ(codeOf(*left[pushedOut[0]]), -503);
  server.advanceClock(milliseconds(1000));
  EXPECT_EQ(codeOf(*left[1 - pushedOut[0]]), 1) << "the flood's first round";
  server.advanceClock(milliseconds(1000));
  EXPECT_EQ(codeOf(*owner), 1) << "the owner, 2 s after it came";
}

// A sign-in that proves its device with the key its last whole sign-in was given goes ahead of the
// whole flood: served at the next free turn, where the same sign-in without its key waits behind the
// flood's round (above).
TEST_F(SignInQueue, AKnownDeviceGoesAheadOfTheFlood) {
  const Json owner = {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                      {"tenant_code", "cfdemo"}, {"device_id", "owner"}};
  auto first = send("127.0.2.1", owner);
  const auto answer = first->readAnswer();
  const Json whole = Json::parse(answer.body, nullptr, false);
  ASSERT_TRUE(whole.is_object()) << answer.body;
  const std::string key = whole["data"].value("device_key", "");
  ASSERT_EQ(key.size(), 64u) << answer.body;
  server.advanceClock(milliseconds(1000));

  auto left = flood();
  ASSERT_EQ(left.size(), 2u);

  Json proven = owner;
  proven["device_key"] = key;
  auto again = send("127.0.2.1", proven);
  // Ahead of both waiting, it pushes the later one past the wait the queue allows: told at once.
  const auto pushedOut = firstAnswered(left, 1);
  ASSERT_EQ(pushedOut.size(), 1u);
  EXPECT_EQ(codeOf(*left[pushedOut[0]]), -503);
  server.advanceClock(milliseconds(1000));
  EXPECT_EQ(codeOf(*again), 1) << "the known device, at the first free turn";
  server.advanceClock(milliseconds(1000));
  EXPECT_EQ(codeOf(*left[1 - pushedOut[0]]), 1) << "the flood's round after it";
}

}  // namespace sign_in_queue_test
}  // namespace
