// Loaded into every web process: moves the page's "/!gap_exec" requests to the internal scheme so the
// UI process sees them with every header the page set, and can answer them or let them through.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "platform/webkit/WebExtensionProtocol.h"

namespace {

std::string escape(const char* text) {
  char* escaped = g_uri_escape_string(text ? text : "", nullptr, FALSE);
  std::string result(escaped);
  g_free(escaped);
  return result;
}

bool isExecRequest(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  if (!parsed) return false;
  const char* path = g_uri_get_path(parsed);
  const bool match = path && std::string(path) == WebExtensionProtocol::kExecPath;
  g_uri_unref(parsed);
  return match;
}

gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!isExecRequest(uri)) return FALSE;

  std::string headers;
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, h);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      headers += name;
      headers += '\n';
      headers += value;
      headers += '\n';
    }
  }
  const char* method = webkit_uri_request_get_http_method(request);
  std::string target = std::string(WebExtensionProtocol::kExecScheme) + "://bridge/?" +
                       WebExtensionProtocol::kOriginalURL + "=" + escape(uri) + "&" +
                       WebExtensionProtocol::kMethod + "=" + escape(method ? method : "GET") + "&" +
                       WebExtensionProtocol::kHeaders + "=" + escape(headers.c_str());
  webkit_uri_request_set_uri(request, target.c_str());
  return FALSE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
