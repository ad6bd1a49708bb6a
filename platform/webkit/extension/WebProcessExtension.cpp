// Loaded into every web process: moves the page's "/!gap_exec" requests, and a container page's requests
// its allowed-address list refuses, to the internal scheme so the UI process sees them with every header
// the page set, and can answer them or let them through.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "platform/hybrid/Whitelist.h"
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

constexpr const char* kWhitelistKey = "cfn-whitelist";

// Only pages of a container have a list; a message without one leaves the page unchecked.
void storeWhitelist(WebKitWebPage* page, WebKitUserMessage* message) {
  GVariant* params = message ? webkit_user_message_get_parameters(message) : nullptr;
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE_STRING_ARRAY)) {
    g_object_set_data(G_OBJECT(page), kWhitelistKey, nullptr);
    return;
  }
  std::vector<std::string> origins;
  gsize count = 0;
  const gchar** items = g_variant_get_strv(params, &count);
  for (gsize i = 0; i < count; ++i) origins.emplace_back(items[i]);
  g_free(items);
  g_object_set_data_full(G_OBJECT(page), kWhitelistKey, new Whitelist(origins),
                         [](gpointer list) { delete static_cast<Whitelist*>(list); });
}

bool isRefused(WebKitWebPage* page, const char* uri) {
  const auto* list = static_cast<const Whitelist*>(g_object_get_data(G_OBJECT(page), kWhitelistKey));
  if (!list || !uri) return false;
  char* scheme = g_uri_parse_scheme(uri);
  const bool covered = scheme && list->schemeIsAllowed(scheme);
  g_free(scheme);
  return covered && !list->URLIsAllowed(uri);
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!isExecRequest(uri) && !isRefused(page, uri)) return FALSE;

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

gboolean onUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), WebExtensionProtocol::kAllowedOriginsMessage) != 0) return FALSE;
  storeWhitelist(page, message);
  return TRUE;
}

void onAllowedOriginsReply(GObject* source, GAsyncResult* result, gpointer) {
  WebKitWebPage* page = WEBKIT_WEB_PAGE(source);
  if (WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(page, result, nullptr)) {
    storeWhitelist(page, reply);
    g_object_unref(reply);
  }
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
  // A page made in a new web process (after a process swap) has missed what the view sent before.
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(WebExtensionProtocol::kAllowedOriginsMessage, nullptr),
                                       nullptr, onAllowedOriginsReply, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
