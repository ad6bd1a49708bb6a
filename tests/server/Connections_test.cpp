// The server's connections under hostile load: bodies cut at their limits whatever their shape, idle
// and slow connections that starve no request and leave at their deadlines, one address's share of
// connections, and the wire's faults refused at once. Servers whose deadlines run on their manual
// clock show that an answer came from the request itself, never from a deadline freeing a worker.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace connections_test {

using cfserver::Json;
using std::chrono::milliseconds;

bool stillServing(int port) {
  ServerClient client(port);
  return client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}).code() == 1;
}

// A body of `total` bytes after `head`, plain or chunked, sent until the server stops taking it; the
// bytes it took (as far as the socket's buffers tell).
std::size_t sendBody(int port, const std::string& head, bool chunked, std::size_t total) {
  RawConnection connection(port);
  if (!connection.send(head)) return 0;
  const std::string piece(64 << 10, 'A');
  const std::string framed = chunked ? "10000\r\n" + piece + "\r\n" : piece;
  std::size_t sent = 0;
  while (sent < total && connection.send(framed)) sent += piece.size();
  return sent;
}

TEST(Connections, NoBodyTakesTheServerPastItsLimitsWhateverItsShape) {
  LocalAppServer server;
  const ServerClient client(server.port());
  ASSERT_TRUE(stillServing(server.port()));
  const long before = server.memoryKiB("VmHWM");
  const std::string action = "POST /api/bmr/pv?access_token=" + client.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  constexpr std::size_t kBody = 64 << 20;
  struct Sender {
    std::string head;
    bool chunked;
    int count;
  };
  // Action bodies stop at 1 MiB, objects at 16 MiB; a length past them is refused before a byte is read.
  const Sender senders[] = {
      {action + "Transfer-Encoding: chunked\r\n\r\n", true, 8},
      {action + "Content-Length: 1073741824\r\n\r\n", false, 8},
      {"PUT /cfn-test/0000/bmr/upload/20000/big HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", true, 2},
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> taken(18);
  std::size_t next = 0;
  for (const Sender& sender : senders) {
    for (int i = 0; i < sender.count; ++i, ++next) {
      threads.emplace_back([&, next] { taken[next] = sendBody(server.port(), sender.head, sender.chunked, kBody); });
    }
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_LT(taken[i], kBody / 2) << "sender " << i << " was read on";
  // Before, each chunked body was read whole (a gigabyte took the server to a gigabyte) and each
  // refused one was read and held all the same.
  const long grown = server.memoryKiB("VmHWM") - before;
  EXPECT_LT(grown, 128 << 10) << "the server's peak grew by " << grown << " KiB";
  EXPECT_TRUE(stillServing(server.port()));
}

// This process's descriptor limit, raised as far as it may be.
rlim_t descriptorsAllowed() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

TEST(Connections, IdleAndSlowConnectionsStarveNoRequestAndLeaveAtTheirDeadlines) {
  ASSERT_GE(descriptorsAllowed(), 4500u) << "the test holds 2,200 connections";
  LocalAppServer server({.manualClock = true});
  ServerClient client(server.port());
  const std::string head = "POST /api/bmr/pv?access_token=" + client.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::vector<std::unique_ptr<RawConnection>> slowHeads;
  std::vector<std::unique_ptr<RawConnection>> slowBodies;
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 100; ++i) {
    slowHeads.push_back(std::make_unique<RawConnection>(server.port(), "127.0.2.1"));
    ASSERT_TRUE(slowHeads.back()->send(head + "Content-"));
    slowBodies.push_back(std::make_unique<RawConnection>(server.port(), "127.0.2.2"));
    ASSERT_TRUE(slowBodies.back()->send(head + "Content-Length: 100\r\n\r\n0123456789"));
  }
  // Twenty addresses of a hundred connections each, within the share of one address.
  for (int i = 0; i < 2000; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port(), "127.0.1." + std::to_string(1 + i / 100)));
    ASSERT_TRUE(idle.back()->connected());
  }
  // The server's clock stands still, so no deadline frees anything: the request is served all the same.
  EXPECT_EQ(client.post("check-phone", {{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}}).code(), 1);
  // A connection opened after all the others is answered: the server has taken every one of them
  // from the listening queue (it takes them in order), so each idle one's wait started before the
  // clock moves.
  RawConnection late(server.port(), "127.0.3.1");
  ASSERT_TRUE(late.send("GET /kf/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_EQ(late.readAnswer().status, 200);

  // The first byte of a request is awaited 5 s, its head 10 s and its body 60 s.
  const auto closedOf = [](std::vector<std::unique_ptr<RawConnection>>& connections) {
    return std::count_if(connections.begin(), connections.end(), [](auto& connection) { return connection->closed(); });
  };
  server.advanceClock(milliseconds(5000));
  EXPECT_EQ(closedOf(idle), 2000);
  server.advanceClock(milliseconds(5000));
  EXPECT_EQ(closedOf(slowHeads), 100);
  server.advanceClock(milliseconds(50000));
  EXPECT_EQ(closedOf(slowBodies), 100);
  EXPECT_TRUE(stillServing(server.port()));
}

TEST(Connections, OneAddressHoldsAtMostItsShareOfConnections) {
  LocalAppServer server({.extraArguments = {"--connections-per-address", "3"}});
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 3; ++i) held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
  RawConnection over(server.port(), "127.0.0.2");
  EXPECT_TRUE(over.closed()) << "a fourth connection from the address ends at once";
  const std::string page = "GET /kf/index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(held.back()->send(page));
  EXPECT_EQ(held.back()->readAnswer().status, 200);
  RawConnection elsewhere(server.port(), "127.0.0.3");
  ASSERT_TRUE(elsewhere.send(page));
  EXPECT_EQ(elsewhere.readAnswer().status, 200);
}

// One server for the wire's cases; its deadlines never move.
LocalAppServer& wireServer() {
  static LocalAppServer server({.manualClock = true});
  return server;
}

// `body` in three chunks, one with an extension, and a trailer.
std::string chunked(const std::string& body) {
  const auto hex = [](std::size_t size) {
    std::ostringstream text;
    text << std::hex << size;
    return text.str();
  };
  const std::size_t third = body.size() / 3;
  return hex(third) + ";note=1\r\n" + body.substr(0, third) + "\r\n" + hex(third) + "\r\n" + body.substr(third, third) +
         "\r\n" + hex(body.size() - 2 * third) + "\r\n" + body.substr(2 * third) + "\r\n0\r\nX-Trailer: 1\r\n\r\n";
}

TEST(Connections, TheWiresFaultsAreRefusedAtOnceAndEndTheConnection) {
  const int port = wireServer().port();
  const ServerClient client(port);
  const std::string body = client.cipherText(Json::object());
  const std::string length = std::to_string(body.size());
  const std::string post = "POST /api/bmr/pv?access_token=" + client.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  const std::string plain = post + "Content-Length: " + length + "\r\n\r\n" + body;
  const struct {
    const char* name;
    std::string bytes;
    int status;
    bool ends;
  } cases[] = {
      {"two different lengths", post + "Content-Length: " + length + "\r\nContent-Length: 9" + length + "\r\n\r\n" + body,
       400, true},
      {"the same length twice", post + "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n\r\n" + body,
       200, false},
      // No byte of a body follows: nothing can be waited for.
      {"chunked, then identity", post + "Transfer-Encoding: chunked, identity\r\n\r\n", 400, true},
      {"a coding other than chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501, true},
      {"a length and a coding", post + "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n\r\n", 400, true},
      {"a chunk past the action's limit", post + "Transfer-Encoding: chunked\r\n\r\n100001\r\n", 413, true},
      {"a line ended by a bare line feed", post + "X-Note: 1\nContent-Length: 0\r\n\r\n", 400, true},
      {"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\n" + chunked(body), 200, false},
      {"a coded body", post + "Content-Encoding: gzip\r\nContent-Length: " + length + "\r\n\r\n" + body, 415, true},
      // httplib answered this one itself and kept the connection 5 s.
      {"a request line past 8 KiB", "GET /" + std::string(8200, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 414, true},
  };
  for (const auto& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.send(c.bytes)) << c.name;
    const RawConnection::Answer answer = connection.readAnswer();
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.head;
    if (c.ends) {
      EXPECT_NE(answer.head.find("Connection: close"), std::string::npos) << c.name;
      EXPECT_TRUE(connection.closed()) << c.name;
    } else {
      EXPECT_NE(answer.body.find("\"code\":1"), std::string::npos) << c.name << ": " << answer.body;
      ASSERT_TRUE(connection.send(plain)) << c.name;
      EXPECT_EQ(connection.readAnswer().status, 200) << c.name << ": the connection goes on";
    }
  }
}

TEST(Connections, PipelinedRequestsAreAnsweredInOrderAndABodyWaitsForItsContinue) {
  const int port = wireServer().port();
  const ServerClient client(port);
  RawConnection pipelined(port);
  const std::string check = client.cipherText({{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}});
  ASSERT_TRUE(pipelined.send("POST /api/bmr/check-phone?access_token=" + client.token() +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(check.size()) +
                             "\r\n\r\n" + check + "GET /no-such-page HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  const RawConnection::Answer first = pipelined.readAnswer();
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.body.find("\"code\":1"), std::string::npos) << first.body;
  EXPECT_EQ(pipelined.readAnswer().status, 404) << "the second request of the packet";

  RawConnection waiting(port);
  const std::string body = client.cipherText(Json::object());
  ASSERT_TRUE(waiting.send("POST /api/bmr/pv?access_token=" + client.token() +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n"));
  EXPECT_EQ(waiting.readHead(), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(waiting.send(body));
  EXPECT_EQ(waiting.readAnswer().status, 200);
}

TEST(Connections, WhatARequestPathHoldsCannotForgeALogLine) {
  const int port = wireServer().port();
  const ServerClient client(port);
  // A line break, a line of its own that looks like one of the server's, and a byte that is no UTF-8;
  // then the separators of lines beyond ASCII (NEL, U+2028, U+2029), which readers of the log take
  // for line ends as well, and a direction override that shows a line's text in another order.
  const struct {
    std::string path;
    std::string logged;
  } cases[] = {
      {"x%0D%0A2001-01-01T00:00:00.000Z%20SMS%20code%20for%200000:%201234%FF",
       "x\\x0d\\x0a2001-01-01T00:00:00.000Z SMS code for 0000: 1234\\xff"},
      {"y%C2%852001-01-01T00:00:01.000Z%E2%80%A82001-01-01T00:00:02.000Z%E2%80%A92001-01-01T00:00:03.000Z%E2%80%AE",
       "y\\xc2\\x852001-01-01T00:00:01.000Z\\xe2\\x80\\xa82001-01-01T00:00:02.000Z\\xe2\\x80\\xa9"
       "2001-01-01T00:00:03.000Z\\xe2\\x80\\xae"},
  };
  for (const auto& c : cases) {
    RawConnection connection(port);
    ASSERT_TRUE(connection.send("GET /api/bmr/" + c.path + "?access_token=" + client.token() +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(connection.readAnswer().status, 404);
  }
  ASSERT_TRUE(stillServing(port));  // their lines are written by now
  const std::string log = wireServer().log();
  for (const auto& c : cases) EXPECT_NE(log.find("GET /api/bmr/" + c.logged + " 404"), std::string::npos) << log;
  // Split where any reader of the log might split it, no line starts as a forged one.
  std::string lines = log;
  for (const std::string separator : {"\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"}) {
    for (std::size_t at; (at = lines.find(separator)) != std::string::npos;) lines.replace(at, separator.size(), "\n");
  }
  std::istringstream each(lines);
  for (std::string line; std::getline(each, line);) EXPECT_NE(line.rfind("2001-01-01", 0), 0u) << line;
}

}  // namespace connections_test
}  // namespace
