#pragma once

#include <string>

enum WeChatErrorCode : int {
  WeChatSuccess = 0,
  WeChatErrorCodeCommon = -1,
  WeChatErrorCodeUserCancel = -2,
  WeChatErrorCodeSentFail = -3,
  WeChatErrorCodeAuthDeny = -4,
  WeChatErrorCodeUnsupport = -5,
};

// WeChat's answer to a sent message, which it hands back by opening the application's address.
struct WeChatSendMessageResponse {
  int errCode = WeChatSuccess;
  std::string errStr;
  int type = 0;
};
