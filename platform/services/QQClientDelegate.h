#pragma once

#include "platform/services/QQSendMessageResponse.h"

// Receives what QQ hands back to the application through QQClient::handleOpenURL.
class QQClientDelegate {
 public:
  virtual ~QQClientDelegate() = default;
  virtual void onResp(const QQSendMessageResponse& response) = 0;
};
