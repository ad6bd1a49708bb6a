/*
 * Turns each call a web view makes on its delegate into list entries and counters that a test
 * reads afterwards; only the should-start call also hands an answer back.
 */
#include "tests/support/web/RecordingWebViewDelegate.h"

#include "platform/foundation/NSURLRequest.h"

bool RecordingWebViewDelegate::webViewShouldStartLoad(UIWebView&, const NSURLRequest& request,
                                                      UIWebViewNavigationType type) {
  // Without a `decide` function the load goes ahead; calling an empty std::function would throw.
  const bool allowed = decide ? decide(request.url, type) : true;
  decisions.push_back({request.url, type, allowed});
  return allowed;
}

void RecordingWebViewDelegate::webViewDidStartLoad(UIWebView&) {
  ++started;
  events.push_back("start");
}

void RecordingWebViewDelegate::webViewDidFinishLoad(UIWebView&) {
  ++finished;
  events.push_back("finish");
}

void RecordingWebViewDelegate::webViewDidFailLoad(UIWebView&, const NSError& error) {
  ++failed;
  errors.push_back(error);
  events.push_back("fail");
}

void RecordingWebViewDelegate::webViewDidReceiveFragmentSignal(UIWebView&, const std::string& fragment,
                                                               const std::string& fetched) {
  fragmentSignals.push_back({fragment, fetched});
}

bool RecordingWebViewDelegate::decided(const std::string& urlPart) const {
  for (const auto& d : decisions) {
    // Matches any part of the URL, refused loads included: "/a" also finds "/about".
    if (d.url.find(urlPart) != std::string::npos) return true;
  }
  return false;
}
