#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>

#include "server/Database.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/chengfan-db-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::string folder;
};

TEST_F(DatabaseTest, ANewFileGetsTheSchemaWalAndForeignKeysAndAReopenKeepsIt) {
  {
    cfserver::Database db(folder + "/chengfan.db");
    EXPECT_EQ(db.queryOne("PRAGMA journal_mode")->text(0), "wal");
    EXPECT_EQ(db.queryOne("PRAGMA foreign_keys")->integer(0), 1);
    EXPECT_EQ(db.queryOne("PRAGMA user_version")->integer(0), cfserver::Database::schemaVersion());
    // A user of a tenant that does not exist is refused by the foreign key.
    EXPECT_THROW(db.execute("INSERT INTO users (bmr_user_id, tenant, name) VALUES ('x', 42, 'x')"),
                 cfserver::DatabaseError);
    db.execute("INSERT INTO tenants (tenant_id, code, name) VALUES ('t', 'c', 'n')");
  }
  cfserver::Database reopened(folder + "/chengfan.db");
  EXPECT_EQ(reopened.queryOne("SELECT COUNT(*) FROM tenants")->integer(0), 1);
}

TEST_F(DatabaseTest, AFileOfANewerServerIsRefusedWithOneClearLine) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((folder + "/chengfan.db").c_str(), &raw), SQLITE_OK);
  sqlite3_exec(raw, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  const auto run = LocalAppServer::runToEnd({"--data", folder});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("newer server"), std::string::npos) << run.err;

  // Refused in this process too, and the file is not left open behind the refusal.
  const auto openCopies = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (std::filesystem::read_symlink(entry.path(), ec) == std::filesystem::path(folder) / "chengfan.db") ++count;
    }
    return count;
  };
  EXPECT_THROW(cfserver::Database(folder + "/chengfan.db"), cfserver::DatabaseError);
  EXPECT_EQ(openCopies(), 0);
}

}  // namespace
