// The server under hostile load, third round: coded bodies refused before anything unpacks them,
// large objects sent from their files, password checks on a queue of their own, every byte held
// counted, one address's share of them, requests refused before their bodies, and an office behind one
// address. Memory is read from the server process (/proc); where a deadline could free what the
// server holds, the server's deadlines run on the manual clock.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "server/Database.h"
#include "server/Passwords.h"
#include "tests/server/LoadHelpers.h"
#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/server/SignedPut.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {
// Its own name: the file shares a unity batch with files that use the same helper names.
namespace hostile_load_test {

using cfserver::Json;
using load_helpers::kMiB;
using load_helpers::serverTookEverything;
using load_helpers::signedPut;
using load_helpers::stillServing;
using std::chrono::milliseconds;

// `plain` packed: gzip or zlib's deflate (the HTTP codings "gzip" and "deflate").
std::string zipped(const std::string& plain, bool gzip) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&stream, plain.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}

std::string brotli(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string packed(size, '\0');
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                        reinterpret_cast<std::uint8_t*>(packed.data()));
  packed.resize(size);
  return packed;
}

// Point 1: an 841-byte brotli body took the server to a gigabyte, a 1 MB gzip one to as much.
TEST(HostileLoad, ACodedBodyIsRefusedBeforeAnythingUnpacksIt) {
  LocalAppServer server({.manualClock = true});
  const ServerClient client(server.port());
  ASSERT_TRUE(stillServing(server.port()));
  const std::string zeros(64 << 20, '\0');
  const std::string gzip = zipped(zeros, true);
  const std::string deflate = zipped(zeros, false);
  const std::string br = brotli(zeros);
  const std::string action = "POST /api/bmr/login?access_token=";
  const struct {
    const char* name;
    std::string head;
    const char* coding;
    const std::string& body;
  } cases[] = {
      {"a sign-in with a wrong token", action + "wrong HTTP/1.1\r\nHost: 127.0.0.1\r\n", "gzip", gzip},
      {"a sign-in", action + client.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", "deflate", deflate},
      {"events", "POST /api/bmr/pv?access_token=" + client.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n", "br", br},
      {"an unsigned object", "PUT /cfn-test/bomb HTTP/1.1\r\nHost: 127.0.0.1\r\n", "gzip", gzip},
      {"a signed object", signedPut("cfn-test", "signed-bomb", gzip.size()), "identity, gzip", gzip},
  };
  const long before = server.memoryKiB("VmHWM");
  for (const auto& c : cases) {
    std::string head = c.head + "Content-Encoding: " + c.coding + "\r\nExpect: 100-continue\r\n";
    if (head.find("Content-Length") == std::string::npos) head += "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(head + "\r\n")) << c.name;
    // A client waits for the go-ahead before its body: before, it came, and the body was unpacked whole.
    std::string answer = connection.readHead();
    if (answer.rfind("HTTP/1.1 100", 0) == 0) {
      connection.send(c.body);
      answer = connection.readHead();
    }
    EXPECT_EQ(answer.rfind("HTTP/1.1 415", 0), 0u) << c.name << ": " << answer;
    EXPECT_NE(answer.find("Accept-Encoding: identity"), std::string::npos) << c.name;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.name;
  }
  const long grown = server.memoryKiB("VmHWM") - before;
  EXPECT_LT(grown, 16 * kMiB) << "the server's peak grew by " << grown << " KiB";
  EXPECT_FALSE(std::ifstream(server.dataDir() + "/objects/cfn-test/signed-bomb")) << "nothing stored";
  // Identity is no coding: such a request is served as any other.
  RawConnection identity(server.port());
  const std::string body = client.cipherText({{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}});
  ASSERT_TRUE(identity.send("POST /api/bmr/check-phone?access_token=" + client.token() +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: identity\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body));
  const auto served = identity.readAnswer();
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("\"code\":1"), std::string::npos) << served.body;
}

// Point 2: 128 requests for a 16 MiB object, never read, took the server past 2 GiB.
TEST(HostileLoad, LargeObjectsAreSentFromTheirFilesAsTheClientTakesThem) {
  LocalAppServer server({.manualClock = true});
  const std::string folder = server.dataDir() + "/objects/cfn-test";
  std::filesystem::create_directories(folder);
  std::string bytes(16 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 8);
  std::ofstream(folder + "/big.bin", std::ios::binary) << bytes;
  ASSERT_TRUE(stillServing(server.port()));
  const std::string request = "GET /objects/cfn-test/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

  const long before = server.memoryKiB("VmHWM");
  std::vector<std::unique_ptr<RawConnection>> unread;
  for (int i = 0; i < 32; ++i) {
    unread.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    ASSERT_TRUE(unread.back()->send(request));
    // Its head is read, not its body.
    const std::string unreadHead = unread.back()->readHead();
    ASSERT_EQ(unreadHead.rfind("HTTP/1.1 200", 0), 0u) << i << unreadHead;
  }
  const long grown = server.memoryKiB("VmHWM") - before;
  EXPECT_LT(grown, 32 * kMiB) << "the server's peak grew by " << grown << " KiB";
  // No deadline has freed anything: the answers held nothing that another client waits for.
  EXPECT_TRUE(stillServing(server.port(), "127.0.0.3"));

  // A client that keeps taking bytes keeps its answer, however long the whole takes; one that takes
  // none for 10 s loses it.
  RawConnection slow(server.port(), "127.0.0.4");
  ASSERT_TRUE(slow.send(request));
  ASSERT_EQ(slow.readHead().rfind("HTTP/1.1 200", 0), 0u);
  std::string received;
  for (int step = 0; received.size() < bytes.size(); ++step) {
    const std::size_t goal = std::min(bytes.size(), received.size() + (2 << 20));
    while (received.size() < goal) ASSERT_TRUE(slow.readSome(received)) << "cut after " << received.size() << " bytes";
    server.advanceClock(milliseconds(6000));
  }
  EXPECT_TRUE(received == bytes) << "the file's bytes, in order";
  server.advanceClock(milliseconds(10000));
  for (int i = 0; i < 2; ++i) {
    const std::string rest = unread[static_cast<std::size_t>(i)]->readToEnd();
    EXPECT_TRUE(unread[static_cast<std::size_t>(i)]->closedByPeer()) << i;
    EXPECT_LT(rest.size(), bytes.size()) << i;
  }
}

// Point 3: 128 sign-ins at once from one address made every read wait 4.5 s and took the server to
// 833 MiB (a check takes 16 MiB, and each held one of the 64 workers).
TEST(HostileLoad, SignInsWaitForTheirChecksWithoutHoldingWorkersOrMemory) {
  LocalAppServer server;
  const ServerClient client(server.port());
  ASSERT_TRUE(stillServing(server.port()));
  // The crowd signs in as a colleague: sign-ins to one account share its turns in the queue.
  const std::string colleague = LocalAppServer::colleaguePhone(1);
  cfserver::Database(server.dataDir() + "/chengfan.db")
      .execute("UPDATE users SET password_hash = ? WHERE phone = ?", {cfserver::hashPassword("colleague-1"), colleague});
  const auto signIn = [&](const std::string& source, const std::string& device) {
    RawConnection connection(server.port(), source);
    // A queued check answers within seconds on an idle machine; under a loaded suite a check runs
    // several times slower, and the answer still comes.
    connection.guardFor(120);
    const bool crowd = source == "127.0.0.2";
    const std::string body = client.cipherText(
        crowd ? Json{{"login_type", "0"}, {"user_code", colleague}, {"password", "colleague-1"}, {"device_id", device}}
              : Json{{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                     {"tenant_code", "cfdemo"}, {"device_id", device}});
    connection.send("POST /api/bmr/login?access_token=" + client.token() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return connection.readAnswer();
  };
  const long before = server.memoryKiB("VmHWM");
  std::vector<std::thread> crowd;
  std::atomic<int> signedIn{0};
  std::atomic<int> busy{0};
  for (int i = 0; i < 128; ++i) {
    crowd.emplace_back([&, i] {
      const auto answer = signIn("127.0.0.2", "crowd-" + std::to_string(i));
      if (answer.status == 200 && answer.body.find("\"code\":1") != std::string::npos) ++signedIn;
      if (answer.status == 503) ++busy;
    });
  }
  // Beside them, another address signs in and a read is answered.
  const auto other = signIn("127.0.0.3", "elsewhere");
  EXPECT_NE(other.body.find("\"code\":1"), std::string::npos) << other.status << " " << other.body;
  EXPECT_TRUE(stillServing(server.port(), "127.0.0.4"));
  for (std::thread& each : crowd) each.join();
  EXPECT_EQ(signedIn + busy, 128) << "each is signed in, or told the server is busy (" << signedIn << " signed in, "
                                   << busy << " busy)";
  EXPECT_GT(signedIn, 0);
  // Checks run on half of the processors, 16 MiB each.
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  const long threads = std::max(1, CPU_COUNT(&set) / 2);
  const long grown = server.memoryKiB("VmHWM") - before;
  EXPECT_LT(grown, (threads + 4) * 16 * kMiB) << "the server's peak grew by " << grown << " KiB";
}

// Point 4: 12,000 connections from 48 addresses, each holding 60 KiB of a body, reached 780 MiB: the
// first 64 KiB of a connection were not counted.
TEST(HostileLoad, EveryByteAConnectionHoldsCountsInTheBound) {
  LocalAppServer server({.extraArguments = {"--held-mib", "8"}, .manualClock = true});
  const ServerClient client(server.port());
  ASSERT_TRUE(stillServing(server.port()));
  // A stranger's upload: an action's body past 16 KiB needs a session, and an open one takes no more.
  const std::string head = signedPut("cfn-test", "held.bin", 1 << 20) + "\r\n";
  const std::string part(60 << 10, 'A');
  const long before = server.memoryKiB("VmHWM");
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int address = 0; address < 48; ++address) {
    for (int i = 0; i < 10; ++i) {
      held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.4." + std::to_string(1 + address)));
      held.back()->send(head + part);
    }
  }
  ASSERT_TRUE(serverTookEverything(server.port()));
  // 28 MiB sent; what the server holds of it stays near its bound.
  const long grown = server.memoryKiB("VmHWM") - before;
  EXPECT_LT(grown, 16 * kMiB) << "the server's peak grew by " << grown << " KiB";
  // Past the bound the rest were refused: told so, and closed.
  int refused = 0;
  for (auto& each : held) {
    pollfd ready{each->fd(), POLLIN, 0};
    if (::poll(&ready, 1, 0) == 1 && each->readAnswer().status == 503) ++refused;
  }
  EXPECT_GT(refused, 240) << "of 480, about 128 fit in 8 MiB";
  // Once they are gone, so is what they held.
  held.clear();
  ASSERT_TRUE(serverTookEverything(server.port()));
  RawConnection after(server.port(), "127.0.0.9");
  ASSERT_TRUE(after.send(head.substr(0, head.size() - 2) + "Expect: 100-continue\r\n\r\n"));
  EXPECT_EQ(after.readHead(), "HTTP/1.1 100 Continue\r\n\r\n");
}

// Point 5: 254 connections of 16 MiB object PUTs with a wrong signature, read whole before the
// signature was checked, made everyone else's uploads fail for most of each minute.
TEST(HostileLoad, ARequestThatWillBeRefusedIsRefusedBeforeItsBody) {
  LocalAppServer server({.manualClock = true});
  const ServerClient client(server.port());
  ServerClient signedIn(server.port());
  ASSERT_EQ(signedIn.signInDemo(server.demoPassword()).code(), 1);
  const std::string action = "POST /api/bmr/";
  // Past what a body may hold without a session, within what these actions take.
  const std::string length = "Content-Length: 32768\r\nHost: 127.0.0.1\r\n";
  const struct {
    const char* name;
    std::string head;
    int status;
    const char* said;  // in the answer's body
  } cases[] = {
      {"a wrong signature", signedPut("cfn-test", "a/b.png", 16 << 20, "not-the-secret"), 403, "SignatureDoesNotMatch"},
      {"an unknown bucket", signedPut("no-bucket", "a/b.png", 16 << 20), 404, "NoSuchBucket"},
      {"a key leaving its bucket", signedPut("cfn-test", "a/../../b.png", 16 << 20), 400, "InvalidObjectName"},
      {"a wrong access token", action + "feedback?access_token=x HTTP/1.1\r\n" + length, 401, "访问令牌无效"},
      {"an unknown action", action + "no-such?access_token=" + client.token() + " HTTP/1.1\r\n" + length, 404,
       "未知的接口：no-such"},
      {"no session", action + "feedback?access_token=" + client.token() + " HTTP/1.1\r\n" + length, 200,
       "当前账号登录状态已失效，请重新登录！"},
      {"a session ended", action + "get-user-info?access_token=" + client.token() +
                              " HTTP/1.1\r\nCookie: cf_session=0123456789abcdef\r\n" + length,
       200, "\"code\":-1"},
      // Let through: their bodies are asked for.
      {"a signed object", signedPut("cfn-test", "a/b.png", 16 << 20), 100, ""},
      {"an open action", action + "upload-events?access_token=" + client.token() + " HTTP/1.1\r\n" + length, 100, ""},
      {"a live session", action + "feedback?access_token=" + client.token() + " HTTP/1.1\r\nCookie: cf_session=" +
                             signedIn.session(LocalAppServer::kDemoUserId) + "\r\n" + length,
       100, ""},
  };
  for (const auto& c : cases) {
    RawConnection connection(server.port(), "127.0.0.2");
    ASSERT_TRUE(connection.send(c.head + "Expect: 100-continue\r\n\r\n")) << c.name;
    if (c.status == 100) {
      EXPECT_EQ(connection.readHead(), "HTTP/1.1 100 Continue\r\n\r\n") << c.name;
      continue;
    }
    const auto answer = connection.readAnswer();
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.head;
    EXPECT_NE(answer.body.find(c.said), std::string::npos) << c.name << ": " << answer.body;
    EXPECT_TRUE(connection.closed()) << c.name;
  }
  // Without a go-ahead asked for, the answer comes all the same, with no byte of the body sent.
  RawConnection eager(server.port(), "127.0.0.2");
  ASSERT_TRUE(eager.send(signedPut("cfn-test", "c.png", 16 << 20, "not-the-secret") + "\r\n"));
  EXPECT_EQ(eager.readAnswer().status, 403);
}

TEST(HostileLoad, OneAddressHoldsAtMostItsShareOfTheBytesHeld) {
  // 16 MiB for all, 4 MiB for one address.
  LocalAppServer server({.extraArguments = {"--held-mib", "16"}, .manualClock = true});
  ASSERT_TRUE(stillServing(server.port()));
  const long before = server.memoryKiB("VmHWM");
  // One address starts 24 uploads of 16 MiB and sends 1 MiB of each: more than the bound of all.
  std::vector<std::unique_ptr<RawConnection>> held;
  const std::string part(1 << 20, 'A');
  for (int i = 0; i < 24; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    held.back()->send(signedPut("cfn-test", "held/" + std::to_string(i), 16 << 20) + "\r\n" + part);
  }
  ASSERT_TRUE(serverTookEverything(server.port()));
  // Past its 4 MiB its uploads were refused: another address's upload is stored.
  RawConnection other(server.port(), "127.0.0.3");
  // More than what the bound of all leaves when one address holds it.
  const std::string picture(2 << 20, 'p');
  ASSERT_TRUE(other.send(signedPut("cfn-test", "other.png", picture.size()) + "\r\n" + picture));
  EXPECT_EQ(other.readAnswer().status, 200);
  std::ifstream stored(server.dataDir() + "/objects/cfn-test/other.png", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), picture);
  const long grown = server.memoryKiB("VmHWM") - before;
  EXPECT_LT(grown, 12 * kMiB) << "the server's peak grew by " << grown << " KiB";
}

TEST(HostileLoad, AFewAddressesFillingTheBoundLeaveRoomForAnother) {
  // 64 MiB for all, 16 MiB for one address: five addresses can hold 80 MiB and pass the bound, yet a
  // request from an address holding less than an even share still comes in, up to a quarter more.
  LocalAppServer server({.extraArguments = {"--held-mib", "64"}, .manualClock = true});
  ASSERT_TRUE(stillServing(server.port()));
  const auto held = load_helpers::heldUploads(server.port(), "127.0.7.", 5, 20, 1 << 20);
  ASSERT_TRUE(serverTookEverything(server.port()));
  RawConnection other(server.port(), "127.0.0.3");
  // More than what the bound leaves when it is full.
  const std::string picture(2 << 20, 'p');
  ASSERT_TRUE(other.send(signedPut("cfn-test", "among-many.png", picture.size()) + "\r\n" + picture));
  EXPECT_EQ(other.readAnswer().status, 200);
}

// Point 6: with 256 connections for an address, 300 users behind one address lost one request in seven.
TEST(HostileLoad, AnOfficeBehindOneAddressIsServedByDefault) {
  ASSERT_GE([] {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
  }(), 2000u);
  LocalAppServer server({.manualClock = true});
  const ServerClient client(server.port());
  const std::string body = client.cipherText({{"type", "0"}, {"phone", LocalAppServer::kDemoPhone}});
  const std::string request = "POST /api/bmr/check-phone?access_token=" + client.token() +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
  // Three hundred people, each with the app's and the web pages' connections open at once.
  std::vector<std::unique_ptr<RawConnection>> office;
  for (int i = 0; i < 900; ++i) office.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
  int answered = 0;
  for (auto& each : office) {
    if (!each->send(request)) continue;
    const auto answer = each->readAnswer();
    answered += answer.status == 200 && answer.body.find("\"code\":1") != std::string::npos;
  }
  EXPECT_EQ(answered, 900);
}

}  // namespace hostile_load_test
}  // namespace
