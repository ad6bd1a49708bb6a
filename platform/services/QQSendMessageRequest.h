#pragma once

#include <string>
#include <variant>

#include "platform/foundation/ValueFwd.h"

// One message handed to QQ: a picture with its preview, or a news link with a preview address.
struct QQSendMessageRequest {
  struct ImageObject {
    Data data;
    Data previewImageData;
    std::string title;
    std::string description;
  };
  struct NewsObject {
    std::string url;
    std::string title;
    std::string description;
    std::string previewImageURL;
  };

  std::variant<std::monostate, ImageObject, NewsObject> content;
};

// What the kit says at once about a message it was handed.
enum class QQSendResult { Sent, NotRegistered, NotInstalled, ContentInvalid, Failed };
