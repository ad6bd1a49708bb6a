#include <gtest/gtest.h>

#include <thread>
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
