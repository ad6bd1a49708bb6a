// The application's start: from a new delegate to its first screen drawn (the launch sequence, the
// root's choice and the sign-in or main interface laid out and rendered with the launch picture over
// it), beside a floor that draws a bare screen stack in a window. The launch's designed pause (1.0 s
// with the launch picture up) passes on the hand-moved clock and is reported apart, not timed.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/core/VTViewController.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/SYAppStart.h"
#include "app/signin/QNNavController.h"
#include "bench/DrawScreen.h"
#include "bench/Ratios.h"
#include "bench/OfflineHome.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// No network, so no request waits or fails mid-launch.
void ensureHome() {
  static const OfflineHome home("chengfan-launch-bench");
  home.use();
}

void prepare(bool signedIn) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  defaults.setBool(true, "V2");
  defaults.setBool(false, kUserDefaultsEnableHttps);
  defaults.setString("42", kUserDefaultsBmrUserId);
  VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"name", "王芳"}});
  VTSessionManager::sharedInstance().setLogined(signedIn);
}

// Argument 0: nobody signed in (the sign-in screen); 1: signed in (the tab bar).
void BM_LaunchToFirstScreen(benchmark::State& state) {
  ensureHome();
  for (auto _ : state) {
    state.PauseTiming();
    UIApplication::sharedApplication().reset();
    SYAppStart::clear();
    RunLoop::runUntilIdle();
    prepare(state.range(0) == 1);
    auto delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
    state.ResumeTiming();
    UIApplication::sharedApplication().launchWithOptions(Value::object());
    drawScreen();
  }
  state.counters["designed_wait_s"] = AppDelegate::kLaunchPauseSeconds;
  UIApplication::sharedApplication().reset();
  SYAppStart::clear();
}
BENCHMARK(BM_LaunchToFirstScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: a window with one base screen in a stack, laid out and drawn.
void BM_BareScreenFirstDraw(benchmark::State& state) {
  ensureHome();
  for (auto _ : state) {
    state.PauseTiming();
    UIApplication::sharedApplication().reset();
    RunLoop::runUntilIdle();
    state.ResumeTiming();
    auto window = UIWindow::create(UIScreen::mainScreen().bounds());
    window->setRootViewController(QNNavController::create(VTViewController::create()));
    window->makeKeyAndVisible();
    RunLoop::runUntilIdle();
    drawScreen();
  }
}
BENCHMARK(BM_BareScreenFirstDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

const bool registered = [] {
  BenchRatios::compare("BM_LaunchToFirstScreen", "BM_BareScreenFirstDraw");
  return true;
}();

}  // namespace
