#pragma once

#include <string>

// The push settings of the signed-in account, kept on the server in private storage.
struct IMPushOptions {
  enum DisplayStyle : int { SimpleBanner = 0, MessageSummary = 1 };
  enum NoDisturbStatus : int { Day = 0, Custom = 1, Close = 2 };

  std::string displayName;
  int displayStyle = SimpleBanner;
  int noDisturbStatus = Close;
  int noDisturbingStartH = -1;
  int noDisturbingEndH = -1;
};
