// The bridge in the real engine: the page's call reaching a native action and its answer reaching the
// page's callback, per signal, beside a bare synchronous evaluation. Needs a display (scripts/xvfb-test).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChengfanPaths.h"
#include "bench/DefaultFlags.h"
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
// knows the callback ran without asking the page, and when, on its own clock.
class BenchPlugin final : public BridgePlugin {
 public:
  static inline std::int64_t lastAck = 0;
  static inline std::vector<std::chrono::steady_clock::time_point> ackTimes;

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
    ackTimes.push_back(std::chrono::steady_clock::now());
    const Value n = command.argumentAtIndex(0);
    if (n.is_number_integer()) lastAck = n.get<std::int64_t>();
  }
};

// The page makes its calls one after another, as a page's own code that awaits each answer does: each
// from a promise once the last one's callback has run, outside the callback. The callback queues its
// "ack", which the page library signals once the callback's script is over, together with the next
// call queued from the promise: one signal a turn. In the steady state the time from one ack
// to the next is the time from one callback to the next in the page, so the native clock times the
// page's whole round trip (call, signal, action, callback) with no evaluation of the native side in it.
// (A task of its own per call, a message to the page itself, costs the page more than the bridge does.)
constexpr const char* kPageScript = R"(
window.chain = function (kind, first, last) {
  var n = first;
  function step() {
    var k = n++;
    window[kind](k, function () { if (n <= last) Promise.resolve().then(step); });
  }
  step();
};
window.device = function (n, then) {
  cfnbridge.vantrel.getDeviceInfo(undefined, function () { cfnbridge.exec(null, null, 'Bench', 'ack', [n]); then(); });
};
window.go = function (n, then) {
  cfnbridge.exec(function (m) { cfnbridge.exec(null, null, 'Bench', 'ack', [m.echo]); then(); }, function () {},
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
  // `xhrpayload` requests go on to this server every turn: it keeps its connections as the app's
  // servers do, so a turn does not pay for a new connection.
  WebTestServer server_{WebTestServer::Connections::KeptAlive};
  std::shared_ptr<CDVViewController> container_;
  std::shared_ptr<MainViewController> lightApp_;
  bool ready_ = false;

  static bool loaded(CDVViewController& container, const std::string& url) {
    auto& web = *container.webView();
    return web.stringByEvaluatingJavaScriptFromString("location.href") == url &&
           web.stringByEvaluatingJavaScriptFromString("document.readyState") == "complete" &&
           web.stringByEvaluatingJavaScriptFromString("typeof window.chain") == "function";
  }
};

BenchContainer* g_container = nullptr;

using Steady = std::chrono::steady_clock;

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Per repetition, in seconds: the median round trip, or the median bare evaluation (the floor), each
// with its place in the run. Medians of single calls leave out those the scheduler interrupted.
// Repetitions of all benchmarks are shuffled together; each round trip's repetition is divided by the
// floor repetitions run nearest to it, under the same load (the shared machine's load changes the
// floor several times over within one run).
struct Repetition {
  int place = 0;
  double seconds = 0;
};
using Floor = std::vector<Repetition>;
struct Figures {
  double goal = 0;
  const Floor* floor = nullptr;
  std::vector<Repetition> roundTrip;
};
int g_place = 0;
// Each page's own floor: the light-app screen's page runs in a web process of its own, which idles
// while the other page works.
Floor g_floor;
Floor g_lightAppFloor;
std::map<std::string, Figures> g_figures;
std::vector<std::string> g_order;

Figures& figuresOf(const std::string& name, double goal, const Floor& floor) {
  if (!g_figures.count(name)) g_order.push_back(name);
  Figures& figures = g_figures[name];
  figures.goal = goal;
  figures.floor = &floor;
  return figures;
}

using Run = std::function<std::string(const std::string&)>;

// What every round trip is measured against: one synchronous evaluation with no bridge in it, in the
// same page: native to page and back, two one-way trips.
void timeEvaluations(benchmark::State& state, const Run& run, Floor& floor) {
  std::vector<double> calls;
  for (auto _ : state) {
    const auto start = Steady::now();
    benchmark::DoNotOptimize(run("1"));
    calls.push_back(std::chrono::duration<double>(Steady::now() - start).count());
  }
  if (!calls.empty()) floor.push_back({++g_place, median(calls)});
}
void BM_EvaluateOne(benchmark::State& state) {
  timeEvaluations(state, [](const std::string& script) { return g_container->evaluate(script); }, g_floor);
}
void BM_EvaluateOneInLightApp(benchmark::State& state) {
  timeEvaluations(state, [](const std::string& script) { return g_container->evaluateInLightApp(script); },
                  g_lightAppFloor);
}

// The page's calls of `kind` chained (kPageScript): a few first, untimed, so that the repetition
// measures the steady state as its floor does (a page that idled while others ran, a signal just
// switched to); then one iteration per call, each the time from the last call's ack to this one's
// on the native steady clock: the page's call, its signal (page to native), the action, the callback
// (native to page), the same two one-way trips as the floor plus all the bridge's work.
void timeRoundTrips(benchmark::State& state, const std::string& name, double goal, const Run& run, const char* kind,
                    const Floor& floor) {
  constexpr int kWarmUpCalls = 5;
  const std::int64_t first = BenchPlugin::lastAck + 1;
  const std::int64_t last = first + kWarmUpCalls + state.max_iterations;
  BenchPlugin::ackTimes.clear();
  run(std::string("chain('") + kind + "'," + std::to_string(first) + "," + std::to_string(last) + ")");
  std::int64_t expected = first + kWarmUpCalls;
  if (!RunLoop::runUntil([&] { return BenchPlugin::lastAck >= expected; }, 10)) {
    state.SkipWithError("the callback never came back");
    return;
  }
  const std::size_t timedFrom = BenchPlugin::ackTimes.size() - 1;
  for (auto _ : state) {
    ++expected;
    if (!RunLoop::runUntil([&] { return BenchPlugin::lastAck >= expected; }, 10)) {
      state.SkipWithError("the callback never came back");
      return;
    }
  }
  // Untimed: what the calls left under way (the network exchanges of the held requests, which wait
  // for the cores to be idle) ends here, not in the next repetition, whatever that measures.
  RunLoop::runUntilIdle();
  std::vector<double> calls;
  for (std::size_t i = timedFrom + 1; i < BenchPlugin::ackTimes.size(); ++i) {
    calls.push_back(std::chrono::duration<double>(BenchPlugin::ackTimes[i] - BenchPlugin::ackTimes[i - 1]).count());
  }
  if (calls.empty()) return;
  figuresOf(name, goal, floor).roundTrip.push_back({++g_place, median(calls)});
}

// The floor beside a repetition: the mean of the floor repetitions run last before and first after it.
double floorBeside(const Floor& floor, int place) {
  const Repetition* before = nullptr;
  const Repetition* after = nullptr;
  for (const Repetition& r : floor) {
    if (r.place < place && (!before || r.place > before->place)) before = &r;
    if (r.place > place && (!after || r.place < after->place)) after = &r;
  }
  if (before && after) return (before->seconds + after->seconds) / 2;
  return before ? before->seconds : after ? after->seconds : 0;
}

// The median over the repetitions of each one's ratio to the floor beside it.
double medianRatio(const std::vector<Repetition>& repetitions, const Floor& beside) {
  std::vector<double> ratios;
  for (const Repetition& r : repetitions) {
    const double floor = floorBeside(beside, r.place);
    if (floor > 0) ratios.push_back(r.seconds / floor);
  }
  return median(ratios);
}

double medianSeconds(const std::vector<Repetition>& repetitions) {
  std::vector<double> seconds;
  for (const Repetition& r : repetitions) seconds.push_back(r.seconds);
  return median(seconds);
}

void printFloor(const char* page, const Floor& floor) {
  std::vector<double> seconds;
  for (const Repetition& r : floor) seconds.push_back(r.seconds);
  if (seconds.empty()) return;
  std::printf("bare evaluation in %s (floor): median %.0f us, %.0f-%.0f us over %zu repetitions\n", page,
              median(seconds) * 1e6, *std::min_element(seconds.begin(), seconds.end()) * 1e6,
              *std::max_element(seconds.begin(), seconds.end()) * 1e6, seconds.size());
}

// The verdict: the page's round trip over one bare evaluation in the same page, both on the native
// steady clock, each repetition beside the floor measured next to it.
void printRatios() {
  if (g_floor.empty() && g_lightAppFloor.empty()) return;
  std::printf("\n");
  printFloor("the container's page", g_floor);
  printFloor("the light-app screen's page", g_lightAppFloor);
  std::printf("%-16s %10s %10s %11s %6s %7s\n", "round trip", "page (us)", "floor (us)", "page/floor", "goal", "");
  for (const std::string& name : g_order) {
    const Figures& figures = g_figures[name];
    const double ratio = medianRatio(figures.roundTrip, *figures.floor);
    std::vector<double> floors;
    for (const Repetition& r : *figures.floor) floors.push_back(r.seconds);
    std::printf("%-16s %10.0f %10.0f %11.3f %6.1f %7s\n", name.c_str(), medianSeconds(figures.roundTrip) * 1e6,
                median(floors) * 1e6, ratio, figures.goal, ratio <= figures.goal ? "met" : "MISSED");
  }
}

// Page -> native action -> page callback, through one of the page's signals.
void BM_RoundTrip(benchmark::State& state, const char* mode, double goal) {
  g_container->evaluate(std::string("cfnbridge.setBridgeMode('") + mode + "')");
  timeRoundTrips(state, mode, goal, [](const std::string& script) { return g_container->evaluate(script); }, "go",
                 g_floor);
  g_container->evaluate("cfnbridge.setBridgeMode('iframe')");
}

// A typical native action, "getDeviceInfo", through the light-app screen's plug-in and handler on the
// default signal.
void BM_DeviceInfoRoundTrip(benchmark::State& state) {
  timeRoundTrips(state, "getDeviceInfo", 2.0,
                 [](const std::string& script) { return g_container->evaluateInLightApp(script); }, "device",
                 g_lightAppFloor);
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

// Each figure is the median of twenty repetitions, in wall time: the page runs in another process.
// One repetition's median ranges over about two floors within a run (how the processes' threads
// share the cores), so ten left the verdict a few tenths apart between runs. The counts are fixed,
// so no trial runs of other lengths mix with the repetitions.
void measured(benchmark::internal::Benchmark* b) {
  b->UseRealTime()->Repetitions(20)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}
void calls(benchmark::internal::Benchmark* b) { measured(b->Iterations(100)); }

// Twice as many floor repetitions, so each round trip's has one close by.
BENCHMARK(BM_EvaluateOne)->UseRealTime()->Iterations(200)->Repetitions(40)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_EvaluateOneInLightApp)->UseRealTime()->Iterations(200)->Repetitions(40)->ReportAggregatesOnly(true)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(BM_NativeDispatchAndCallback)->Apply(measured);
// The page library's default signal, "gap://ready", within two bare evaluations; every other within three.
BENCHMARK_CAPTURE(BM_RoundTrip, iframe, "iframe", 2.0)->Apply(calls);
BENCHMARK_CAPTURE(BM_RoundTrip, hash, "hash", 3.0)->Apply(calls);
BENCHMARK_CAPTURE(BM_RoundTrip, hashpoke, "hashpoke", 3.0)->Apply(calls);
BENCHMARK_CAPTURE(BM_RoundTrip, xhr, "xhr", 3.0)->Apply(calls);
BENCHMARK_CAPTURE(BM_RoundTrip, xhrpayload, "xhrpayload", 3.0)->Apply(calls);
// A real action on the default signal: the same goal as the echo.
BENCHMARK(BM_DeviceInfoRoundTrip)->Apply(calls);

}  // namespace

// The container must exist before the first benchmark and go before the engine shuts down. The
// repetitions are shuffled unless the command line says otherwise.
int main(int argc, char** argv) {
  static std::vector<std::string> defaults = {"--benchmark_enable_random_interleaving=true"};
  std::vector<char*> args = withDefaultFlags(argc, argv, defaults);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  int status = 0;
  {
    BenchContainer container;
    if (container.ready()) {
      g_container = &container;
      benchmark::RunSpecifiedBenchmarks();
      printRatios();
      g_container = nullptr;
    } else {
      std::fprintf(stderr, "web bench: the bench page did not load\n");
      status = 1;
    }
  }
  benchmark::Shutdown();
  return status;
}
