#pragma once

#include <string>

#include "platform/services/WeChatSendMessageResponse.h"

// Receives what WeChat hands back to the application through WeChatClient::handleOpenURL.
class WeChatClientDelegate {
 public:
  virtual ~WeChatClientDelegate() = default;
  // A request from WeChat (WeChat opened the application to ask for something); the address it came with.
  virtual void onReq(const std::string& url) { (void)url; }
  virtual void onResp(const WeChatSendMessageResponse& response) = 0;
};
