/*
 * Runs the main loop until a condition holds, and reads page values as strings through injected
 * JavaScript.
 */
#include "tests/support/web/WebPageProbe.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/RunLoop.h"
#include "platform/webkit/UIWebView.h"

bool WebPageProbe::waitFor(const std::function<bool()>& done) { return RunLoop::runUntil(done, 30); }

bool WebPageProbe::waitForValue(UIWebView& webView, const std::string& expression, const std::string& expected) {
  // Compares text, so `1+1` is awaited as "2".
  return RunLoop::runUntil([&] { return read(webView, expression) == expected; }, 30);
}

std::string WebPageProbe::read(UIWebView& webView, const std::string& expression) {
  // Only one expression fits here: a syntax error breaks the whole script, beyond the catch's
  // reach.
  return webView.stringByEvaluatingJavaScriptFromString("(function(){try{return String(" + expression +
                                                        ");}catch(e){return 'error: '+e;}})()");
}

std::string WebPageProbe::quote(const std::string& text) { return nlohmann::json(text).dump(); }
