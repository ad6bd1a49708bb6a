#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/services/WeChatSendMessageRequest.h"

class WeChatClientDelegate;

// The WeChat sharing kit. WeChat counts as installed when the system can open "weixin://" (the
// application registry of UIApplication); what is sent goes to the outbox "wechat" (ServiceOutbox),
// and WeChat's answer comes back as an address of the application's own scheme, the registered app id.
class WeChatClient final {
 public:
  static WeChatClient& sharedInstance();

  // Registers the application's app id; false for an empty id.
  bool registerApp(const std::string& appId, const std::string& description);
  std::string appId() const;

  bool isWXAppInstalled() const;
  // Every WeChat this kit can find speaks the open interface.
  bool isWXAppSupportApi() const { return isWXAppInstalled(); }

  // Hands a message to WeChat. false when the application is not registered, WeChat is not
  // installed, the scene is unknown or the message is empty (text without text, media without object).
  bool sendReq(const WeChatSendMessageRequest& request);

  // Takes an address WeChat opened the application with; true when it was WeChat's (then the
  // delegate, if any, hears the response or request on this thread).
  bool handleOpenURL(const std::string& url, const std::weak_ptr<WeChatClientDelegate>& delegate);

  // WeChat's side: the address it opens to answer the last message (tests hand it to the application).
  static std::string responseURL(const std::string& appId, int errCode, const std::string& errStr = "");

  // Back to a fresh process: nothing registered.
  void reset();

  static constexpr const char* kOutbox = "wechat";
  static constexpr const char* kScheme = "weixin";

 private:
  WeChatClient() = default;

  mutable std::mutex mutex_;
  std::string appId_;
  std::string description_;
};
