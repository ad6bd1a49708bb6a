#pragma once

#include <functional>
#include <string>

class UIWebView;

// Waits on the real engine by pumping the main loop (never by sleeping) and reads page state.
class WebPageProbe final {
 public:
  // Pumps until `done`; false when the loop's guard ran out.
  static bool waitFor(const std::function<bool()>& done);
  // Pumps until the page's `expression` evaluates to `expected`.
  static bool waitForValue(UIWebView& webView, const std::string& expression, const std::string& expected);
  // The page's `expression` as text.
  static std::string read(UIWebView& webView, const std::string& expression);
  // The JavaScript string literal of `text`.
  static std::string quote(const std::string& text);
};
