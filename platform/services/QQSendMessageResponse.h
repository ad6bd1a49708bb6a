#pragma once

#include <string>

// QQ's answer to a sent message: "0" shared, "-4" cancelled by the user, anything else failed.
struct QQSendMessageResponse {
  std::string result = "0";
  std::string errorDescription;
};
