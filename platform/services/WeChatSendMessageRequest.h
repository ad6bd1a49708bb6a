#pragma once

#include <string>

#include "platform/services/WeChatMediaMessage.h"

// Where a WeChat message goes.
enum WeChatScene : int {
  WeChatSceneSession = 0,   // a chat the user picks in WeChat
  WeChatSceneTimeline = 1,  // the user's timeline (moments)
  WeChatSceneFavorite = 2,
};

// One message handed to WeChat: plain text (bText) or a media message, to a scene.
struct WeChatSendMessageRequest {
  bool bText = false;
  std::string text;
  WeChatMediaMessage message;
  int scene = WeChatSceneSession;
};
