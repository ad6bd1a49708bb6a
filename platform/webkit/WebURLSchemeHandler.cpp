/*
 * Keeps the process-wide table of local answers for web-view requests: one handler per scheme and
 * a single interceptor. One mutex guards both, held for lookups and changes but not while the
 * interceptor runs. Header lookups on a request need no lock.
 */
#include "platform/webkit/WebURLSchemeHandler.h"

#include <map>
#include <mutex>
#include <strings.h>

#include "platform/webkit/WebEngine.h"

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<WebURLSchemeHandler::Handler>> schemes;
  std::shared_ptr<WebURLSchemeHandler::ExecInterceptor> interceptor;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::string WebSchemeRequest::header(const std::string& name) const {
  for (const auto& [field, value] : headers) {
    // The first match wins when a name repeats; an empty value looks the same as an absent header,
    // which hasHeader tells apart.
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
  }
  return "";
}

bool WebSchemeRequest::hasHeader(const std::string& name) const {
  for (const auto& entry : headers) {
    if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

void WebURLSchemeHandler::registerScheme(const std::string& scheme, Handler handler) {
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.schemes[scheme] = std::make_shared<Handler>(std::move(handler));
  }
  // Called after the handler is stored and the non-recursive mutex released, so it may look
  // handlers up.
  WebEngine::ensureScheme(scheme);
}

void WebURLSchemeHandler::setExecInterceptor(ExecInterceptor interceptor) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // An empty function is stored as null, so intercept() returns nothing instead of throwing
  // std::bad_function_call.
  r.interceptor = interceptor ? std::make_shared<ExecInterceptor>(std::move(interceptor)) : nullptr;
}

const WebURLSchemeHandler::Handler* WebURLSchemeHandler::handlerForScheme(const std::string& scheme) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.schemes.find(scheme);
  return it == r.schemes.end() ? nullptr : it->second.get();
}

std::optional<WebSchemeResponse> WebURLSchemeHandler::intercept(const WebSchemeRequest& request) {
  std::shared_ptr<ExecInterceptor> interceptor;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // This copy keeps the interceptor alive through the call even if another replaces it
    // meanwhile.
    interceptor = r.interceptor;
  }
  if (!interceptor) return std::nullopt;
  return (*interceptor)(request);
}
