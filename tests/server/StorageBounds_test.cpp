// What strangers with the access token or the shared storage key can make the server write: usage
// reports kept to what the client sends and to a budget a day per address, and aged out; objects
// within a budget a day per address; nothing of either while the data folder's disk is under its
// reserve, while sign-in goes on; the log cut and rotated. Days pass on the server's manual clock.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "server/Database.h"
#include "server/UsageReports.h"
#include "tests/server/RawConnection.h"
#include "tests/server/ServerClient.h"
#include "tests/server/SignedPut.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {
namespace storage_bounds_test {

using cfserver::Json;

constexpr std::chrono::milliseconds kDay{24LL * 3600 * 1000};

// One request on a connection of its own from `source`: the server's deadlines on the manual clock
// close kept connections when days pass.
ServerClient::Answer post(int port, const std::string& source, const std::string& action, const Json& body) {
  const ServerClient client(port);
  RawConnection connection(port, source);
  const std::string payload = client.cipherText(body);
  connection.send("POST /api/bmr/" + action + "?access_token=" + client.token() +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(payload.size()) + "\r\n\r\n" + payload);
  const auto raw = connection.readAnswer();
  ServerClient::Answer answer;
  answer.status = raw.status;
  answer.envelope = Json::parse(raw.body, nullptr, false);
  return answer;
}

// The status line of a signed object PUT of `size` bytes from `source`.
std::string put(int port, const std::string& source, const std::string& key, std::size_t size) {
  RawConnection connection(port, source);
  connection.send(signedPut("cfn-test", key, size) + "Connection: close\r\n\r\n" + std::string(size, 'o'));
  const auto answer = connection.readAnswer();
  const std::size_t code = answer.body.find("<Code>");
  return std::to_string(answer.status) + " " + (code == std::string::npos ? "" : answer.body.substr(code + 6, 20));
}

Json deviceReport(const std::string& padding) {
  return {{"user_info", {{"tenant_id", "t1"}, {"user_id", "c1"}, {"user_name", std::string(600, 'n')}, {"bmr_user_id", ""}}},
          {"device_info", {{"os", 1}, {"os_version", "17.2"}, {"deviceId", "d1"}, {"version_name", "3.1.0"},
                           {"build_no", "310"}, {"device_model", "iPhone"}, {"device_brand", "苹果"}}},
          {"from", "bmr"},
          {"padding", padding}};
}

Json events(int count, const Json& value) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    list.push_back({{"bmr_user_id", ""}, {"user_id", ""}, {"tenant_id", ""}, {"device_id", "d1"}, {"event_id", "20000_99_02"},
                    {"event_type", 0}, {"start_time", 1765000000000LL + i}, {"event_value", value}, {"extra", "x"}});
  }
  return {{"bmr_user_id", ""}, {"events", list}};
}

std::int64_t storedReports(const std::string& dataDir, const std::string& what = "count(*)") {
  cfserver::Database db(dataDir + "/chengfan.db");
  return db.queryOne("SELECT " + what + " FROM events WHERE kind IN ('pv', 'events')")->integer(0);
}

// Before, a 0.9 MB report was stored whole, as often as it was sent, and kept for good.
TEST(StorageBounds, UsageReportsKeepWhatTheClientSendsWithinADaysBudgetAndAgeOut) {
  LocalAppServer server({.extraArguments = {"--usage-kib-per-day", "240"}, .manualClock = true});
  const int port = server.port();
  const std::string here = "127.0.3.1";
  // Within the action's body limit (16 KiB before sign-in), what the client never sends is dropped.
  ASSERT_EQ(post(port, here, "pv", deviceReport(std::string(8000, 'p'))).code(), 1);
  {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    const Json stored = Json::parse(db.queryOne("SELECT payload FROM events WHERE kind = 'pv'")->text(0));
    EXPECT_FALSE(stored.contains("padding"));
    EXPECT_EQ(stored["device_info"]["os_version"], "17.2");
    EXPECT_EQ(stored["device_info"]["device_brand"], "苹果");
    EXPECT_EQ(stored["user_info"]["user_name"].get<std::string>().size(), cfserver::kMaxReportText);
    EXPECT_EQ(stored["from"], "bmr");
  }
  EXPECT_FALSE(post(port, here, "upload-events", events(51, "v")).success()) << "the client sends 50 at most";
  // A page's value is its own to choose, and kept; what the client never sends is not.
  const Json value = {{"url", std::string(4000, 'u')}, {"title", "标题"}};
  ASSERT_EQ(post(port, here, "upload-events", events(50, value)).code(), 1);
  {
    cfserver::Database db(server.dataDir() + "/chengfan.db");
    const Json stored = Json::parse(db.queryOne("SELECT payload FROM events WHERE kind = 'events'")->text(0));
    ASSERT_EQ(stored["events"].size(), 50u);
    EXPECT_EQ(stored["events"][0]["event_value"], value);
    EXPECT_EQ(stored["events"][0]["event_id"], "20000_99_02");
    EXPECT_FALSE(stored["events"][0].contains("extra"));
    EXPECT_EQ(stored["events"][49]["start_time"], 1765000000049LL);
  }
  ASSERT_EQ(post(port, here, "upload-events", events(50, {{"url", "https://a.example/"}})).code(), 1);

  // The address's day's budget: 240 KiB.
  int stored = 0;
  ServerClient::Answer last;
  while ((last = post(port, here, "pv", deviceReport(""))).code() == 1 && stored < 1000) ++stored;
  EXPECT_EQ(last.code(), -1) << last.envelope.dump();
  EXPECT_GT(stored, 0);
  EXPECT_LE(storedReports(server.dataDir(), "sum(length(payload))"), 240 * 1024);
  EXPECT_EQ(post(port, "127.0.3.2", "pv", deviceReport("")).code(), 1) << "another address";
  server.advanceClock(kDay);
  EXPECT_EQ(post(port, here, "pv", deviceReport("")).code(), 1) << "the next day";

  // Ninety days on they are deleted, at start as well.
  ASSERT_GT(storedReports(server.dataDir()), 0);
  server.restart({"--clock-offset-days", "89"});
  EXPECT_GT(storedReports(server.dataDir()), 0);
  server.restart({"--clock-offset-days", "400"});
  EXPECT_EQ(storedReports(server.dataDir()), 0);
}

// Before, anyone with the client's shared key stored 65 MiB a second.
TEST(StorageBounds, ObjectsFromOneAddressAreBoundedADay) {
  LocalAppServer server({.extraArguments = {"--object-mib-per-day", "1"}, .manualClock = true});
  const int port = server.port();
  const std::string objects = server.dataDir() + "/objects/cfn-test/";
  EXPECT_EQ(put(port, "127.0.4.1", "a/1.bin", 600 << 10), "200 ");
  EXPECT_EQ(put(port, "127.0.4.1", "a/2.bin", 600 << 10).substr(0, 12), "503 SlowDown");
  EXPECT_FALSE(std::filesystem::exists(objects + "a/2.bin"));
  EXPECT_EQ(put(port, "127.0.4.2", "b/1.bin", 600 << 10), "200 ") << "another address";
  server.advanceClock(kDay);
  EXPECT_EQ(put(port, "127.0.4.1", "a/2.bin", 600 << 10), "200 ") << "the next day";
}

// Before, a full disk stopped uploads and SMS codes alike.
TEST(StorageBounds, UnderTheDiskReserveUploadsAreRefusedAndSignInGoesOn) {
  LocalAppServer server;
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(server.dataDir().c_str(), &disk), 0);
  const std::uint64_t freeMiB = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize >> 20;
  if (freeMiB > 9'000'000) GTEST_SKIP() << "a reserve past the free space does not fit the option";
  // The reserve past what is free: the disk is tight.
  server.restart({"--disk-reserve-mib", std::to_string(freeMiB + 64)});
  const int port = server.port();
  EXPECT_EQ(put(port, "127.0.5.1", "tight.bin", 1024).substr(0, 23), "507 InsufficientStorage");
  EXPECT_FALSE(std::filesystem::exists(server.dataDir() + "/objects/cfn-test/tight.bin"));
  EXPECT_EQ(post(port, "127.0.5.1", "pv", deviceReport("")).code(), -1);
  EXPECT_EQ(storedReports(server.dataDir()), 0);

  const std::string phone = LocalAppServer::colleaguePhone(2);
  ASSERT_EQ(post(port, "127.0.5.2", "get-captcha", {{"phone", phone}, {"device_id", "d"}}).code(), 1);
  EXPECT_NE(server.log().find("SMS code for +86139****"), std::string::npos) << "the code reaches its reader";
  EXPECT_EQ(post(port, "127.0.5.2", "login",
                 {{"login_type", "1"}, {"user_code", phone}, {"password", "1234"}, {"device_id", "d"}})
                .code(),
            1);
  EXPECT_EQ(post(port, "127.0.5.3", "login",
                 {{"login_type", "2"}, {"user_code", "demo"}, {"password", server.demoPassword()},
                  {"tenant_code", "cfdemo"}, {"device_id", "d"}})
                .code(),
            1);
}

// Before, an 8 KiB path made an 8 KiB line, and the log grew for good.
TEST(StorageBounds, TheLogIsCutAndRotated) {
  LocalAppServer server({.extraArguments = {"--log-max-kib", "16"}});
  const ServerClient client(server.port());
  for (int i = 0; i < 40; ++i) {
    RawConnection connection(server.port());
    connection.send("POST /api/bmr/" + std::string(7000, 'x') + "?access_token=" + client.token() +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
    ASSERT_EQ(connection.readAnswer().status, 404);
  }
  ASSERT_EQ(post(server.port(), "127.0.0.1", "get-captcha", {{"phone", LocalAppServer::colleaguePhone(2)}}).code(), 1);
  const std::string current = server.dataDir() + "/server.log";
  ASSERT_TRUE(std::filesystem::exists(current + ".1"));
  EXPECT_LE(std::filesystem::file_size(current), 16u * 1024 + 2 * 1100);
  EXPECT_LE(std::filesystem::file_size(current + ".1"), 16u * 1024 + 2 * 1100);
  for (const std::string& path : {current, current + ".1"}) {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) EXPECT_LE(line.size(), 1100u) << line.substr(0, 80);
  }
  EXPECT_NE(server.log().find("SMS code for"), std::string::npos) << "in the log begun anew";
}

}  // namespace storage_bounds_test
}  // namespace
