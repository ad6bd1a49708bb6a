// The workbench: the tab's first layout from its caches (what a tab switch costs) and one drag step of
// the editable launcher grid, the latter beside a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/core/VTSessionManager.h"
#include "app/workbench/MicroAppViewController.h"
#include "app/workbench/NAMenuView.h"
#include "app/workbench/WorkbenchHelper.h"
#include "bench/Ratios.h"
#include "bench/OfflineHome.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIEventDispatcher.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIWindow.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;

// No network, so the tab shows its caches only; the hand-moved clock, so the hold and the pause
// before a reorder cost no waiting.
void ensureHome() {
  static const OfflineHome home("chengfan-wb-bench");
  home.use();
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"tenant_name", "成范地产"}});
}

// `count` apps in groups of 20, as the server answers the app list.
Value appList(int count) {
  Value groups = Value::array();
  for (int i = 0; i < count; ++i) {
    if (i % 20 == 0) {
      groups.push_back({{"group_type", "app"}, {"group_name", "组" + std::to_string(i / 20)}, {"group_icon", ""},
                        {"items", Value::array()}});
    }
    groups.back()["items"].push_back({{"app_code", "a" + std::to_string(i)}, {"app_name", "应用" + std::to_string(i)},
                                      {"app_type", 0}, {"app_icon_url", ""},
                                      {"open_url", "http://h/a" + std::to_string(i) + ".html"}});
  }
  return {{"success", 1}, {"data", {{"code", 1}, {"tip", {{"text", "提示"}}}, {"group", groups}}}};
}

// From a fresh controller to its laid-out window: loading the view reads the caches and builds the
// cards, the layout makes the visible cells.
void BM_WorkbenchFirstLayout(benchmark::State& state) {
  ensureHome();
  WorkbenchHelper::saveCacheAppListV2(appList(static_cast<int>(state.range(0))));
  auto window = UIWindow::create();
  window->makeKeyAndVisible();
  for (auto _ : state) {
    auto screen = MicroAppViewController::create();
    window->setRootViewController(UINavigationController::create(screen));
    window->layoutIfNeeded();
    benchmark::DoNotOptimize(screen->tbl()->visibleCells().size());
    state.PauseTiming();
    if (screen->arrGroup().size() * 20 < static_cast<std::size_t>(state.range(0)) ||
        screen->tbl()->visibleCells().empty()) {
      state.SkipWithError("the cached apps were not laid out");
    }
    window->setRootViewController(nullptr);
    screen.reset();
    RunLoop::runUntilIdle();
    state.ResumeTiming();
  }
}

struct GridHost final : NAMenuViewControllerDelegate {
  void respondsToTapOnNAMenuViewController(const std::string&) override {}
  void btnDeleteClick(const std::string&) override {}
  void sortAppByAppids(const std::vector<std::string>&) override {}
  void beginEdit() override {}
};

// One step of a drag across the grid: the finger moves to the next slot and the reorder that the
// pause there sets off runs (the tiles move and the grid lays out again).
void BM_LauncherDragStep(benchmark::State& state) {
  ensureHome();
  const int count = static_cast<int>(state.range(0));
  auto host = std::make_shared<GridHost>();
  auto holder = UIViewController::create();
  auto window = UIWindow::create();
  window->setRootViewController(holder);
  window->makeKeyAndVisible();
  auto table = UITableView::create({{0, 64}, {375, 554}});
  holder->view()->addSubview(table);
  auto menu = NAMenuViewController::create();
  menu->setDelegateNaMenuVC(host);
  std::vector<std::shared_ptr<NAMenuItem>> items;
  for (int i = 0; i < count; ++i) {
    items.push_back(std::make_shared<NAMenuItem>(
        Value{{"id", std::to_string(i)}, {"module_name", "应用" + std::to_string(i)}, {"icon_url", ""}}));
  }
  menu->setMenuItems(items);
  menu->reloadMenuView();
  auto grid = menu->menuView();
  grid->setFrame({{0, 0}, {375, ((count + 3) / 4) * 104.0}});
  table->addSubview(grid);
  window->layoutIfNeeded();
  RunLoop::runUntilIdle();

  // Two slots in the visible rows; the finger goes back and forth so each step reorders.
  const auto slot = [&](int index) {
    return grid->convertPointToView({(index % 4) * 93.0 + 47, (index / 4) * 103.0 + 52}, nullptr);
  };
  auto touch = UIEventDispatcher::touchBegan(*window, slot(0));
  RunLoop::advance(1.0);  // held: the edit mode, the tile lifted
  RunLoop::runUntilIdle();
  if (!grid->isDragging()) state.SkipWithError("the hold did not start a drag");
  const auto lifted = grid->draggingItem();
  const auto indexOfLifted = [&] {
    const auto& tiles = grid->itemViews();
    return std::find(tiles.begin(), tiles.end(), lifted) - tiles.begin();
  };
  int step = 0;
  for (auto _ : state) {
    UIEventDispatcher::touchMoved(touch, slot(++step % 2 == 1 ? 5 : 1));
    RunLoop::advance(NAMenuView::kReorderSeconds);
    RunLoop::runUntilIdle();
    state.PauseTiming();
    if (indexOfLifted() != (step % 2 == 1 ? 5 : 1)) state.SkipWithError("the step did not reorder");
    state.ResumeTiming();
  }
  UIEventDispatcher::touchEnded(touch, slot(step % 2 == 1 ? 5 : 1));
  RunLoop::runUntilIdle();
  menu->endEdit();
  RunLoop::runUntilIdle();
}

[[maybe_unused]] const bool kCompared = [] {
  BenchRatios::compareToSeconds("BM_LauncherDragStep", kFrameSeconds, "60 Hz frame (16.7 ms)", 1.0);
  BenchRatios::compareToSeconds("BM_WorkbenchFirstLayout", kFrameSeconds, "60 Hz frame (16.7 ms)");
  return true;
}();

}  // namespace

BENCHMARK(BM_WorkbenchFirstLayout)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LauncherDragStep)->Arg(200)->Unit(benchmark::kMillisecond);
