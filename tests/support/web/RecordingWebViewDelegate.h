/*
 * Holds the record of a web view's delegate calls as public fields, so a test sets `decide` before
 * loading and inspects the rest afterwards. Nothing here resets the record, so entries from
 * several loads add up in one object.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/webkit/UIWebViewDelegate.h"

// Records what a web view tells its delegate; the navigation decision can be set per test.
class RecordingWebViewDelegate final : public UIWebViewDelegate {
 public:
  struct Decision {
    std::string url;
    UIWebViewNavigationType type;
    bool allowed;
  };

  std::function<bool(const std::string& url, UIWebViewNavigationType type)> decide;

  std::vector<Decision> decisions;
  // One list for the three kinds keeps their order, which the counters alone cannot show.
  std::vector<std::string> events;  // "start", "finish", "fail"
  std::vector<NSError> errors;
  struct FragmentSignal {
    std::string fragment;
    std::string fetched;
    // Lets a test compare a whole vector of signals in one step.
    bool operator==(const FragmentSignal&) const = default;
  };
  std::vector<FragmentSignal> fragmentSignals;
  int started = 0;
  int finished = 0;
  int failed = 0;

  bool webViewShouldStartLoad(UIWebView&, const NSURLRequest& request, UIWebViewNavigationType type) override;
  void webViewDidStartLoad(UIWebView&) override;
  void webViewDidFinishLoad(UIWebView&) override;
  void webViewDidFailLoad(UIWebView&, const NSError& error) override;
  void webViewDidReceiveFragmentSignal(UIWebView&, const std::string& fragment, const std::string& fetched) override;

  bool decided(const std::string& urlPart) const;
};
