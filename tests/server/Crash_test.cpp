#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "server/Database.h"
#include "tests/server/ServerClient.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

using cfserver::Json;

Json passwordLogin(const std::string& password) {
  return {{"login_type", "2"}, {"user_code", "demo"}, {"password", password}, {"tenant_code", "cfdemo"},
          {"device_id", "device-1"}};
}

bool databaseIntact(const std::string& dataDir) {
  cfserver::Database db(dataDir + "/chengfan.db");
  const auto check = db.queryOne("PRAGMA integrity_check");
  return check && check->text(0) == "ok";
}

TEST(Crash, AWriteKilledBeforeItsCommitIsAbsentAfterARestart) {
  LocalAppServer server({.extraArguments = {"--stall-before-commit", "set-password"}});
  const std::string oldPassword = server.demoPassword();
  {
    ServerClient client(server.port());
    ASSERT_EQ(client.signInDemo(oldPassword).code(), 1);
    // The answer never comes; the server stops in the middle of the action's transaction.
    std::thread writer([&client] {
      client.post("set-password", {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"password", "changed-1"}});
    });
    ASSERT_TRUE(server.waitForLine("stalled before commit: set-password"));
    server.kill();
    writer.join();
  }
  EXPECT_TRUE(databaseIntact(server.dataDir()));
  server.restart();
  ServerClient client(server.port());
  EXPECT_EQ(client.post("login", passwordLogin(oldPassword)).code(), 1);
  EXPECT_EQ(client.post("login", passwordLogin("changed-1")).code(), -2);
}

TEST(Crash, AManyRowWriteKilledBeforeItsCommitLeavesTheOldRowsWhole) {
  LocalAppServer server;
  Json body = {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"modules", {"1", "2"}}};
  {
    ServerClient client(server.port());
    ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1);
    ASSERT_EQ(client.post("set-my-often-used", body).code(), 1);
  }

  server.restart({"--stall-before-commit", "set-my-often-used"});
  {
    ServerClient client(server.port());
    ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1);
    body["modules"] = {"3", "4", "5", "6"};  // the old rows deleted and four new ones written, uncommitted
    std::thread writer([&client, &body] { client.post("set-my-often-used", body); });
    ASSERT_TRUE(server.waitForLine("stalled before commit: set-my-often-used"));
    server.kill();
    writer.join();
  }
  EXPECT_TRUE(databaseIntact(server.dataDir()));
  server.restart();
  ServerClient client(server.port());
  ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1);
  const auto answer = client.post("get-my-often-used", {{"bmr_user_id", LocalAppServer::kDemoUserId}});
  ASSERT_EQ(answer.code(), 1) << answer.envelope.dump();
  std::vector<std::string> ids;
  for (const Json& module : answer.data()["modules"]) ids.push_back(module["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
}

TEST(Crash, AnAnsweredWriteIsWholeAfterAKill) {
  LocalAppServer server;
  {
    ServerClient client(server.port());
    ASSERT_EQ(client.signInDemo(server.demoPassword()).code(), 1);
    ASSERT_EQ(client.post("set-password", {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"password", "changed-2"}})
                  .code(),
              1);
  }
  server.kill();
  EXPECT_TRUE(databaseIntact(server.dataDir()));
  server.restart();
  ServerClient client(server.port());
  EXPECT_EQ(client.post("login", passwordLogin("changed-2")).code(), 1);
}

// A batch of one usage event, its client and sequence number in the fields the server keeps.
Json eventOf(int client, int sequence) {
  return {{"events", Json::array({{{"device_id", std::to_string(client)}, {"start_time", sequence}}})}};
}

// Writes are committed in groups, one sync for many, and each is answered only after its group's
// commit: whatever moment the process dies at, every write a client was told of is in the file.
TEST(Crash, EveryAcknowledgedWriteOfManyClientsIsThereAfterAKillAtARandomMoment) {
  constexpr int kClients = 24;
  const unsigned seed = std::random_device{}();
  const int killAfter = 300 + static_cast<int>(std::mt19937(seed)() % 1500);
  SCOPED_TRACE("killed after " + std::to_string(killAfter) + " acknowledgements (seed " + std::to_string(seed) + ")");
  LocalAppServer server;
  std::mutex mutex;
  std::condition_variable enough;
  std::set<std::pair<int, int>> acknowledged;  // client, sequence number
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      ServerClient client(server.port());
      for (int sequence = 0;; ++sequence) {
        // An open action that stores a row per request: nothing but the write itself is measured.
        if (client.post("upload-events", eventOf(c, sequence)).code() != 1) return;
        std::lock_guard<std::mutex> lock(mutex);
        acknowledged.emplace(c, sequence);
        if (acknowledged.size() == static_cast<std::size_t>(killAfter)) enough.notify_one();
      }
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    enough.wait(lock, [&] { return acknowledged.size() >= static_cast<std::size_t>(killAfter); });
  }
  server.kill();
  for (auto& client : clients) client.join();
  ASSERT_GE(acknowledged.size(), static_cast<std::size_t>(killAfter));

  EXPECT_TRUE(databaseIntact(server.dataDir()));
  server.restart();
  std::set<std::pair<int, int>> stored;
  {
    cfserver::Database db(cfserver::Database::pathIn(server.dataDir()));
    for (const auto& row : db.query("SELECT payload FROM events WHERE kind = 'events'")) {
      const Json event = Json::parse(row.text(0))["events"][0];
      stored.emplace(std::stoi(event["device_id"].get<std::string>()), event["start_time"].get<int>());
    }
  }
  std::vector<std::pair<int, int>> lost;
  for (const auto& write : acknowledged) {
    if (!stored.count(write)) lost.push_back(write);
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << acknowledged.size() << " acknowledged writes lost, the first "
                            << lost.front().first << "/" << lost.front().second;
  // The restarted server takes writes again.
  ServerClient client(server.port());
  EXPECT_EQ(client.post("upload-events", eventOf(-1, 0)).code(), 1);
}

// Stop signals may keep coming while the server ends (its parent's end sends one more): those after
// the first find it ending already, and it exits as a stopped server does.
TEST(Crash, StopSignalsWhileTheServerEndsAreHarmless) {
  LocalAppServer server;
  const pid_t pid = server.pid();
  siginfo_t ended{};
  for (int sent = 0; ended.si_pid == 0; ++sent) {
    ::kill(pid, sent % 2 ? SIGINT : SIGTERM);
    // Looked at, not reaped: the server's own stop reaps it.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT), 0);
  }
  EXPECT_EQ(ended.si_code, CLD_EXITED);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace

namespace {

// Reads run beside the write lock on their own connections: a writer stopped inside its transaction
// holds no reader up, and readers see the last committed state.
TEST(Concurrency, AReadIsAnsweredWhileAWriteHoldsTheLockAndSeesOnlyCommittedRows) {
  LocalAppServer server({.extraArguments = {"--stall-before-commit", "set-my-often-used"}});
  ServerClient writer(server.port());
  ASSERT_EQ(writer.signInDemo(server.demoPassword(), "device-w").code(), 1);
  ServerClient reader(server.port());
  ASSERT_EQ(reader.signInDemo(server.demoPassword(), "device-r").code(), 1);
  std::thread stalled([&writer] {
    writer.post("set-my-often-used", {{"bmr_user_id", LocalAppServer::kDemoUserId}, {"modules", {"3", "4"}}});
  });
  ASSERT_TRUE(server.waitForLine("stalled before commit: set-my-often-used"));
  const auto answer = reader.post("get-my-often-used", {{"bmr_user_id", LocalAppServer::kDemoUserId}});
  EXPECT_EQ(answer.code(), 1) << answer.envelope.dump();
  EXPECT_TRUE(answer.data()["modules"].empty()) << "the stalled write is not committed";
  server.kill();
  stalled.join();
}

}  // namespace
