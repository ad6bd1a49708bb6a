// The message centre: what the main thread does for each refresh of 2,000 server threads with 2,000 IM
// conversations (pins included): the merge, the publication with its cache save, and the tab's
// layout, beside a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "app/core/VTKeys.h"
#include "app/messages/MessageThreadList.h"
#include "app/messages/MessageViewController.h"
#include "bench/Ratios.h"
#include "bench/OfflineHome.h"
#include "platform/foundation/FastCoder.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;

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
      row["mark"] = Value::array({{{"text", "审批"}, {"bgcolor", "ff9f1c"}}});
    }
    out.push_back(std::move(row));
  }
  return out;
}

void BM_MessageListMergeAndLayout(benchmark::State& state) {
  // Offline: the tab sends nothing and shows what it is given.
  static const OfflineHome home("chengfan-msg-bench");
  home.use();
  NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
  const int count = static_cast<int>(state.range(0));
  // As the tab keeps them: shared rows, handed to each merge without copying.
  const auto im = MessageThreadList::rowsOf(rows(count, true));
  const auto server = MessageThreadList::rowsOf(rows(count, false));
  const Value pins = Value::array({{{"app_code", "app7"}, {"timestamp", 2.0}}, {{"app_code", "im9"}, {"timestamp", 1.0}}});
  auto screen = MessageViewController::create();
  auto window = UIWindow::create();
  window->setRootViewController(UINavigationController::create(screen));
  window->makeKeyAndVisible();
  RunLoop::runUntilIdle();
  for (auto _ : state) {
    screen->showList(MessageThreadList::merge(im, server, true, pins));
    screen->save();
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen->rows().size());
  }
  // The rows really were laid out: the table holds them and shows the first ones.
  if (screen->tblMsg()->numberOfRowsInSection(0) != 2 * count || screen->tblMsg()->visibleCells().empty()) {
    state.SkipWithError("the list was not laid out");
  }
  // The saves really were made: the cache holds the whole list.
  MessageThreadList::flushSaves();
  const auto cached = FastCoder::unarchiveObjectWithFile(screen->documentsDirectory() + "/" +
                                                         MessageViewController::kListCacheFile);
  if (!cached || !cached->is_array() || cached->size() != static_cast<std::size_t>(2 * count)) {
    state.SkipWithError("the list was not saved");
  }
  window->setHidden(true);
}

// The merge alone, for the share of the whole it takes.
void BM_MessageListMerge(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const auto im = MessageThreadList::rowsOf(rows(count, true));
  const auto server = MessageThreadList::rowsOf(rows(count, false));
  const Value pins = Value::array({{{"app_code", "app7"}, {"timestamp", 2.0}}});
  for (auto _ : state) benchmark::DoNotOptimize(MessageThreadList::merge(im, server, true, pins).size());
}

[[maybe_unused]] const bool kCompared = [] {
  // Goal: 8 ms, under half a frame.
  BenchRatios::compareToSeconds("BM_MessageListMergeAndLayout", kFrameSeconds, "60 Hz frame (16.7 ms)", 8.0 / 16.7);
  return true;
}();

}  // namespace

BENCHMARK(BM_MessageListMergeAndLayout)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MessageListMerge)->Arg(2000)->Unit(benchmark::kMillisecond);
