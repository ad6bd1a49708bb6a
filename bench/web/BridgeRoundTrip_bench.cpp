// The bridge in the real engine: a page command reaching a native action and its answer reaching the
// page's callback, per signal, beside a bare synchronous evaluation. Needs a display (scripts/xvfb-test).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "ChengfanPaths.h"
#include "app/web/BridgeCommand.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeCommandQueue.h"
#include "app/web/BridgePlugin.h"
#include "app/web/BridgeResult.h"
#include "app/web/CDVViewController.h"
#include "app/web/MainViewController.h"
#include "app/web/VantrelPlugin.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/web/WebTestServer.h"

namespace fs = std::filesystem;

namespace {

// "echo" answers with its argument; "ack" is what the page's callback sends back, so the native side
// knows the callback ran without asking the page.
class BenchPlugin final : public BridgePlugin {
 public:
  static inline std::int64_t lastAck = 0;

  explicit BenchPlugin(const std::shared_ptr<UIWebView>& webView) : BridgePlugin(webView) {
    bindAction("echo", &BenchPlugin::echo);
    bindAction("ack", &BenchPlugin::ack);
  }

  void echo(const BridgeCommand& command) {
    commandDelegate()->sendPluginResult(
        BridgeResult::resultWithStatus(BridgeCommandStatus::OK,
                                       Value{{"code", 0}, {"message", "success"}, {"echo", command.argumentAtIndex(0)}}),
        command.callbackId());
  }
  void ack(const BridgeCommand& command) {
    const Value n = command.argumentAtIndex(0);
    if (n.is_number_integer()) lastAck = n.get<std::int64_t>();
  }
};

// The callback queues its "ack" without a signal: the page library hands back whatever was queued
// during a callback as the callback script's value, so the ack costs no second round trip. The page
// also adds up how long it waited from each call to its callback ("waited", in ms). Its clock ticks
// in whole milliseconds; the turns do not keep step with it, so the sum over many turns is exact on
// average.
constexpr const char* kPageScript = R"(
window.waited = 0;
function timed(call) {
  var start = performance.now();
  return function (m) { window.waited += performance.now() - start; call(m); };
}
window.device = function (n) {
  cfnbridge.vantrel.getDeviceInfo(undefined, timed(function () { cfnbridge.exec(null, null, 'Bench', 'ack', [n]); }));
};
window.go = function (n) {
  cfnbridge.exec(timed(function (m) { cfnbridge.exec(null, null, 'Bench', 'ack', [m.echo]); }), function () {},
                 'Bench', 'echo', [n]);
};
)";

// A temporary home and bundle, a page on 127.0.0.1 and two containers showing it: a bare one, and the
// light-app screen with the plug-in of the native actions.
class BenchContainer final {
 public:
  BenchContainer() {
    std::string pattern = (fs::temp_directory_path() / "cfn-web-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    root_ = pattern;
    const fs::path bundle = root_ / "bundle";
    fs::create_directories(bundle / "www");
    fs::copy_file(fs::path(CHENGFAN_RESOURCES_DIR) / "Info.json", bundle / "Info.json");
    fs::copy_file(fs::path(CHENGFAN_RESOURCES_DIR) / "deployment.json", bundle / "deployment.json");
    std::ofstream(bundle / "config.xml") << R"(<?xml version="1.0"?><widget>
      <feature name="Bench"><param name="ios-package" value="BenchPlugin"/></feature>
      <feature name="vantrelplugin"><param name="ios-package" value="VantrelPlugin"/></feature>
      <access origin="http://127.0.0.1:*"/></widget>)";
    NSBundle::setMainBundlePath(bundle.string());
    Sandbox::setHome((root_ / "home").string());
    NSUserDefaults::resetStandardUserDefaults();
    BridgePlugin::registerClass("BenchPlugin", [](const std::shared_ptr<UIWebView>& webView) {
      return std::make_shared<BenchPlugin>(webView);
    });

    server_.setBridgePage("/bench.html", "", kPageScript);
    const std::string url = server_.url("/bench.html");
    container_ = CDVViewController::create();
    container_->setStartPage(url);
    container_->loadViewIfNeeded();
    ready_ = RunLoop::runUntil([&] { return loaded(*container_, url); });
    lightApp_ = MainViewController::create();
    lightApp_->setStartPage(url);
    lightApp_->loadViewIfNeeded();
    ready_ = ready_ && RunLoop::runUntil([&] { return loaded(*lightApp_, url); });
  }

  ~BenchContainer() {
    container_.reset();
    lightApp_.reset();
    RunLoop::runUntilIdle();
    NSBundle::setMainBundlePath(CHENGFAN_RESOURCES_DIR);
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }

  bool ready() const { return ready_; }
  std::string evaluate(const std::string& script) {
    return container_->webView()->stringByEvaluatingJavaScriptFromString(script);
  }
  std::string evaluateInLightApp(const std::string& script) {
    return lightApp_->webView()->stringByEvaluatingJavaScriptFromString(script);
  }
  BridgeCommandQueue& queue() { return *container_->commandQueue(); }

 private:
  fs::path root_;
  WebTestServer server_;
  std::shared_ptr<CDVViewController> container_;
  std::shared_ptr<MainViewController> lightApp_;
  bool ready_ = false;

  static bool loaded(CDVViewController& container, const std::string& url) {
    auto& web = *container.webView();
    return web.stringByEvaluatingJavaScriptFromString("location.href") == url &&
           web.stringByEvaluatingJavaScriptFromString("document.readyState") == "complete" &&
           web.stringByEvaluatingJavaScriptFromString("typeof window.go") == "function";
  }
};

BenchContainer* g_container = nullptr;

// What every round trip is measured against: one synchronous evaluation with no bridge in it.
void BM_EvaluateOne(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_container->evaluate("1"));
}

using Steady = std::chrono::steady_clock;

// Runs `script(n)` in a page each turn until the page's ack of n came back, and times one bare
// evaluation in the same page right beside it, so the ratios hold under a changing load:
// "x_eval" is the whole turn (the native side's call in, the commands out, the callback in, its value
// out: four one-way trips, two bare evaluations with no work in them) over a bare evaluation;
// "wait_x_eval" is what the page waited from its call to its callback (two one-way trips, one bare
// evaluation) over a bare evaluation. "goal" is the goal of both.
void timeRoundTrips(benchmark::State& state, double goal, const std::function<std::string(const std::string&)>& run,
                    const char* script) {
  std::int64_t n = BenchPlugin::lastAck;
  Steady::duration bare{};
  Steady::duration roundTrip{};
  run("window.waited = 0");
  for (auto _ : state) {
    ++n;
    const auto start = Steady::now();
    run(std::string(script) + "(" + std::to_string(n) + ")");
    if (!RunLoop::runUntil([n] { return BenchPlugin::lastAck == n; }, 10)) {
      state.SkipWithError("the callback never came back");
      break;
    }
    const auto back = Steady::now();
    state.PauseTiming();
    const auto bareStart = Steady::now();
    benchmark::DoNotOptimize(run("1"));
    bare += Steady::now() - bareStart;
    roundTrip += back - start;
    state.ResumeTiming();
  }
  if (bare.count() > 0) {
    const double bareSeconds = std::chrono::duration<double>(bare).count();
    state.counters["x_eval"] = std::chrono::duration<double>(roundTrip).count() / bareSeconds;
    state.counters["wait_x_eval"] = std::strtod(run("window.waited").c_str(), nullptr) / 1000.0 / bareSeconds;
    state.counters["goal"] = goal;
  }
}

// Page -> native action -> page callback, through one of the page's signals.
void BM_RoundTrip(benchmark::State& state, const char* mode, double goal) {
  g_container->evaluate(std::string("cfnbridge.setBridgeMode('") + mode + "')");
  timeRoundTrips(state, goal, [](const std::string& script) { return g_container->evaluate(script); }, "go");
  g_container->evaluate("cfnbridge.setBridgeMode('iframe')");
}

// A typical native action, "getDeviceInfo", through the light-app screen's plug-in and handler on the
// default signal.
void BM_DeviceInfoRoundTrip(benchmark::State& state) {
  timeRoundTrips(state, 2.0, [](const std::string& script) { return g_container->evaluateInLightApp(script); },
                 "device");
}

// The native half alone: a queued command dispatched to the plug-in and its answer evaluated in the page.
void BM_NativeDispatchAndCallback(benchmark::State& state) {
  auto& queue = g_container->queue();
  const std::string batch = R"([["Bench1","Bench","echo",[1]]])";
  for (auto _ : state) {
    queue.enqueueCommandBatch(batch);
    queue.executePending();
  }
}

// Each figure is the median of ten repetitions, in wall time: the page runs in another process.
void measured(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_EvaluateOne)->Apply(measured);
BENCHMARK(BM_NativeDispatchAndCallback)->Apply(measured);
// The page library's default signal, "gap://ready", within two bare evaluations; every other within three.
BENCHMARK_CAPTURE(BM_RoundTrip, iframe, "iframe", 2.0)->Apply(measured);
BENCHMARK_CAPTURE(BM_RoundTrip, hash, "hash", 3.0)->Apply(measured);
BENCHMARK_CAPTURE(BM_RoundTrip, hashpoke, "hashpoke", 3.0)->Apply(measured);
BENCHMARK_CAPTURE(BM_RoundTrip, xhr, "xhr", 3.0)->Apply(measured);
BENCHMARK_CAPTURE(BM_RoundTrip, xhrpayload, "xhrpayload", 3.0)->Apply(measured);
// A real action on the default signal: the same goal as the echo.
BENCHMARK(BM_DeviceInfoRoundTrip)->Apply(measured);

}  // namespace

// The container must exist before the first benchmark and go before the engine shuts down.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int status = 0;
  {
    BenchContainer container;
    if (container.ready()) {
      g_container = &container;
      benchmark::RunSpecifiedBenchmarks();
      g_container = nullptr;
    } else {
      std::fprintf(stderr, "web bench: the bench page did not load\n");
      status = 1;
    }
  }
  benchmark::Shutdown();
  return status;
}
