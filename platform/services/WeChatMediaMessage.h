#pragma once

#include <string>
#include <variant>

#include "platform/foundation/ValueFwd.h"

// A rich message for WeChat: a title, a description, a thumbnail (JPEG bytes) and one media object.
struct WeChatMediaMessage {
  struct ImageObject {
    Data imageData;
  };
  struct WebpageObject {
    std::string webpageUrl;
  };

  std::string title;
  std::string description;
  Data thumbData;
  std::variant<std::monostate, ImageObject, WebpageObject> mediaObject;
};
