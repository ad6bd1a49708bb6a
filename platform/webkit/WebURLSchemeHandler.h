#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/ValueFwd.h"

class UIWebView;

// A request of a web view that the process answers itself.
struct WebSchemeRequest {
  std::string url;
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  // The view whose page made the request, as the engine knows it (not what the page claims); empty
  // when the engine names none.
  std::weak_ptr<UIWebView> sender;
  // A poke's commands, already taken from the page by its own process; absent when it took none.
  std::optional<std::string> fetched;
  // The page's process sent this request ahead, commands and all, as a message to the view (a
  // request of a page with a frame signal): this is the request itself, to be answered only.
  bool sentAhead = false;

  // "" when absent; names compare without regard to case.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

struct WebSchemeResponse {
  long statusCode = 200;
  std::string mimeType = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  Data body;
};

// Local answers for web-view requests: whole schemes ("assets-library"), and the pages' "/!gap_exec"
// requests, which the web-process extension hands over with every header the page set. A request of
// a page with a frame signal comes twice: first sent ahead by the page's process (with the commands
// it took), then the request itself (`sentAhead`), in either order.
class WebURLSchemeHandler final {
 public:
  using Handler = std::function<WebSchemeResponse(const WebSchemeRequest&)>;
  // Answers locally, or nothing to let the request go on to the network unchanged.
  using ExecInterceptor = std::function<std::optional<WebSchemeResponse>(const WebSchemeRequest&)>;

  // Every request for `scheme` from any web view goes to `handler` on the main thread.
  static void registerScheme(const std::string& scheme, Handler handler);
  static void setExecInterceptor(ExecInterceptor interceptor);

  // Used by the engine.
  static const Handler* handlerForScheme(const std::string& scheme);
  static std::optional<WebSchemeResponse> intercept(const WebSchemeRequest& request);
};
