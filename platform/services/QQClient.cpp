/*
 * Hands messages for QQ to an outbox and turns the address QQ opens in reply into a delegate call.
 * The registered app id links the two directions: it goes into each outgoing record and forms the
 * scheme a reply must carry. The mutex guards only that id, and methods work on a copy of it, so
 * no lock is held while a delegate runs.
 */
#include "platform/services/QQClient.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Value.h"
#include "platform/services/QQClientDelegate.h"
#include "platform/services/ServiceOutbox.h"
#include "platform/services/ServiceURL.h"
#include "platform/uikit/UIApplication.h"

namespace {

constexpr const char* kResponseHost = "sendresp";

// App id "123" gives "tencent123".
std::string callbackScheme(const std::string& appId) { return "tencent" + appId; }

}  // namespace

QQClient& QQClient::sharedInstance() {
  static QQClient client;
  return client;
}

bool QQClient::registerApp(const std::string& appId) {
  if (appId.empty()) return false;
  std::lock_guard lock(mutex_);
  appId_ = appId;
  return true;
}

std::string QQClient::appId() const {
  std::lock_guard lock(mutex_);
  return appId_;
}

bool QQClient::isQQInstalled() const {
  return UIApplication::sharedApplication().canOpenURL(std::string(kScheme) + "://");
}

// The checks run in a fixed order and the first failure is returned: registration, installation,
// then content. An unregistered application hears NotRegistered even when QQ is missing too.
QQSendResult QQClient::sendReq(const QQSendMessageRequest& request) {
  const std::string registered = appId();
  if (registered.empty()) return QQSendResult::NotRegistered;
  if (!isQQInstalled()) return QQSendResult::NotInstalled;
  Value record{{"appId", registered}};
  if (const auto* image = std::get_if<QQSendMessageRequest::ImageObject>(&request.content)) {
    // Only the picture itself is required; an empty preview, title or description is still passed
    // on.
    if (image->data.empty()) return QQSendResult::ContentInvalid;
    record["content"] = Value{{"kind", "image"},
                              {"data", Values::dataValue(image->data)},
                              {"previewImageData", Values::dataValue(image->previewImageData)},
                              {"title", image->title},
                              {"description", image->description}};
  } else if (const auto* news = std::get_if<QQSendMessageRequest::NewsObject>(&request.content)) {
    if (news->url.empty()) return QQSendResult::ContentInvalid;
    record["content"] = Value{{"kind", "news"},
                              {"url", news->url},
                              {"title", news->title},
                              {"description", news->description},
                              {"previewImageURL", news->previewImageURL}};
  } else {
    // Reached when content was never set and still holds monostate.
    return QQSendResult::ContentInvalid;
  }
  // Sent means the record was added to the outbox, not that QQ has handled it.
  return ServiceOutbox::append(kOutbox, record) ? QQSendResult::Sent : QQSendResult::Failed;
}

bool QQClient::handleOpenURL(const std::string& url, const std::weak_ptr<QQClientDelegate>& delegate) {
  const std::string registered = appId();
  const auto parsed = ServiceURL::parse(url);
  // Both scheme and host must match, so other addresses, and replies to a different app id, return
  // false and can be offered to another handler.
  if (registered.empty() || !parsed || parsed->scheme != callbackScheme(registered) ||
      parsed->host != kResponseHost) {
    return false;
  }
  // An expired delegate is skipped, but the address still counts as handled.
  if (const auto target = delegate.lock()) {
    QQSendMessageResponse response;
    const auto result = parsed->query.find("result");
    // A reply without a result field is reported as "-1".
    response.result = result == parsed->query.end() ? "-1" : result->second;
    const auto description = parsed->query.find("errorDescription");
    if (description != parsed->query.end()) response.errorDescription = description->second;
    target->onResp(response);
  }
  return true;
}

// The counterpart of handleOpenURL, sharing its scheme and host. Both values are escaped so that a
// "&" inside one cannot end its query field.
std::string QQClient::responseURL(const std::string& appId, const std::string& result,
                                  const std::string& errorDescription) {
  return callbackScheme(appId) + "://" + kResponseHost + "?result=" + ServiceURL::escape(result) +
         "&errorDescription=" + ServiceURL::escape(errorDescription);
}

// Until registerApp is called again, sendReq answers NotRegistered and handleOpenURL returns
// false.
void QQClient::reset() {
  std::lock_guard lock(mutex_);
  appId_.clear();
}
