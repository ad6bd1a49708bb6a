#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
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

std::size_t cachedCount(const std::string& path) {
  const auto cached = FastCoder::unarchiveObjectWithFile(path);
  return cached && cached->is_array() ? cached->size() : 0;
}

TEST(MessageListCache, ListsHandedOverInARowLeaveTheNewestOnDisk) {
  AppSandbox sandbox;
  const std::string path = sandbox.path("messagelist.fast");
  // Each list is longer than the one before: the file's length names the list that won.
  for (int count = 1; count <= 60; ++count) MessageThreadList::saveInBackground(path, numbered(count));
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(cachedCount(path), 60u);

  // A reader flushes first: it sees the list handed over just before, written or not.
  MessageThreadList::saveInBackground(path, numbered(3));
  MessageThreadList::flushSaves();
  EXPECT_EQ(cachedCount(path), 3u);
  ASSERT_TRUE(sandbox.runUntilIdle());
  EXPECT_EQ(cachedCount(path), 3u);
}

// The writer encodes only rows it has not written: whatever it keeps of the file before, the file is
// the list's own archive; the same rows again leave the file alone, unless it went meanwhile.
TEST(MessageListCache, OnlyAChangedListIsWrittenAndTheFileIsAlwaysTheListsArchive) {
  AppSandbox sandbox;
  const std::string path = sandbox.path("messagelist.fast");
  const auto write = [&](const MessageThreadList::Rows& rows) {
    MessageThreadList::saveInBackground(path, rows);
    MessageThreadList::flushSaves();
  };
  const auto fileIsTheArchiveOf = [&](const MessageThreadList::Rows& rows) {
    std::ifstream in(path, std::ios::binary);
    const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes == FastCoder::dataWithRootObject(MessageThreadList::valueOf(rows));
  };
  const auto inode = [&] {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  };
  MessageThreadList::Rows rows = numbered(30);
  rows.push_back(nullptr);  // a row that is nothing is written as null
  write(rows);
  ASSERT_TRUE(fileIsTheArchiveOf(rows));
  const auto first = inode();

  write(MessageThreadList::Rows(rows));
  EXPECT_EQ(inode(), first) << "the same rows again write nothing";

  // A poll: two threads changed and moved to the top, one gone, one new, the rest as they were.
  MessageThreadList::Rows next(rows.begin() + 3, rows.end() - 1);
  for (int i : {0, 1}) {
    Value changed = *rows[static_cast<std::size_t>(i)];
    changed["new_msg_count"] = 9;
    next.insert(next.begin(), std::make_shared<const Value>(std::move(changed)));
  }
  next.push_back(std::make_shared<const Value>(Value{{"app_code", "新"}, {"mark", Value::array({{{"text", "审批"}}})}}));
  write(next);
  EXPECT_NE(inode(), first);
  EXPECT_TRUE(fileIsTheArchiveOf(next));

  std::filesystem::remove(path);
  write(next);
  EXPECT_TRUE(fileIsTheArchiveOf(next)) << "a file that went is written again";
}

constexpr char kExitCacheVariable[] = "CHENGFAN_LIST_EXIT_CACHE";

// The process ends while its writer has not run: the newest list waiting is written on the way out.
TEST(MessageListCacheAtExit, TheNewestWaitingListIsWrittenWhenTheProcessEnds) {
  AppSandbox sandbox;
  const std::string path = sandbox.path("messagelist.fast");
  const pid_t child = spawnChildTest("MessageListCacheAtExit.OtherInstance",
                                     {std::string(kExitCacheVariable) + "=" + path}, sandbox.path("child.log"));
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(cachedCount(path), 5u);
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
  ASSERT_EQ(cachedCount(path), 0u);
}

}  // namespace
