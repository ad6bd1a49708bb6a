#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "server/Database.h"
#include "server/GroupCommit.h"
#include "server/Readers.h"
#include "server/Sessions.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = LocalAppServer::newDataDir();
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

// A writer that holds the writing connection until `others` are queued behind it, so those make one
// group of their own whatever the machine's timing. The outcome of each of the others, in order.
std::vector<std::exception_ptr> groupBehindAWriter(cfserver::GroupCommit& groups,
                                                   const std::vector<std::function<void(cfserver::Database&)>>& others) {
  std::vector<std::exception_ptr> outcomes(others.size());
  const auto writer = [&groups](const std::function<void(cfserver::Database&)>& work, std::exception_ptr& outcome) {
    try {
      groups.run(work);
    } catch (...) {
      outcome = std::current_exception();
    }
  };
  std::atomic<bool> holding{false};
  std::exception_ptr firstOutcome;
  std::thread first(writer,
                    [&](cfserver::Database& db) {
                      db.execute("INSERT INTO notes (text) VALUES ('first')");
                      holding = true;
                      while (groups.waiting() < others.size()) std::this_thread::yield();
                    },
                    std::ref(firstOutcome));
  while (!holding) std::this_thread::yield();
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < others.size(); ++i) threads.emplace_back(writer, others[i], std::ref(outcomes[i]));
  first.join();
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(firstOutcome);
  return outcomes;
}

const auto insert = [](const char* text) {
  return [text](cfserver::Database& db) { db.execute("INSERT INTO notes (text) VALUES (?)", {std::string(text)}); };
};

std::vector<std::string> notes(const std::string& file) {
  cfserver::Database db(file);
  std::vector<std::string> texts;
  for (const auto& row : db.query("SELECT text FROM notes ORDER BY text")) texts.push_back(row.text(0));
  return texts;
}

TEST_F(DatabaseTest, AFailingActionInAGroupIsUndoneAloneAndTheOthersAreCommittedTogether) {
  const std::string file = folder + "/chengfan.db";
  cfserver::Database db(file);
  db.execute("CREATE TABLE notes (text TEXT NOT NULL)");
  cfserver::GroupCommit groups(db);
  const auto outcomes = groupBehindAWriter(groups, {insert("second"),
                                                    [](cfserver::Database& db) {
                                                      db.execute("INSERT INTO notes (text) VALUES ('refused')");
                                                      throw std::runtime_error("refused");
                                                    },
                                                    insert("third")});
  EXPECT_FALSE(outcomes[0]);
  ASSERT_TRUE(outcomes[1]);
  EXPECT_THROW(std::rethrow_exception(outcomes[1]), std::runtime_error) << "its own error, as thrown";
  EXPECT_FALSE(outcomes[2]);
  EXPECT_EQ(groups.commits(), 2u) << "the first writer's group, then one for the three queued behind it";
  // Read on a connection of its own: what the writers were told is committed.
  EXPECT_EQ(notes(file), (std::vector<std::string>{"first", "second", "third"}));
}

// Writers past a full group wait in the next one; the groups run one after another until all ran.
TEST_F(DatabaseTest, WritersBeyondAFullGroupCommitInTheGroupsAfterIt) {
  const std::string file = folder + "/chengfan.db";
  cfserver::Database db(file);
  db.execute("CREATE TABLE notes (text TEXT NOT NULL)");
  cfserver::GroupCommit groups(db, 2);
  const auto outcomes = groupBehindAWriter(groups, {insert("b"), insert("c"), insert("d"), insert("e"), insert("f")});
  for (const auto& outcome : outcomes) EXPECT_FALSE(outcome);
  EXPECT_EQ(groups.commits(), 4u) << "the first writer's group, then the five behind it in groups of at most two";
  EXPECT_EQ(groups.waiting(), 0u);
  EXPECT_EQ(notes(file), (std::vector<std::string>{"b", "c", "d", "e", "f", "first"}));
}

TEST_F(DatabaseTest, AGroupWhoseCommitFailsTellsEveryMemberAndKeepsNothingOfIt) {
  const std::string file = folder + "/chengfan.db";
  cfserver::Database db(file);
  // A deferred key is checked only by the commit: one action's row spoils the whole group's.
  db.execute("CREATE TABLE owners (id INTEGER PRIMARY KEY)");
  db.execute("CREATE TABLE notes (text TEXT NOT NULL, owner INTEGER REFERENCES owners(id) DEFERRABLE INITIALLY DEFERRED)");
  cfserver::GroupCommit groups(db);
  const auto outcomes = groupBehindAWriter(
      groups, {insert("second"),
               [](cfserver::Database& db) { db.execute("INSERT INTO notes (text, owner) VALUES ('third', 7)"); }});
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), cfserver::DatabaseError);
  }
  EXPECT_EQ(groups.commits(), 1u) << "the first writer's group alone";
  EXPECT_EQ(notes(file), (std::vector<std::string>{"first"}));
  // The connection serves again: the next writer's group is committed.
  groups.run(insert("later"));
  EXPECT_EQ(notes(file), (std::vector<std::string>{"first", "later"}));
}

// A group's sync comes after its commit: its writers are answered only once the sync has returned;
// the groups after it run and commit meanwhile instead of waiting behind it, and the next sync covers
// all of them at once.
TEST_F(DatabaseTest, AWriterIsAnsweredOnlyOnceItsGroupIsSyncedAndLaterGroupsCommitMeanwhile) {
  const std::string file = folder + "/chengfan.db";
  cfserver::Database db(file);
  db.execute("CREATE TABLE notes (text TEXT NOT NULL)");
  std::mutex mutex;
  std::condition_variable changed;
  int syncs = 0;
  bool held = false;
  bool release = false;
  // The first sync is held until released.
  cfserver::GroupCommit groups(db, 64, [&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (++syncs > 1) return;
    held = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  std::atomic<int> answered{0};
  const auto writer = [&](const char* text) {
    groups.run(insert(text));
    ++answered;
  };
  std::thread first(writer, "first");
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return held; });
  }
  // Behind a writer holding the connection, so that the last two make one group.
  std::atomic<bool> holding{false};
  std::thread holder([&] {
    groups.run([&](cfserver::Database& db) {
      db.execute("INSERT INTO notes (text) VALUES ('holder')");
      holding = true;
      while (groups.waiting() < 2) std::this_thread::yield();
    });
    ++answered;
  });
  while (!holding) std::this_thread::yield();
  std::thread second(writer, "second");
  std::thread third(writer, "third");
  while (groups.commits() < 3) std::this_thread::yield();
  EXPECT_EQ(notes(file), (std::vector<std::string>{"first", "holder", "second", "third"})) << "committed during the sync";
  EXPECT_EQ(answered, 0) << "a writer answered before the sync of its group returned";
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
    changed.notify_all();
  }
  first.join();
  holder.join();
  second.join();
  third.join();
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(syncs, 2) << "one sync for the two groups committed while the first synced";
}

TEST_F(DatabaseTest, AReadersRememberedSessionsLastOnlyUntilAnotherConnectionCommits) {
  const std::string path = folder + "/chengfan.db";
  cfserver::Database writer(path);
  writer.execute("INSERT INTO tenants (tenant_id, code, name) VALUES ('t', 'c', 'n')");
  writer.execute("INSERT INTO users (bmr_user_id, tenant, name) VALUES ('u1', 1, 'n')");
  const std::int64_t user = writer.lastInsertId();
  constexpr std::int64_t kNow = 1'000'000;
  // A worker's reader, which also keeps its snapshot between lookups while nothing is committed.
  cfserver::Readers readers(path, std::chrono::hours(1));
  const auto lookUp = [&](const std::string& token, std::int64_t now) {
    cfserver::Readers::Use use(readers);
    return use.sessions().find(use.db(), token, now);
  };

  const std::string first = cfserver::startSession(writer, user, "device-1", kNow);
  ASSERT_TRUE(lookUp(first, kNow));
  ASSERT_TRUE(lookUp(first, kNow));  // remembered now
  cfserver::endSessions(writer, user, "device-1");
  EXPECT_FALSE(lookUp(first, kNow)) << "a session ended by the writer is still served";

  const std::string second = cfserver::startSession(writer, user, "device-2", kNow);
  ASSERT_TRUE(lookUp(second, kNow));
  writer.execute("UPDATE sessions SET expires_at = ?", {kNow + 10});
  const auto renewed = lookUp(second, kNow);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(renewed->expiresAt, kNow + 10);
  EXPECT_FALSE(lookUp(second, kNow + 10)) << "an expired session is still served";
}

}  // namespace
