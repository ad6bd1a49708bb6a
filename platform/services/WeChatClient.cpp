/*
 * Stands in for the chat app's client: requests are checked and recorded in the service outbox,
 * and answers come back as addresses whose scheme is the registered app id. registerApp has to
 * come first, since both directions are refused without an id. The mutex covers only the
 * registration; sendReq and handleOpenURL work on a copy of the id, so it is not held during
 * outbox writes or delegate calls.
 */
#include "platform/services/WeChatClient.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Value.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/services/ServiceURL.h"
#include "platform/services/WeChatClientDelegate.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr const char* kResponseHost = "sendresp";
constexpr const char* kRequestHost = "sendreq";

// A null value means the message carries neither an image nor a web page; sendReq refuses such a
// message.
Value mediaObjectRecord(const WeChatMediaMessage& message) {
  if (const auto* image = std::get_if<WeChatMediaMessage::ImageObject>(&message.mediaObject)) {
    return Value{{"kind", "image"}, {"imageData", Values::dataValue(image->imageData)}};
  }
  if (const auto* page = std::get_if<WeChatMediaMessage::WebpageObject>(&message.mediaObject)) {
    return Value{{"kind", "webpage"}, {"webpageUrl", page->webpageUrl}};
  }
  return nullptr;
}

// The whole text must be a number: "-4" gives -4, but "12x" stops after two of three characters
// and gives the fallback. Empty and out-of-range texts make stoi throw and end there as well.
int toInt(const std::string& text, int fallback) {
  try {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    return used == text.size() ? value : fallback;
  } catch (...) {
    return fallback;
  }
}

// Compares without regard to case, as URL schemes do, so "wxAb" matches "wxab". The cast matters
// because tolower is undefined for negative char values.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

WeChatClient& WeChatClient::sharedInstance() {
  static WeChatClient client;
  return client;
}

bool WeChatClient::registerApp(const std::string& appId, const std::string& description) {
  if (appId.empty()) return false;
  std::lock_guard lock(mutex_);
  appId_ = appId;
  description_ = description;
  return true;
}

std::string WeChatClient::appId() const {
  std::lock_guard lock(mutex_);
  return appId_;
}

bool WeChatClient::isWXAppInstalled() const {
  return UIApplication::sharedApplication().canOpenURL(std::string(kScheme) + "://");
}

bool WeChatClient::sendReq(const WeChatSendMessageRequest& request) {
  const std::string registered = appId();
  if (registered.empty() || !isWXAppInstalled()) return false;
  // Relies on the scene constants being consecutive, with Session lowest and Favorite highest.
  if (request.scene < WeChatSceneSession || request.scene > WeChatSceneFavorite) return false;
  Value record{{"appId", registered}, {"scene", request.scene}, {"bText", request.bText}};
  // A request is recorded either as text or as media; with bText set, the message part is ignored.
  if (request.bText) {
    if (request.text.empty()) return false;
    record["text"] = request.text;
  } else {
    const Value media = mediaObjectRecord(request.message);
    if (media.is_null()) return false;
    record["message"] = Value{{"title", request.message.title},
                              {"description", request.message.description},
                              {"thumbData", Values::dataValue(request.message.thumbData)},
                              {"mediaObject", media}};
  }
  return ServiceOutbox::append(kOutbox, record);
}

// The return value says whether the address was meant for this client, not whether anyone was
// told. A foreign scheme or unknown host gives false.
bool WeChatClient::handleOpenURL(const std::string& url, const std::weak_ptr<WeChatClientDelegate>& delegate) {
  const std::string registered = appId();
  const auto parsed = ServiceURL::parse(url);
  if (registered.empty() || !parsed || !sameText(parsed->scheme, registered)) return false;
  if (parsed->host != kResponseHost && parsed->host != kRequestHost) return false;
  const auto target = delegate.lock();
  // The address is ours even if the delegate has gone, so it still counts as handled.
  if (!target) return true;
  if (parsed->host == kRequestHost) {
    // Requests are passed on as the raw address; only responses are taken apart.
    target->onReq(url);
    return true;
  }
  WeChatSendMessageResponse response;
  // A missing parameter reads as "", which toInt turns into its fallback.
  const auto find = [&parsed](const char* name) {
    const auto it = parsed->query.find(name);
    return it == parsed->query.end() ? std::string() : it->second;
  };
  // An absent or malformed code is thus reported as the common error and not as a success.
  response.errCode = toInt(find("errCode"), WeChatErrorCodeCommon);
  response.errStr = find("errStr");
  response.type = toInt(find("type"), 0);
  target->onResp(response);
  return true;
}

std::string WeChatClient::responseURL(const std::string& appId, int errCode, const std::string& errStr) {
  return appId + "://" + kResponseHost + "?errCode=" + std::to_string(errCode) + "&errStr=" + ServiceURL::escape(errStr) +
         "&type=0";
}

// Afterwards sendReq and handleOpenURL return false until registerApp is called again; the outbox
// is not touched.
void WeChatClient::reset() {
  std::lock_guard lock(mutex_);
  appId_.clear();
  description_.clear();
}
