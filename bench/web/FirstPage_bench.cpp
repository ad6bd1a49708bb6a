// A light app's first page in a new web view: with the web process started at launch (the view
// shares it) beside a view that starts a process of its own (as every view did before), and beside
// the floor, the same page loaded again in a view already open. Wall time to the end of the load,
// the three in turns per iteration; the goal is the page within 0.5 s of the tap.
// Then a light app's later pages: from the moment their server answers to the end of the load in the
// light-app screen (the bridge library on the page, the screen's own finish work), beside the same
// held page answered into a bare open view; the goal is 0.3 s after the answer.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/web/MainViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Sandbox.h"

#include "bench/WallTime.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebEngine.h"
#include "tests/support/web/RecordingWebViewDelegate.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

constexpr const char* kPage =
    "<html><head><meta name=viewport content='width=device-width'><title>app</title></head>"
    "<body><h1>工作台</h1><p>first page</p></body></html>";

bool loadInto(UIWebView& view, RecordingWebViewDelegate& delegate, const std::string& url) {
  const int before = delegate.finished + delegate.failed;
  NSURLRequest request;
  request.url = url;
  view.loadRequest(request);
  return WebPageProbe::waitFor([&] { return delegate.finished + delegate.failed > before; }) &&
         delegate.failed == 0;
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer done) {
  if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
}

// A view of the context with no related view: its own web process, started by this load.
bool loadInOwnProcess(const std::string& url) {
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", WebEngine::context(), nullptr));
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  bool done = false;
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &done);
  webkit_web_view_load_uri(view, url.c_str());
  const bool loaded = WebPageProbe::waitFor([&] { return done; });
  gtk_widget_destroy(window);
  return loaded;
}

void BM_FirstPage(benchmark::State& state) {
  WebEngine::prewarm();
  WebTestServer server;
  server.setPage("/app.html", kPage);
  const std::string url = server.url("/app.html");
  auto open = UIWebView::create();
  auto openDelegate = std::make_shared<RecordingWebViewDelegate>();
  open->setDelegate(openDelegate);
  if (!loadInto(*open, *openDelegate, url)) {
    state.SkipWithError("the page did not load");
    return;
  }
  std::vector<double> shared, own, floor;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    const bool ownOk = loadInOwnProcess(url);
    own.push_back(WallTime::msSince(start));

    start = std::chrono::steady_clock::now();
    auto view = UIWebView::create();
    auto delegate = std::make_shared<RecordingWebViewDelegate>();
    view->setDelegate(delegate);
    const bool sharedOk = loadInto(*view, *delegate, url);
    shared.push_back(WallTime::msSince(start));

    start = std::chrono::steady_clock::now();
    const bool floorOk = loadInto(*open, *openDelegate, url);
    floor.push_back(WallTime::msSince(start));
    if (!ownOk || !sharedOk || !floorOk) {
      state.SkipWithError("a load failed");
      return;
    }
  }
  state.counters["prewarmed_ms"] = WallTime::median(shared);
  state.counters["own_process_ms"] = WallTime::median(own);
  state.counters["open_view_ms"] = WallTime::median(floor);
  WallTime::report("first page, process started at launch", shared, "new process", own, 1.0);
  WallTime::report("first page, process started at launch", shared, "reload in an open view", floor, 3.0);
  const double ms = WallTime::median(shared);
  std::printf("first page, process started at launch: %.0f ms  goal <= 500 ms: %s\n", ms, ms <= 500 ? "met" : "MISSED");
}
BENCHMARK(BM_FirstPage)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// A later page of a light app: its text, a list and the bridge library, as the demo tenant's pages.
std::string laterPage(int n) {
  std::string rows;
  for (int i = 0; i < 40; ++i) rows += "<li>审批事项 " + std::to_string(i) + "</li>";
  return "<!DOCTYPE html><html><head><meta charset=utf-8><meta name=viewport content='width=device-width'>"
         "<title>page " + std::to_string(n) + "</title><script src=\"/cfnbridge.js\"></script></head>"
         "<body><h1>待办</h1><ul>" + rows + "</ul></body></html>";
}

// Goes to `path`, held by the server until it has the request; the time from the answer's release to
// the end of the load.
template <typename Finished>
double afterTheAnswer(WebTestServer& server, UIWebView& view, const std::string& path, int n, Finished finished) {
  server.setHeldPage(path, laterPage(n));
  const std::string url = server.url(path);
  view.stringByEvaluatingJavaScriptFromString("location.href='" + url + "';");
  if (!WebPageProbe::waitFor([&] { return !server.requestsFor(path).empty(); })) return -1;
  const auto answered = std::chrono::steady_clock::now();
  server.releaseHeldPages();
  if (!WebPageProbe::waitFor([&] { return finished(url); })) return -1;
  return WallTime::msSince(answered);
}

void BM_LaterPage(benchmark::State& state) {
  WebEngine::prewarm();
  namespace fs = std::filesystem;
  std::string home = (fs::temp_directory_path() / "cfn-later-page-XXXXXX").string();
  if (!::mkdtemp(home.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  Sandbox::setHome(home);
  NSUserDefaults::resetStandardUserDefaults();
  {
    WebTestServer server;
    server.setPage("/start.html", laterPage(0));
    auto screen = MainViewController::create();
    screen->setStartPage(server.url("/start.html"));
    screen->loadViewIfNeeded();
    auto bare = UIWebView::create();
    auto bareDelegate = std::make_shared<RecordingWebViewDelegate>();
    bare->setDelegate(bareDelegate);
    const bool ready = WebPageProbe::waitFor([&] { return screen->loadSuccessOnceTime() && !screen->webView()->isLoading(); }) &&
                       loadInto(*bare, *bareDelegate, server.url("/start.html"));
    if (!ready) {
      state.SkipWithError("the start page did not load");
    } else {
      std::vector<double> later, floor;
      int n = 0;
      for (auto _ : state) {
        ++n;
        const double screenMs = afterTheAnswer(server, *screen->webView(), "/screen-" + std::to_string(n) + ".html", n,
                                               [&](const std::string& url) {
                                                 return screen->webView()->request().url == url &&
                                                        !screen->webView()->isLoading() && screen->webTitle() ==
                                                        "page " + std::to_string(n);
                                               });
        const int before = bareDelegate->finished;
        const double bareMs = afterTheAnswer(server, *bare, "/bare-" + std::to_string(n) + ".html", n,
                                             [&](const std::string&) { return bareDelegate->finished > before; });
        if (screenMs < 0 || bareMs < 0) {
          state.SkipWithError("a later page did not load");
          break;
        }
        later.push_back(screenMs);
        floor.push_back(bareMs);
      }
      if (!later.empty()) {
        state.counters["later_page_ms"] = WallTime::median(later);
        state.counters["bare_view_ms"] = WallTime::median(floor);
        WallTime::report("later page after its answer, light-app screen", later, "bare open view", floor, 2.0);
        const double ms = WallTime::median(later);
        std::printf("later page after its server's answer: %.0f ms  goal <= 300 ms: %s\n", ms, ms <= 300 ? "met" : "MISSED");
      }
    }
    screen.reset();
    RunLoop::runUntilIdle();
  }
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_LaterPage)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
