#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/services/QQSendMessageRequest.h"

class QQClientDelegate;

// The QQ sharing kit. QQ counts as installed when the system can open "mqqapi://" (the application
// registry of UIApplication); what is sent goes to the outbox "qq" (ServiceOutbox), and QQ answers
// by opening the application's address "tencent<app id>://".
class QQClient final {
 public:
  static QQClient& sharedInstance();

  // The authorisation object: registers the application's app id; false for an empty id.
  bool registerApp(const std::string& appId);
  std::string appId() const;

  bool isQQInstalled() const;
  // Where the user can get QQ.
  std::string getQQInstallUrl() const { return kInstallURL; }

  QQSendResult sendReq(const QQSendMessageRequest& request);

  // Takes an address QQ opened the application with; true when it was QQ's (then the delegate, if
  // any, hears the response on this thread).
  bool handleOpenURL(const std::string& url, const std::weak_ptr<QQClientDelegate>& delegate);

  // QQ's side: the address it opens to answer the last message.
  static std::string responseURL(const std::string& appId, const std::string& result,
                                 const std::string& errorDescription = "");

  void reset();

  static constexpr const char* kOutbox = "qq";
  static constexpr const char* kScheme = "mqqapi";
  static constexpr const char* kInstallURL = "https://im.qq.com/";

 private:
  QQClient() = default;

  mutable std::mutex mutex_;
  std::string appId_;
};
