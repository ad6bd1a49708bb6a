// The message centre's refresh as the user meets it: from the bytes of a "get-message-list" answer of
// 2,000, 10,000 or 50,000 server threads (beside 2,000 IM conversations and two pins) to the tab's
// table laid out and drawn, with five threads changed since the last poll. The benchmark's CPU time
// is the main thread's share of that road (the reading and the merge run on a worker), against the
// goal of 8 ms; its real time is the whole road, which `road_ms` repeats beside a plain parse of the
// same bytes timed in turns. The 50,000 refresh again by the real road: the local app server's answer
// over HTTP, with the answer's bound and the server's work on it. Then the tab opened over a cache of that
// many threads, its main thread's share against a frame; and the list cache's write after such a poll, beside
// the five changed threads written plainly into a table of the cache's shape.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/MessageViewController.h"
#include "app/shell/AppDelegate.h"
#include "bench/DrawScreen.h"
#include "bench/MainLoopWait.h"
#include "bench/OfflineHome.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "bench/SideBySide.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kConversations = 2000;
constexpr int kChangedPerPoll = 5;

std::string time(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-%02d-%02d %02d:%02d:%02d", 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
  return text;
}

Value rows(int count, bool im) {
  Value out = Value::array();
  for (int i = 0; i < count; ++i) {
    Value row = {{"app_code", (im ? "im" : "app") + std::to_string(i)},
                 {"app_name", (im ? "同事" : "应用") + std::to_string(i)},
                 {"last_msg_content", "最新的一条消息 " + std::to_string(i)},
                 {"last_msg_time", time(i * (im ? 3 : 5))},
                 {"new_msg_count", i % 7},
                 {"is_avoid_disturbing", i % 11 == 0 ? 1 : 0}};
    if (im) {
      row["msg_type"] = "im";
      row["conversationType"] = i % 5 == 0 ? 1 : 0;
    } else {
      row["tenant_id"] = "t1";
      row["app_logo_url"] = "";
      row["is_app"] = 1;
      row["msg_mode"] = 0;
      row["mark"] = Value::array({{{"text", "审批"}, {"bgcolor", "ff9f1c"}}});
    }
    out.push_back(std::move(row));
  }
  return out;
}

// Poll `poll` of the threads: kChangedPerPoll of them have a new message, newer than any before.
std::string newestTime(int poll) {
  char text[32];
  std::snprintf(text, sizeof text, "2027-01-01 00:%02d:%02d", poll / 60 % 60, poll % 60);
  return text;
}
void changeSome(Value& list, int poll) {
  for (int k = 0; k < kChangedPerPoll; ++k) {
    Value& row = list[static_cast<std::size_t>((poll * 7919 + k * 104729) % list.size())];
    row["last_msg_time"] = newestTime(poll);
    row["new_msg_count"] = row["new_msg_count"].get<int>() + 1;
    row["last_msg_content"] = "第 " + std::to_string(poll) + " 次轮询的新消息";
  }
}

// The main thread's processor time, in seconds.
double mainThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

WebService::Operation answerOf(const Value& list) {
  const Value envelope = {{"success", 1},
                          {"data", {{"code", 1}, {"tip", Value::object()}, {"message_list", list}}}};
  const std::string text = envelope.dump();
  NSHTTPURLResponse response;
  response.statusCode = 200;
  response.headers = {{"Content-Type", "application/json;charset=utf-8"}};
  return std::make_shared<const HTTPRequestOperation>(NSURLRequest{}, response, Data(text.begin(), text.end()));
}

// The benchmark's own offline home with user "42" signed in, IM on, `pins` and 2,000 conversations
// (returned) as the IM rows' source.
Value signedInWithConversations(const OfflineHome& home, const Value& pins) {
  home.use();
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setString("42", kUserDefaultsBmrUserId);
  defaults.setBool(true, "ud_im_enable");
  defaults.setObject(pins, MessageThreadList::pinStoreKey("42"));
  Value conversations = rows(kConversations, true);
  MessageViewController::setConversationSource([conversations](const std::function<double()>&, double) {
    return conversations;
  });
  return conversations;
}

void BM_MessageListRefresh(benchmark::State& state) {
  // Offline: the tab sends nothing itself; the answers are handed to it as its completion would.
  static const OfflineHome home("chengfan-msg-bench");
  const Value conversations = signedInWithConversations(
      home, Value::array({{{"app_code", "app7"}, {"timestamp", 2.0}}, {{"app_code", "im9"}, {"timestamp", 1.0}}}));
  const int count = static_cast<int>(state.range(0));
  const std::size_t total = static_cast<std::size_t>(count + kConversations);
  Value list = rows(count, false);
  auto screen = MessageViewController::create();
  auto window = UIWindow::create();
  window->setRootViewController(UINavigationController::create(screen));
  window->makeKeyAndVisible();
  const auto shows = [&](std::size_t rows, const std::string& third) {
    return screen->rows().size() == rows && screen->rows()[2] && (*screen->rows()[2])["last_msg_time"] == third;
  };
  const auto answer = [&](const WebService::Operation& operation) {
    const double stamp = MessageViewController::nowMilliseconds() + 1;
    screen->setTimestamp_msg_vantrel(stamp);
    screen->answerGetMsgList(operation, stamp);
  };
  // The first answer, untimed: every row is new to the tab and to the cache.
  answer(answerOf(list));
  RunLoop::runUntil([&] { return screen->rows().size() == total; }, 120);
  RunLoop::runUntilIdle();
  std::vector<double> roadSeconds, floorSeconds, answerCpu, waitCpu, drawCpu;
  int poll = 0;
  for (auto _ : state) {
    state.PauseTiming();
    changeSome(list, ++poll);
    const WebService::Operation operation = answerOf(list);
    const auto plainParse = [&] {
      const Data& bytes = operation->responseData();
      benchmark::DoNotOptimize(Value::parse(bytes.begin(), bytes.end()).size());
    };
    if (poll % 2 == 0) SideBySide::timed(plainParse, floorSeconds);
    const double start = SideBySide::seconds();
    state.ResumeTiming();
    const double cpu0 = mainThreadSeconds();
    answer(operation);
    const double cpu1 = mainThreadSeconds();
    const bool shown = waitOnMainLoop([&] { return shows(total, newestTime(poll)); }, 120);
    const double cpu2 = mainThreadSeconds();
    drawScreen();
    state.PauseTiming();
    roadSeconds.push_back(SideBySide::seconds() - start);
    const double cpu3 = mainThreadSeconds();
    answerCpu.push_back(cpu1 - cpu0);
    waitCpu.push_back(cpu2 - cpu1);
    drawCpu.push_back(cpu3 - cpu2);
    if (!shown) state.SkipWithError("the answer was not shown");
    if (poll % 2 == 1) SideBySide::timed(plainParse, floorSeconds);
    // The cache writes of this poll end before the next one starts.
    RunLoop::runUntilIdle();
    MessageThreadList::flushSaves();
    state.ResumeTiming();
  }
  state.counters["road_ms"] = SideBySide::median(roadSeconds) * 1000;
  // The main thread's share in its three parts: the completion, the publication, the drawing.
  state.counters["answer_ms"] = SideBySide::median(answerCpu) * 1000;
  state.counters["publish_ms"] = SideBySide::median(waitCpu) * 1000;
  state.counters["draw_ms"] = SideBySide::median(drawCpu) * 1000;
  if (SideBySide::median(floorSeconds) > 0) {
    state.counters["floor_ratio"] = SideBySide::median(roadSeconds) / SideBySide::median(floorSeconds);
  }
  // The rows really were laid out, and the cache holds the whole list.
  if (screen->tblMsg()->numberOfRowsInSection(0) != static_cast<NSInteger>(total) ||
      screen->tblMsg()->visibleCells().empty()) {
    state.SkipWithError("the list was not laid out");
  }
  const auto cached =
      MessageThreadList::readCache(screen->documentsDirectory() + "/" + MessageViewController::kListCacheFile);
  if (cached.size() != total) state.SkipWithError("the list was not saved");
  window->setHidden(true);
  MessageViewController::setConversationSource(nullptr);
}

// The same refresh by the real road: the local app server on 127.0.0.1 holding `count` threads of the
// signed-in colleague beside 2,000 IM conversations, five of them with a new message each poll, and
// the tab's own poll sent, answered, read as it arrives and merged, until the list is drawn. The CPU
// time is the main thread's share, against the same 8 ms goal; `road_ms` is the wall time from the
// poll sent to the list drawn, the server's own work included.
void BM_MessageListServerRefresh(benchmark::State& state) {
  static const OfflineHome home("chengfan-msg-server-bench");
  static LocalAppServer server;
  static std::map<int, int> stored;  // threads stored, per user
  const int count = static_cast<int>(state.range(0));
  // A colleague of their own per size: the server's list is the user's whole list.
  const std::string user = "u" + std::to_string(10001 + count % 36);
  const Value conversations = signedInWithConversations(home, Value::array());
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  server.pointDeploymentHere();
  NSBundle::mainBundle().overrideDeployment({{"server", {{"https_default", false}}}});
  setBmr_Host(server.baseURL());
  NSUserDefaults::standardUserDefaults().setObject(Value(user), kUserDefaultsBmrUserId);
  server.signInDevice(user);
  VTSessionManager::sharedInstance().setLogined(true);
  static const auto delegate = AppDelegate::create();
  UIApplication::sharedApplication().setDelegate(delegate);
  auto screen = MessageViewController::create();
  auto window = UIWindow::create();
  window->setRootViewController(UINavigationController::create(screen));
  window->makeKeyAndVisible();
  screen->stopTimer();
  const auto poll = [&] {
    const double stamp = MessageViewController::nowMilliseconds() + 1;
    screen->setTimestamp_msg_vantrel(stamp);
    return screen->requestGetMsgList(stamp);
  };
  const auto topIs = [&](const std::string& code) {
    return !screen->rows().empty() && screen->rows()[0] &&
           MessageThreadList::text(*screen->rows()[0], "app_code") == code;
  };
  // Untimed: the first list makes the colleague's tables and demo threads, then every thread is
  // stored (newer than the conversations) and listed once.
  constexpr std::int64_t kThreadTimes = 1800000000;  // 2027
  if (stored[count] == 0) {
    poll();
    waitOnMainLoop([&] { return screen->rows().size() >= kConversations + 3; }, 120);
    std::vector<int> all(static_cast<std::size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    server.storeBulkMessages(user, all, kThreadTimes);
    stored[count] = count;
  }
  const std::size_t total = static_cast<std::size_t>(count) + kConversations + 3;
  poll();
  waitOnMainLoop([&] { return screen->rows().size() == total; }, 120);
  RunLoop::runUntilIdle();
  std::vector<double> roadSeconds;
  static int polls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++polls;
    std::vector<int> changed;
    for (int k = 0; k < kChangedPerPoll; ++k) changed.push_back((polls * 7919 + k * 104729) % count);
    server.storeBulkMessages(user, changed, kThreadTimes + count + polls * kChangedPerPoll);
    const std::string newest = "bulk" + std::to_string(changed.back());
    const double start = SideBySide::seconds();
    state.ResumeTiming();
    const bool sent = poll();
    const bool shown =
        sent && waitOnMainLoop([&] { return topIs(newest) && screen->rows().size() == total; }, 120);
    drawScreen();
    state.PauseTiming();
    roadSeconds.push_back(SideBySide::seconds() - start);
    if (!shown) state.SkipWithError("the server's answer was not shown (refused, failed or cut off)");
    RunLoop::runUntilIdle();
    MessageThreadList::flushSaves();
    state.ResumeTiming();
  }
  state.counters["road_ms"] = SideBySide::median(roadSeconds) * 1000;
  window->setHidden(true);
  MessageViewController::setConversationSource(nullptr);
  VTSessionManager::sharedInstance().setLogined(false);
  NSBundle::mainBundle().clearDeploymentOverrides();
  (void)conversations;
}

// The tab opened over its cache of `count` server threads and 2,000 conversations (the shown list of
// the last use): from the screen made to the cached list laid out and drawn. The CPU time is the main
// thread's share (the cache is read and decoded on a worker), against a frame; `road_ms` is the wall
// time until the list is drawn.
void BM_MessageTabOpen(benchmark::State& state) {
  static const OfflineHome home("chengfan-msg-open-bench");
  const Value pins = Value::array({{{"app_code", "app7"}, {"timestamp", 2.0}}});
  const Value conversations = signedInWithConversations(home, pins);
  const int count = static_cast<int>(state.range(0));
  const MessageThreadList::Rows shown = MessageThreadList::merge(
      MessageThreadList::rowsOf(conversations), MessageThreadList::rowsOf(rows(count, false)), true, pins);
  const std::string path = MessageViewController::create()->documentsDirectory() + "/" +
                           MessageViewController::kListCacheFile;
  std::vector<double> roadSeconds;
  for (auto _ : state) {
    state.PauseTiming();
    // Each opening finds the cache as the last use left it, written by another process.
    MessageThreadList::flushSaves();
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
    MessageThreadList::saveInBackground(path, shown);
    MessageThreadList::flushSaves();
    auto window = UIWindow::create();
    const double start = SideBySide::seconds();
    state.ResumeTiming();
    auto screen = MessageViewController::create();
    window->setRootViewController(UINavigationController::create(screen));
    window->makeKeyAndVisible();
    const bool opened = waitOnMainLoop([&] { return screen->rows().size() == shown.size(); }, 120);
    drawScreen();
    state.PauseTiming();
    roadSeconds.push_back(SideBySide::seconds() - start);
    if (!opened || screen->tblMsg()->visibleCells().empty()) state.SkipWithError("the cached list was not shown");
    window->setHidden(true);
    window.reset();
    screen.reset();
    RunLoop::runUntilIdle();
    state.ResumeTiming();
  }
  state.counters["road_ms"] = SideBySide::median(roadSeconds) * 1000;
  MessageViewController::setConversationSource(nullptr);
}

// The floor of a cache write: the changed rows written plainly into a table of the cache's shape
// holding the same list, each row's old record deleted where it was and a new one inserted where it
// goes, in one transaction (the places kept by the bench, outside the time).
class PlainTable {
 public:
  struct Change {
    std::int64_t from;
    std::int64_t to;
    Value row;
  };

  PlainTable(const std::string& path, const MessageThreadList::Rows& rows) {
    sqlite3_open(path.c_str(), &db_);
    sqlite3_exec(db_,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE thread (place INTEGER PRIMARY KEY, code TEXT, row BLOB NOT NULL);"
                 "CREATE INDEX thread_code ON thread(code);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "INSERT INTO thread (place, code, row) VALUES (?, ?, ?)", -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "DELETE FROM thread WHERE place = ?", -1, &erase_, nullptr);
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto& row : rows) {
      places.push_back(kGap * static_cast<std::int64_t>(places.size() + 1));
      add(*row, places.back());
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~PlainTable() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(erase_);
    sqlite3_close(db_);
  }

  // Row `at` of the list changed and went to the top: the change to write, and the places kept.
  void moveToTop(std::size_t at, Value row) {
    const std::int64_t top = places.front() - kGap;
    changes.push_back({places[at], top, std::move(row)});
    places.erase(places.begin() + static_cast<std::ptrdiff_t>(at));
    places.insert(places.begin(), top);
  }

  void write() {
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (const Change& change : changes) {
      sqlite3_bind_int64(erase_, 1, change.from);
      sqlite3_step(erase_);
      sqlite3_reset(erase_);
    }
    for (const Change& change : changes) add(change.row, change.to);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    changes.clear();
  }

 private:
  static constexpr std::int64_t kGap = std::int64_t{1} << 20;

  void add(const Value& row, std::int64_t place) {
    const Data bytes = FastCoder::dataWithRootObject(row);
    const std::string code = MessageThreadList::text(row, "app_code");
    sqlite3_bind_int64(insert_, 1, place);
    sqlite3_bind_text(insert_, 2, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
    sqlite3_bind_blob(insert_, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    sqlite3_step(insert_);
    sqlite3_reset(insert_);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* erase_ = nullptr;
  std::vector<std::int64_t> places;
  std::vector<Change> changes;
};

// The cache's write after a poll that changed five threads (they move to the top), from the list
// handed to the writer to the file written, beside the floor of those five rows written plainly, in
// turns.
void BM_MessageListCacheWrite(benchmark::State& state) {
  static const OfflineHome home("chengfan-msg-cache-bench");
  home.use();
  const int count = static_cast<int>(state.range(0));
  Value list = rows(count, false);
  MessageThreadList::Rows shown = MessageThreadList::rowsOf(list);
  const MessageThreadList::Rows im = MessageThreadList::rowsOf(rows(kConversations, true));
  shown.insert(shown.end(), im.begin(), im.end());
  const std::string folder = runFolder("chengfan-msg-cache-bench") + "/" + std::to_string(count);
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/" + MessageViewController::kListCacheFile;
  PlainTable plain(folder + "/plain.sqlite", shown);
  MessageThreadList::saveInBackground(path, shown);
  MessageThreadList::flushSaves();
  int poll = 0;
  // The list as the merge hands it over (its own copy, made with the merge).
  MessageThreadList::Rows handed;
  SideBySide::time(
      state,
      [&] {
        MessageThreadList::saveInBackground(path, std::move(handed));
        MessageThreadList::flushSaves();
      },
      [&] { plain.write(); },
      [&] {
        // Five threads with a new message move to the top as changed rows.
        ++poll;
        for (int k = 0; k < kChangedPerPoll; ++k) {
          const std::size_t at = static_cast<std::size_t>((poll * 7919 + k * 104729) % shown.size());
          Value changed = *shown[at];
          changed["last_msg_time"] = newestTime(poll);
          plain.moveToTop(at, changed);
          shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(at));
          shown.insert(shown.begin(), std::make_shared<const Value>(std::move(changed)));
        }
        handed = shown;
        // The list the writer replaced last time is freed on a worker, off the write (as the tab frees
        // the lists it replaces); that ends before the next write is timed.
        RunLoop::runUntilIdle();
      });
  if (MessageThreadList::valueOf(MessageThreadList::readCache(path)) != MessageThreadList::valueOf(shown)) {
    state.SkipWithError("the cache does not hold the list");
  }
}

// The merge alone, for the share of the worker's part it takes.
void BM_MessageListMerge(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto im = MessageThreadList::rowsOf(rows(kConversations, true));
  const auto server = MessageThreadList::rowsOf(rows(count, false));
  const Value pins = Value::array({{{"app_code", "app7"}, {"timestamp", 2.0}}});
  for (auto _ : state) benchmark::DoNotOptimize(MessageThreadList::merge(im, server, true, pins).size());
}

[[maybe_unused]] const bool kCompared = [] {
  // Goal: the main thread's share of a refresh within 8 ms, under half a frame.
  BenchRatios::compareToSeconds("BM_MessageListRefresh", kFrameSeconds, "60 Hz frame (16.7 ms)", 8.0 / 16.7);
  BenchRatios::compareSideBySide("BM_MessageListRefresh", "the road over a plain parse of the bytes", 0);
  BenchRatios::compareToSeconds("BM_MessageListServerRefresh", kFrameSeconds, "60 Hz frame (16.7 ms)",
                                8.0 / 16.7);
  // Goal: the tab's opening within one frame of the main thread, at every size.
  BenchRatios::compareToSeconds("BM_MessageTabOpen", kFrameSeconds, "60 Hz frame (16.7 ms)", 1.0);
  // Goal: a poll's cache write costs about what its five rows cost written plainly, at every size.
  BenchRatios::compareSideBySide("BM_MessageListCacheWrite", "the five rows written plainly", 1.5);
  return true;
}();

}  // namespace

BENCHMARK(BM_MessageListRefresh)->Arg(2000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListRefresh)->Arg(10000)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListRefresh)->Arg(50000)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListServerRefresh)->Arg(50000)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageTabOpen)->Arg(2000)->Arg(10000)->Arg(50000)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListCacheWrite)->Arg(2000)->Arg(10000)->Arg(50000)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListMerge)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);
