/*
 * Checks that views created after the engine's prewarm join its web context while keeping their
 * own settings, content managers and script globals. The test prewarms first, then builds two
 * pages and loads each from a local server.
 */
#include "platform/webkit/WebEngine.h"

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "platform/foundation/NSURLRequest.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/web/RecordingWebViewDelegate.h"
#include "tests/support/web/WebPageProbe.h"
#include "tests/support/web/WebTestServer.h"

namespace {

struct Page {
  std::shared_ptr<UIWebView> view = UIWebView::create();
  std::shared_ptr<RecordingWebViewDelegate> delegate = std::make_shared<RecordingWebViewDelegate>();
  // Attached at construction, so the delegate is in place before load() can send a request.
  Page() { view->setDelegate(delegate); }
  bool load(const std::string& url) {
    NSURLRequest request;
    request.url = url;
    view->loadRequest(request);
    // Waiting on either counter lets a failed load end the wait early, and the second check turns
    // it into false. Nothing here resets the counters, so call this once per Page.
    return WebPageProbe::waitFor([&] { return delegate->finished + delegate->failed > 0; }) && delegate->finished == 1;
  }
};

// Views made after the prewarm run in its process, yet each keeps its own settings: one view's
// media rule does not become another's, and each page runs its own scripts.
TEST(WebEnginePrewarm, LaterViewsShareTheStartedProcessButNotTheirSettings) {
  WebEngine::prewarm();
  WebKitWebView* started = WebEngine::prewarmedView();
  ASSERT_TRUE(started);
  WebEngine::prewarm();
  EXPECT_EQ(WebEngine::prewarmedView(), started) << "once per process";

  WebTestServer server;
  server.setPage("/a.html", "<html><head><title>A</title></head><body><script>var mark = 'a';</script></body></html>");
  server.setPage("/b.html", "<html><head><title>B</title></head><body><script>var mark = 'b';</script></body></html>");
  Page first;
  Page second;
  // The default is read, not assumed: if it is false, first becomes true and second must still
  // read false.
  const bool inlineByDefault = second.view->allowsInlineMediaPlayback();
  first.view->setAllowsInlineMediaPlayback(!inlineByDefault);
  EXPECT_EQ(second.view->allowsInlineMediaPlayback(), inlineByDefault);
  // Compares pointers: separate objects with equal values pass, one shared object fails.
  EXPECT_NE(webkit_web_view_get_settings(first.view->engineView()), webkit_web_view_get_settings(started));
  EXPECT_NE(webkit_web_view_get_user_content_manager(first.view->engineView()),
            webkit_web_view_get_user_content_manager(second.view->engineView()));

  ASSERT_TRUE(first.load(server.url("/a.html")));
  ASSERT_TRUE(second.load(server.url("/b.html")));
  EXPECT_EQ(first.view->title(), "A");
  // Read after both loads, so a shared global would show 'b' here.
  EXPECT_EQ(WebPageProbe::read(*first.view, "mark"), "a");
  EXPECT_EQ(WebPageProbe::read(*second.view, "mark"), "b");
  EXPECT_EQ(webkit_web_view_get_context(first.view->engineView()), WebEngine::context());
}

}  // namespace
