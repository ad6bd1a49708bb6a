// A light app's first page in a new web view: with the web process started at launch (the view
// shares it) beside a view that starts a process of its own (as every view did before), and beside
// the floor, the same page loaded again in a view already open. Wall time to the end of the load,
// the three in turns per iteration; the goal is the page within 0.5 s of the tap.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/WallTime.h"
#include "platform/foundation/NSURLRequest.h"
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

}  // namespace
