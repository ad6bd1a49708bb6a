/*
 * Checks when a thread's database reader holds on to its read snapshot between uses and when it
 * has to let go. Tests read through `Readers::Use`, commit through a separate `writer` connection
 * or another process, and watch `kept()`, the number of snapshots held. A kept snapshot spares
 * work but holds back the copying of the WAL into the database, so `checkpoint` measures that from
 * the writer's side. A reader's first use keeps nothing, which is why the tests read twice before
 * they expect a snapshot.
 */
#include "server/Readers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/localserver/LocalAppServer.h"

namespace {

using Clock = std::chrono::steady_clock;

class ReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = LocalAppServer::newDataDir();
    writer = std::make_unique<cfserver::Database>(folder + "/chengfan.db");
    // The sweeper never comes within a test: each ends idle readers itself.
    readers = std::make_unique<cfserver::Readers>(folder + "/chengfan.db", std::chrono::hours(1));
  }
  void TearDown() override {
    // Both connections are closed before the folder with their database is removed.
    readers.reset();
    writer.reset();
    std::filesystem::remove_all(folder);
  }

  std::int64_t tenants() {
    // One use of the calling thread's reader; it ends on return, after the count was read.
    cfserver::Readers::Use use(*readers);
    return use.db().queryOne("SELECT COUNT(*) FROM tenants")->integer(0);
  }
  void addTenant(const std::string& code) {
    writer->execute("INSERT INTO tenants (tenant_id, code, name) VALUES (?, ?, 'n')", {code, code});
  }
  // The passive checkpoint's frames in the WAL and frames copied back: a reader's snapshot holds the
  // copy back at the frames it sees.
  std::pair<std::int64_t, std::int64_t> checkpoint() {
    const auto row = writer->queryOne("PRAGMA wal_checkpoint(PASSIVE)");
    // SQLite's row is busy, frames in the WAL, frames copied back; column 0 is not needed here.
    return {row->integer(1), row->integer(2)};
  }

  std::string folder;
  std::unique_ptr<cfserver::Database> writer;
  std::unique_ptr<cfserver::Readers> readers;
};

TEST_F(ReadersTest, AReaderKeepsItsSnapshotUntilSomethingIsCommitted) {
  EXPECT_EQ(tenants(), 0);
  EXPECT_EQ(readers->kept(), 0) << "the first use cannot know the WAL index yet";
  EXPECT_EQ(tenants(), 0);
  EXPECT_EQ(readers->kept(), 1);

  addTenant("a");
  EXPECT_EQ(tenants(), 1) << "a commit of another connection ends the kept snapshot";
  addTenant("b");
  addTenant("c");
  EXPECT_EQ(tenants(), 3);
  EXPECT_EQ(readers->kept(), 1);

  // Another process's commit (the operator's announcement) ends it as well.
  const auto announced = [&] {
    cfserver::Readers::Use use(*readers);
    return use.db().queryOne("SELECT COUNT(*) FROM announcements")->integer(0);
  };
  ASSERT_EQ(LocalAppServer::runToEnd({"--data", folder, "--announce", R"(launch={"pic_url":"https://a.example/1.png"})"}).status, 0);
  EXPECT_EQ(announced(), 1);
  EXPECT_EQ(announced(), 1);
  // Makes sure the second announcement meets a kept snapshot; without one, seeing 2 would prove
  // nothing.
  ASSERT_EQ(readers->kept(), 1);
  ASSERT_EQ(LocalAppServer::runToEnd({"--data", folder, "--announce", R"(activity={"activity_id":"a"})"}).status, 0);
  EXPECT_EQ(announced(), 2);

  // Each thread has its own reader.
  std::int64_t seen = -1;
  std::thread([&] { seen = tenants(); }).join();
  EXPECT_EQ(seen, 3);
}

TEST_F(ReadersTest, AnIdleReaderLetsTheWalBeCopiedBackAndAReaderInUseIsLeftAlone) {
  addTenant("a");
  tenants();
  tenants();
  ASSERT_EQ(readers->kept(), 1);
  // Committed after the snapshot was taken, so its frames are the ones that cannot be copied back
  // yet.
  addTenant("b");
  auto [frames, copied] = checkpoint();
  EXPECT_LT(copied, frames) << "the kept snapshot holds the frames it may read";

  // In use on another thread: not idle, whatever its last use.
  std::mutex mutex;
  std::condition_variable changed;
  bool inUse = false;
  bool done = false;
  // Two uses make this thread's reader keep a snapshot; the third stays open while the thread
  // waits, so the main thread can call `endIdle` in the middle of a use.
  std::thread user([&] {
    tenants();
    tenants();
    cfserver::Readers::Use use(*readers);
    std::unique_lock<std::mutex> lock(mutex);
    inUse = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return inUse; });
  }
  EXPECT_EQ(readers->kept(), 2);
  // Readers last used before the given time count as idle. An hour ahead covers every reader, so
  // only being in use can spare one.
  readers->endIdle(Clock::now() + std::chrono::hours(1));
  EXPECT_EQ(readers->kept(), 1) << "this thread's idle reader ended, the one in use not";
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  changed.notify_all();
  user.join();
  // The one left belongs to the thread that has just ended: its reader stays with `readers`, not
  // with the thread.
  ASSERT_EQ(readers->kept(), 1);

  readers->endIdle(Clock::now() - std::chrono::hours(1));
  EXPECT_EQ(readers->kept(), 1) << "used since";
  readers->endIdle(Clock::now() + std::chrono::hours(1));
  EXPECT_EQ(readers->kept(), 0);
  // With no snapshot left to hold it back, the checkpoint copies every frame.
  std::tie(frames, copied) = checkpoint();
  EXPECT_EQ(copied, frames);
  EXPECT_EQ(tenants(), 2);
}

TEST_F(ReadersTest, AUseLeftByAnExceptionDoesNotKeepItsSnapshot) {
  tenants();
  tenants();
  ASSERT_EQ(readers->kept(), 1);
  // The exception leaves the inner block, so `use` is destroyed by unwinding before the macro
  // catches it.
  EXPECT_THROW(
      {
        cfserver::Readers::Use use(*readers);
        use.db().queryOne("SELECT COUNT(*) FROM tenants");
        throw std::runtime_error("refused");
      },
      std::runtime_error);
  EXPECT_EQ(readers->kept(), 0);
  // A write on a reader fails; the reader goes on reading.
  EXPECT_THROW(
      {
        cfserver::Readers::Use use(*readers);
        use.db().execute("INSERT INTO tenants (tenant_id, code, name) VALUES ('x', 'x', 'x')");
      },
      cfserver::DatabaseError);
  EXPECT_EQ(tenants(), 0);
  EXPECT_EQ(readers->kept(), 1);
}

}  // namespace
