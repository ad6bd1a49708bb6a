// The message centre's refresh as the user meets it: from the bytes of a "get-message-list" answer of
// 2,000, 10,000 or 50,000 server threads (beside 2,000 IM conversations and two pins) to the tab's
// table laid out and drawn, with five threads changed since the last poll. The benchmark's CPU time
// is the main thread's share of that road (the reading and the merge run on a worker), against the
// goal of 8 ms; its real time is the whole road, which `road_ms` repeats beside a plain parse of the
// same bytes timed in turns. Then the list cache's write after such a poll, beside the whole list
// encoded and written as one value.
#include <benchmark/benchmark.h>

#include <glib.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/HTTPRequestOperation.h"
#include "app/core/VTKeys.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/MessageViewController.h"
#include "bench/DrawScreen.h"
#include "bench/MainLoopWait.h"
#include "bench/OfflineHome.h"
#include "bench/Ratios.h"
#include "bench/SideBySide.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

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

void BM_MessageListRefresh(benchmark::State& state) {
  // Offline: the tab sends nothing itself; the answers are handed to it as its completion would.
  static const OfflineHome home("chengfan-msg-bench");
  home.use();
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setString("42", kUserDefaultsBmrUserId);
  defaults.setBool(true, "ud_im_enable");
  defaults.setObject(Value::array({{{"app_code", "app7"}, {"timestamp", 2.0}}, {{"app_code", "im9"}, {"timestamp", 1.0}}}),
                     MessageThreadList::pinStoreKey("42"));
  const int count = static_cast<int>(state.range(0));
  const std::size_t total = static_cast<std::size_t>(count + kConversations);
  const Value conversations = rows(kConversations, true);
  MessageViewController::setConversationSource([conversations](const std::function<double()>&, double) {
    return conversations;
  });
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
  const auto cached = FastCoder::unarchiveObjectWithFile(screen->documentsDirectory() + "/" +
                                                         MessageViewController::kListCacheFile);
  if (!cached || !cached->is_array() || cached->size() != total) state.SkipWithError("the list was not saved");
  window->setHidden(true);
  MessageViewController::setConversationSource(nullptr);
}

// The cache's write after a poll that changed five threads, beside the floor of the whole list
// encoded and written as one value (what every write cost before), in turns.
void BM_MessageListCacheWrite(benchmark::State& state) {
  static const OfflineHome home("chengfan-msg-cache-bench");
  home.use();
  const int count = static_cast<int>(state.range(0));
  Value list = rows(count, false);
  MessageThreadList::Rows shown = MessageThreadList::rowsOf(list);
  const MessageThreadList::Rows im = MessageThreadList::rowsOf(rows(kConversations, true));
  shown.insert(shown.end(), im.begin(), im.end());
  const std::string path = runFolder("chengfan-msg-cache-bench") + "/messagelist.fast";
  const std::string floorPath = path + ".floor";
  MessageThreadList::saveInBackground(path, shown);
  MessageThreadList::flushSaves();
  int poll = 0;
  SideBySide::time(
      state,
      [&] {
        MessageThreadList::saveInBackground(path, shown);
        MessageThreadList::flushSaves();
      },
      [&] { FastCoder::archiveRootObject(MessageThreadList::valueOf(shown), floorPath); },
      [&] {
        // Five threads with a new message move to the top as changed rows.
        ++poll;
        for (int k = 0; k < kChangedPerPoll; ++k) {
          const std::size_t at = static_cast<std::size_t>((poll * 7919 + k * 104729) % shown.size());
          Value changed = *shown[at];
          changed["last_msg_time"] = newestTime(poll);
          shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(at));
          shown.insert(shown.begin(), std::make_shared<const Value>(std::move(changed)));
        }
      });
  const auto cached = FastCoder::unarchiveObjectWithFile(path);
  if (!cached || *cached != MessageThreadList::valueOf(shown)) state.SkipWithError("the cache does not hold the list");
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
  BenchRatios::compareSideBySide("BM_MessageListCacheWrite", "the whole list encoded and written", 0);
  return true;
}();

}  // namespace

BENCHMARK(BM_MessageListRefresh)->Arg(2000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListRefresh)->Arg(10000)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListRefresh)->Arg(50000)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListCacheWrite)->Arg(2000)->Arg(10000)->Arg(50000)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListMerge)->Arg(2000)->Arg(50000)->Unit(benchmark::kMillisecond);
