#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "app/messages/MessageThreadList.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/FastCoder.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/foundation/ChildTest.h"

namespace {

Value row(const std::string& code, const std::string& time, const char* type = nullptr) {
  Value r = {{"app_code", code}};
  if (!time.empty()) r["last_msg_time"] = time;
  if (type) r["msg_type"] = type;
  return r;
}

std::vector<std::string> codes(const Value& rows) {
  std::vector<std::string> out;
  for (const Value& r : rows) out.push_back(MessageThreadList::text(r, "app_code"));
  return out;
}

TEST(MessageThreadList, NewestFirstByTextWithUntimedRowsLastAndImAheadOnEqualTimes) {
  const Value im = Value::array({row("im-a", "2018-03-07 09:05:00", "im"), row("im-b", "", "im")});
  const Value server = Value::array({row("s1", "2018-03-07 09:05:00"), row("s2", "2018/03/01 08:00:00"),
                                     row("s3", "2019-01-01 00:00:00"), "not a row"});
  const Value merged = MessageThreadList::merge(im, server, true, Value());
  // "/" sorts above "-": the slashed row counts as the newest of its year.
  EXPECT_EQ(codes(merged), (std::vector<std::string>{"s3", "s2", "im-a", "s1", "im-b", ""}));
}

TEST(MessageThreadList, ImRowsStayOutWhileImIsDisabled) {
  const Value im = Value::array({row("im-a", "2030-01-01 00:00:00", "im")});
  const Value server = Value::array({row("s1", "2018-01-01 00:00:00")});
  EXPECT_EQ(codes(MessageThreadList::merge(im, server, false, Value())), (std::vector<std::string>{"s1"}));
}

TEST(MessageThreadList, PinsLiftEveryRowOfTheirCodeLatestPinFirstAndUnknownPinsAreIgnored) {
  const Value im = Value::array({row("dup", "2018-01-01 00:00:00", "im")});
  const Value server = Value::array({row("s1", "2018-05-01 00:00:00"), row("dup", "2018-02-01 00:00:00"),
                                     row("s2", "2018-04-01 00:00:00")});
  const Value pins = Value::array({{{"app_code", "dup"}, {"timestamp", 100.5}},
                                   {{"app_code", "gone"}, {"timestamp", 300.0}},
                                   {{"app_code", "s2"}, {"timestamp", 200.25}}});
  const Value merged = MessageThreadList::merge(im, server, true, pins);
  // Both rows of "dup" stay (no duplicates are removed) and rise together.
  EXPECT_EQ(codes(merged), (std::vector<std::string>{"s2", "dup", "dup", "s1"}));
}

TEST(MessageThreadList, BadgeTotalsSkipMutedThreadsAndCapAt99Plus) {
  constexpr long kMost = std::numeric_limits<long>::max();
  struct Case {
    Value rows;
    long total;
    std::string badge;
  };
  const std::vector<Case> cases = {
      {Value::array({{{"new_msg_count", 50}}, {{"new_msg_count", 60}}}), 110, "99+"},
      {Value::array({{{"new_msg_count", 3}, {"is_avoid_disturbing", 1}}, {{"new_msg_count", 50}}}), 50, "50"},
      {Value::array({{{"new_msg_count", "7"}, {"is_avoid_disturbing", 0}}, "x"}), 7, "7"},
      {Value::array({{{"new_msg_count", 0}}}), 0, ""},
      {Value::array(), 0, ""},
      // A count no integer holds is missing, and counts that would overflow the sum stop at its end.
      {Value::array({{{"new_msg_count", 1e300}}, {{"new_msg_count", 2}}}), 2, "2"},
      {Value::array({{{"new_msg_count", kMost}}, {{"new_msg_count", kMost}}, {{"new_msg_count", 1}}}), kMost, "99+"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageThreadList::unreadTotal(c.rows), c.total) << c.rows.dump();
    EXPECT_EQ(MessageThreadList::badgeText(c.total), c.badge) << c.total;
  }
}

TEST(MessageThreadList, ClearCountTouchesOnlyTheFirstMatchingRow) {
  Value rows = Value::array({{{"app_code", "a"}, {"new_msg_count", 0}}, {{"app_code", "a"}, {"new_msg_count", 4}},
                             {{"app_code", "b"}, {"new_msg_count", 2}}});
  Value unreadOnly = rows;
  EXPECT_EQ(MessageThreadList::clearCount(unreadOnly, "a", true), 1);
  EXPECT_EQ(unreadOnly[1]["new_msg_count"], 0);
  EXPECT_EQ(MessageThreadList::clearCount(rows, "a", false), 0);
  EXPECT_EQ(rows[1]["new_msg_count"], 4);
  EXPECT_EQ(MessageThreadList::clearCount(rows, "zzz", false), -1);
}

// A list of `count` rows "t0" ... whose codes say which list it was.
MessageThreadList::Rows numbered(int count) {
  Value rows = Value::array();
  for (int i = 0; i < count; ++i) rows.push_back(row("t" + std::to_string(i), "2026-01-01 00:00:00"));
  return MessageThreadList::rowsOf(std::move(rows));
}

// A record of the cache file as another reader of the file finds it.
struct Record {
  std::int64_t place;
  Value row;
};

// The file's records in the list's order, read without the writer (which would write what waits).
std::vector<Record> recordsOf(const std::string& path) {
  std::vector<Record> records;
  if (!std::filesystem::exists(path)) return records;
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT place, row FROM thread ORDER BY place", -1, &select, nullptr) == SQLITE_OK) {
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select, 1));
      const auto decoded = FastCoder::objectWithData(Data(bytes, bytes + sqlite3_column_bytes(select, 1)));
      records.push_back({sqlite3_column_int64(select, 0), decoded.value_or("unreadable")});
    }
  }
  sqlite3_finalize(select);
  sqlite3_close(db);
  return records;
}

Value valueOfRecords(const std::vector<Record>& records) {
  Value rows = Value::array();
  for (const Record& record : records) rows.push_back(record.row);
  return rows;
}

bool placesIncrease(const std::vector<Record>& records) {
  for (std::size_t i = 1; i < records.size(); ++i) {
    if (records[i].place <= records[i - 1].place) return false;
  }
  return true;
}

void write(const std::string& path, const MessageThreadList::Rows& rows) {
  MessageThreadList::saveInBackground(path, rows);
  MessageThreadList::flushSaves();
}

TEST(MessageListCache, ListsHandedOverInARowLeaveTheNewestOnDisk) {
  AppSandbox sandbox;
  const std::string path = sandbox.path(MessageThreadList::kCacheFile);
  // Each list is longer than the one before: the number of records names the list that won.
  for (int count = 1; count <= 60; ++count) MessageThreadList::saveInBackground(path, numbered(count));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(recordsOf(path).size(), 60u);

  // A reader flushes first: it sees the list handed over just before, written or not.
  MessageThreadList::saveInBackground(path, numbered(3));
  EXPECT_EQ(MessageThreadList::readCache(path).size(), 3u);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(recordsOf(path).size(), 3u);
}

// A poll writes the records of the rows it added, removed or moved, and leaves every other record as
// it was: what it adds to the file's log is a few pages, where the whole list took many; the file
// always reads back as the list.
TEST(MessageListCache, APollWritesOnlyTheRowsItAddedRemovedOrMoved) {
  AppSandbox sandbox;
  const std::string path = sandbox.path(MessageThreadList::kCacheFile);
  const auto logBytes = [&] { return std::filesystem::file_size(path + "-wal"); };
  MessageThreadList::Rows rows = numbered(2000);
  rows.push_back(nullptr);  // a row that is nothing is written as null
  write(path, rows);
  const std::vector<Record> first = recordsOf(path);
  ASSERT_EQ(valueOfRecords(first), MessageThreadList::valueOf(rows));
  const auto whole = logBytes();
  write(path, MessageThreadList::Rows(rows));
  EXPECT_EQ(logBytes(), whole) << "the same rows again write nothing";

  // Two threads changed and moved to the top, one gone, one new, one moved to the end as it was.
  MessageThreadList::Rows next(rows.begin() + 4, rows.end() - 1);
  for (int i : {0, 1}) {
    Value changed = *rows[static_cast<std::size_t>(i)];
    changed["new_msg_count"] = 9;
    next.insert(next.begin(), std::make_shared<const Value>(std::move(changed)));
  }
  next.push_back(std::make_shared<const Value>(Value{{"app_code", "新"}, {"mark", Value::array({{{"text", "审批"}}})}}));
  next.push_back(rows[3]);
  write(path, next);
  const std::vector<Record> after = recordsOf(path);
  ASSERT_EQ(valueOfRecords(after), MessageThreadList::valueOf(next));
  EXPECT_TRUE(placesIncrease(after));
  for (std::size_t i = 4; i < 2000; ++i) ASSERT_EQ(after[i - 2].place, first[i].place) << "row " << i << " kept its record";
  EXPECT_LT(logBytes() - whole, whole / 8) << "a poll writes a few pages";

  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  write(path, next);
  EXPECT_EQ(valueOfRecords(recordsOf(path)), MessageThreadList::valueOf(next)) << "a file that went is written again";
}

// Whatever the edits (rows added, removed, moved and changed anywhere, the same row twice, more edits
// than are compared, rows put between the same two neighbours until no place is left between them),
// each write leaves the list on file in order, and the writer goes on from a list read back.
TEST(MessageListCache, EveryWriteReadsBackAsTheList) {
  AppSandbox sandbox;
  const std::string path = sandbox.path(MessageThreadList::kCacheFile);
  std::srand(107);
  int made = 0;
  const auto fresh = [&] {
    return std::make_shared<const Value>(row("n" + std::to_string(++made), "2026-02-01 00:00:00"));
  };
  MessageThreadList::Rows rows;
  for (int i = 0; i < 200; ++i) rows.push_back(fresh());
  const auto check = [&](const std::string& what) {
    const std::vector<Record> records = recordsOf(path);
    EXPECT_EQ(valueOfRecords(records), MessageThreadList::valueOf(rows)) << what;
    EXPECT_TRUE(placesIncrease(records)) << what;
  };
  write(path, rows);
  check("first");
  for (int round = 0; round < 40; ++round) {
    const auto at = [&] { return static_cast<std::size_t>(std::rand()) % (rows.size() + 1); };
    for (int edit = std::rand() % 6; edit >= 0; --edit) {
      switch (std::rand() % 5) {
        case 0: rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at()), fresh()); break;
        case 1:
          if (!rows.empty()) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at() % rows.size()));
          break;
        case 2:
          if (!rows.empty()) {
            const std::size_t from = at() % rows.size();
            const auto moved = rows[from];
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(from));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at() % (rows.size() + 1)), moved);
          }
          break;
        case 3:
          if (!rows.empty()) {
            auto& changed = rows[at() % rows.size()];
            Value copy = *changed;
            copy["new_msg_count"] = round;
            changed = std::make_shared<const Value>(std::move(copy));
          }
          break;
        default:
          if (!rows.empty()) rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at()), rows[at() % rows.size()]);
          break;
      }
    }
    write(path, rows);
    check("round " + std::to_string(round));
    if (round == 20) {
      // Another process's start: the writer goes on from what it reads.
      rows = MessageThreadList::readCache(path);
      check("read back");
    }
  }
  std::reverse(rows.begin(), rows.end());
  write(path, rows);
  check("reversed");
  for (int i = 0; i < 1000; ++i) rows.push_back(fresh());
  write(path, rows);
  check("a thousand added");
  for (int i = 0; i < 40; ++i) {
    rows.insert(rows.begin() + 1, fresh());
    write(path, rows);
  }
  check("forty put between the same two rows");
}

// The archive of earlier builds is taken over once: its rows are the cache, and the archive goes. As
// every cache reader does, an archive or a store holding an entry that is no dictionary is unreadable
// and removed, and so is a store that is no database; the list starts empty and is written anew.
TEST(MessageListCache, TheArchiveOfEarlierBuildsIsTakenOverOnceAndAnUnreadableCacheIsRemoved) {
  AppSandbox sandbox;
  const std::string path = sandbox.path(MessageThreadList::kCacheFile);
  const std::string archive = sandbox.path(MessageThreadList::kLegacyCacheFile);
  const Value list = Value::array({row("a", "2026-01-02 00:00:00"), row("im", "2026-01-01 00:00:00", "im")});
  ASSERT_TRUE(FastCoder::archiveRootObject(list, archive));
  EXPECT_EQ(MessageThreadList::valueOf(MessageThreadList::readCache(path)), list);
  EXPECT_FALSE(std::filesystem::exists(archive));
  EXPECT_EQ(valueOfRecords(recordsOf(path)), list);
  EXPECT_EQ(MessageThreadList::valueOf(MessageThreadList::readCache(path)), list);

  const auto removeStore = [&] {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  };
  struct Case {
    const char* cache;
    std::function<void()> leave;
  };
  const std::vector<Case> cases = {
      {"an archive that is no archive", [&] { std::ofstream(archive) << "not an archive"; }},
      {"an archive that is no list",
       [&] { ASSERT_TRUE(FastCoder::archiveRootObject(Value{{"app_code", "20001"}}, archive)); }},
      {"an archive with an entry that is no dictionary",
       [&] { ASSERT_TRUE(FastCoder::archiveRootObject(Value::array({row("a", ""), "x"}), archive)); }},
      {"a store with an entry that is no dictionary",
       [&] { write(path, MessageThreadList::rowsOf(Value::array({row("20001", ""), Value()}))); }},
      {"a store that is no database", [&] { std::ofstream(path) << std::string(8192, 'x'); }},
  };
  for (const bool lookUp : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.cache) + (lookUp ? ", a thread looked up" : ", the list read"));
      MessageThreadList::flushSaves();
      removeStore();
      c.leave();
      if (lookUp) {
        EXPECT_FALSE(MessageThreadList::cachedThread(path, "20001"));
      } else {
        EXPECT_TRUE(MessageThreadList::readCache(path).empty());
      }
      EXPECT_FALSE(std::filesystem::exists(archive));
      EXPECT_TRUE(recordsOf(path).empty());
      write(path, numbered(4));
      EXPECT_EQ(MessageThreadList::valueOf(MessageThreadList::readCache(path)), MessageThreadList::valueOf(numbered(4)));
    }
  }
}

// The first row of a thread in the list's order, found by its code as text, without reading the list.
TEST(MessageListCache, AThreadIsFoundByItsCodeInTheListsOrder) {
  AppSandbox sandbox;
  const std::string path = sandbox.path(MessageThreadList::kCacheFile);
  EXPECT_FALSE(MessageThreadList::cachedThread(path, "20001"));
  write(path, MessageThreadList::rowsOf(Value::array({row("30000", ""), {{"app_code", 20001}, {"app_name", "第一"}},
                                                      {{"app_code", "20001"}, {"app_name", "第二"}}})));
  const auto found = MessageThreadList::cachedThread(path, "20001");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["app_name"], "第一");
  EXPECT_FALSE(MessageThreadList::cachedThread(path, "40000"));
}

constexpr char kExitCacheVariable[] = "CHENGFAN_LIST_EXIT_CACHE";

// The process ends while its writer has not run: the newest list waiting is written on the way out.
TEST(MessageListCacheAtExit, TheNewestWaitingListIsWrittenWhenTheProcessEnds) {
  AppSandbox sandbox;
  const std::string path = sandbox.path(MessageThreadList::kCacheFile);
  const pid_t child = spawnChildTest("MessageListCacheAtExit.OtherInstance",
                                     {std::string(kExitCacheVariable) + "=" + path}, sandbox.path("child.log"));
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(recordsOf(path).size(), 5u);
}

TEST(MessageListCacheAtExit, OtherInstance) {
  const char* path = std::getenv(kExitCacheVariable);
  if (!path) GTEST_SKIP() << "started by TheNewestWaitingListIsWrittenWhenTheProcessEnds";
  // Every worker held until the process ends, so the writer's turn never comes.
  const unsigned workers = std::max(4u, std::thread::hardware_concurrency());
  static std::atomic<unsigned> held{0};
  for (unsigned i = 0; i < workers; ++i) {
    DispatchQueue::global().async([] {
      ++held;
      for (;;) pause();
    });
  }
  while (held.load() < workers) std::this_thread::yield();
  MessageThreadList::saveInBackground(path, numbered(2));
  MessageThreadList::saveInBackground(path, numbered(5));
  ASSERT_EQ(recordsOf(path).size(), 0u);
}

}  // namespace
