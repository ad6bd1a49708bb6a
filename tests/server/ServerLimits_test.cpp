// The server under hostile load, fourth round: what the kernel holds for answers nobody reads,
// memory that parsing makes and gives back, room kept for signed-in users, ranges past the end and
// the slips of HTTP/1.1. Memory is read from the server process (/proc), the kernel's send queues
// from /proc/net/tcp; where a deadline frees something, the server's deadlines run on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/LoadHelpers.h"
#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace server_limits_test {

using cfserver::Json;
using load_helpers::kMiB;
using load_helpers::serverTookEverything;
using load_helpers::signedPut;
using load_helpers::stillServing;
using std::chrono::milliseconds;

// The bytes in the kernel's send queue of each of the server's connections.
std::vector<long> serverSendQueues(int port) {
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::vector<long> queues;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, sizes;
    fields >> slot >> local >> remote >> state >> sizes;
    if (local.substr(local.find(':') + 1) != portHex || state != "01") continue;
    queues.push_back(std::stol(sizes.substr(0, sizes.find(':')), nullptr, 16));
  }
  return queues;
}

// The kernel's send queues of the server's connections once they stopped growing.
std::vector<long> settledSendQueues(int port) {
  std::vector<long> before = serverSendQueues(port);
  for (int round = 0; round < 2000; ++round) {
    std::this_thread::yield();
    std::vector<long> now = serverSendQueues(port);
    if (now == before && round > 50) return now;
    before = std::move(now);
  }
  return before;
}

std::string storedObject(const LocalAppServer& server, const std::string& name, std::size_t size) {
  const std::string folder = server.dataDir() + "/objects/cfn-test";
  std::filesystem::create_directories(folder);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('0' + i % 10);
  std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  return bytes;
}

// 4,000 unread 16 MiB downloads from one address held 3.9 MB each in the kernel's send queues, past
// the machine's TCP memory.
TEST(ServerLimits, UnreadDownloadsHoldLittleOfTheKernelsMemoryAndFewAtOnce) {
  LocalAppServer server({.extraArguments = {"--downloads-per-address", "4"}, .manualClock = true});
  const std::string bytes = storedObject(server, "big.bin", 8 << 20);
  const std::string request = "GET /objects/cfn-test/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<std::unique_ptr<RawConnection>> unread;
  std::vector<int> statuses;
  for (int i = 0; i < 6; ++i) {
    unread.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    ASSERT_TRUE(unread.back()->send(request));
    const std::string head = unread.back()->readHead();
    statuses.push_back(std::atoi(head.c_str() + 9));
  }
  EXPECT_EQ(statuses, (std::vector<int>{200, 200, 200, 200, 503, 503}));
  // Each answer's send buffer is bounded (the kernel doubles what it is given, 128 KiB).
  const std::vector<long> queues = settledSendQueues(server.port());
  ASSERT_FALSE(queues.empty());
  EXPECT_LE(*std::max_element(queues.begin(), queues.end()), 512 << 10) << "bytes queued for an unread answer";

  // Another address is sent the object whole.
  RawConnection other(server.port(), "127.0.0.3");
  ASSERT_TRUE(other.send(request));
  const auto answer = other.readAnswer();
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.body == bytes);
  // Once the unread answers are cut (none of their bytes taken for 10 s), the address is sent again.
  server.advanceClock(milliseconds(10001));
  for (int i = 0; i < 4; ++i) {
    unread[static_cast<std::size_t>(i)]->readToEnd();
    EXPECT_TRUE(unread[static_cast<std::size_t>(i)]->closedByPeer()) << i;
  }
  RawConnection again(server.port(), "127.0.0.2");
  ASSERT_TRUE(again.send(request));
  EXPECT_EQ(again.readAnswer().status, 200);
}

// 1 MiB bodies of 261,631 "{}" to an open action took the server to 1.7 GB and left it at 1.45 GB.
TEST(ServerLimits, ParsingIsBoundedByTheActionsBodyAndItsShapeAndItsMemoryGoesBack) {
  LocalAppServer server;
  const ServerClient client(server.port());
  ASSERT_TRUE(stillServing(server.port()));
  const auto post = [&](const std::string& action, const std::string& body, const std::string& source) {
    RawConnection connection(server.port(), source);
    connection.send("POST /api/bmr/" + action + "?access_token=" + client.token() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    body);
    return connection.readAnswer();
  };
  const auto empties = [](std::size_t count) {
    std::string list = "{\"events\":[{}";
    for (std::size_t i = 1; i < count; ++i) list += ",{}";
    return list + "]}";
  };
  const long before = server.memoryKiB("VmHWM");
  const std::string large = cfserver::encipher(empties(200000), client.secrets().appKeyText);
  ASSERT_GT(large.size(), 512u << 10);
  // An open action takes what a client sends before it signs in: a few KiB.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(post("pv", large, "127.0.5." + std::to_string(1 + i % 4)).status, 413) << i;
  }
  // Within what usage events may take, a body of more values than any client sends is refused before
  // it is parsed.
  const std::string many = cfserver::encipher(empties(20000), client.secrets().appKeyText);
  EXPECT_EQ(post("upload-events", many, "127.0.5.1").status, 400);
  const long grown = server.memoryKiB("VmHWM") - before;
  EXPECT_LT(grown, 8 * kMiB) << "the server's peak grew by " << grown << " KiB";

  // A wave of large bodies, read and stored: afterwards the server holds what it held before.
  const long resting = server.memoryKiB();
  std::vector<std::thread> wave;
  for (int i = 0; i < 16; ++i) {
    wave.emplace_back([&, i] {
      RawConnection upload(server.port(), "127.0.6." + std::to_string(1 + i % 4));
      const std::string part(2 << 20, static_cast<char>('a' + i));
      upload.send(signedPut("cfn-test", "wave/" + std::to_string(i), part.size()) + "\r\n" + part);
      EXPECT_EQ(upload.readAnswer().status, 200) << i;
    });
  }
  for (std::thread& each : wave) each.join();
  ASSERT_TRUE(serverTookEverything(server.port()));
  const long kept = server.memoryKiB() - resting;
  EXPECT_LT(kept, 6 * kMiB) << "the server kept " << kept << " KiB of the wave";
  EXPECT_TRUE(stillServing(server.port()));
}

// With strangers' bodies held open from 16 addresses, every signed-in user's 1 MiB upload failed,
// and some reads and sign-ins got 503.
TEST(ServerLimits, StrangersFillingTheBoundLeaveRoomForSignedInUsers) {
  // 16 MiB for all, 4 MiB an address.
  LocalAppServer server({.extraArguments = {"--held-mib", "16"}, .manualClock = true});
  ServerClient user(server.port());
  ASSERT_EQ(user.signInDemo(server.demoPassword()).code(), 1);
  const std::string session = user.session(LocalAppServer::kDemoUserId);
  // Small parts, so that those refused free little: the bound stays full, as strangers who open new
  // connections as theirs are cut keep it.
  const auto strangers = load_helpers::heldUploads(server.port(), "127.0.8.", 8, 40, 128 << 10);
  ASSERT_TRUE(serverTookEverything(server.port()));
  // Three avatar changes of 600 KiB each held at once, then finished.
  const std::string avatar = "data:image/jpeg;base64," + std::string(450 << 10, 'Q');
  const std::string body = user.cipherText({{"bmr_user_id", LocalAppServer::kDemoUserId}, {"type", 0}, {"avatar", avatar}});
  std::vector<std::unique_ptr<RawConnection>> edits;
  for (int i = 0; i < 3; ++i) {
    edits.push_back(std::make_unique<RawConnection>(server.port()));
    edits.back()->send("POST /api/bmr/edit?access_token=" + user.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: cf_session=" +
                       session + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                       body.substr(0, body.size() - 1));
  }
  ASSERT_TRUE(serverTookEverything(server.port()));
  for (auto& edit : edits) {
    edit->send(body.substr(body.size() - 1));
    const auto answer = edit->readAnswer();
    EXPECT_EQ(answer.status, 200) << answer.head << answer.body;
  }
  // A read with the session, and a sign-in from an address of its own.
  const auto read = user.post("get-device-list", {{"bmr_user_id", LocalAppServer::kDemoUserId}});
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.code(), 1) << read.envelope.dump();
  EXPECT_TRUE(stillServing(server.port(), "127.0.0.9"));
}

// bytes=11- on a 10-byte object got 206 with a length of 2^64-1.
TEST(ServerLimits, ARangeIsAnsweredWithinTheObjectOr416) {
  LocalAppServer server({.manualClock = true});
  storedObject(server, "ten.txt", 10);
  const struct {
    const char* range;
    int status;
    const char* contentRange;
    const char* body;
  } cases[] = {
      {"bytes=11-", 416, "bytes */10", ""},
      {"bytes=10-", 416, "bytes */10", ""},
      {"bytes=10-20", 416, "bytes */10", ""},
      {"bytes=-0", 416, "bytes */10", ""},
      {"bytes=5-100", 206, "bytes 5-9/10", "56789"},
      {"bytes=-3", 206, "bytes 7-9/10", "789"},
      {"bytes=-30", 206, "bytes 0-9/10", "0123456789"},
      {"bytes=0-0", 206, "bytes 0-0/10", "0"},
  };
  RawConnection connection(server.port());
  for (const auto& c : cases) {
    ASSERT_TRUE(connection.send("GET /objects/cfn-test/ten.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " +
                                std::string(c.range) + "\r\n\r\n"))
        << c.range;
    const auto answer = connection.readAnswer();
    EXPECT_EQ(answer.status, c.status) << c.range << ": " << answer.head;
    EXPECT_NE(answer.head.find("Content-Range: " + std::string(c.contentRange) + "\r\n"), std::string::npos)
        << c.range << ": " << answer.head;
    EXPECT_EQ(answer.body, c.body) << c.range;
  }
}

TEST(ServerLimits, TheSlipsOfHttp11AreAnsweredAsItSays) {
  LocalAppServer server({.manualClock = true});
  storedObject(server, "ten.txt", 10);
  const std::string get = "GET /objects/cfn-test/ten.txt HTTP/1.1\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;
    bool closed;  // the connection ends after the answer
  } cases[] = {
      {"close in capitals", get + "Host: x\r\nConnection: Close\r\n\r\n", 200, true},
      {"close after keep-alive", get + "Host: x\r\nConnection: keep-alive, close\r\n\r\n", 200, true},
      {"keep-alive", get + "Host: x\r\nConnection: keep-alive\r\n\r\n", 200, false},
      {"two Host headers", get + "Host: x\r\nHost: y\r\n\r\n", 400, true},
      {"no Host", get + "\r\n", 400, true},
      {"HTTP/1.0 without Host", "GET /objects/cfn-test/ten.txt HTTP/1.0\r\n\r\n", 200, true},
      {"an expectation but 100-continue", get + "Host: x\r\nExpect: 102-processing\r\n\r\n", 417, true},
      {"a 1 MB target sent whole", "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414, true},
      {"a 1 MB header sent whole", get + "Host: x\r\nX-Big: " + std::string(1 << 20, 'b') + "\r\n\r\n", 431, true},
  };
  for (const auto& c : cases) {
    RawConnection connection(server.port());
    // The server may answer before all is sent: what it is sent after is read and dropped, not reset.
    ASSERT_TRUE(connection.send(c.request)) << c.name;
    const auto answer = connection.readAnswer();
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.head;
    EXPECT_EQ(connection.closed(c.closed), c.closed) << c.name;
  }
}

}  // namespace server_limits_test
}  // namespace
