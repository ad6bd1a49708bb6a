#pragma once

#include <mutex>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The analytics kit. Nothing leaves the device: every call is appended as one JSON line to
// Library/Analytics/events.log of the current sandbox ({"kind", ...}), which is also how tests read
// what the application told it.
class AnalyticsClient final {
 public:
  static AnalyticsClient& sharedInstance();

  // false for an empty account id; the kit then records nothing.
  bool startWithAccountId(const std::string& accountId);
  bool isStarted() const;
  // Dimensions 1 to 4 of every later event.
  void setCustomDimension(int index, const std::string& name, const std::string& value);
  void trackEvent(const std::string& name, const Value& value);
  // An address the application was opened with: the kit's own scheme ("ta" + account id) is its.
  bool handleOpenURL(const std::string& url);

  // Every line written so far, oldest first.
  static Value recordedEvents();
  static std::string logPath();

  void reset();

 private:
  AnalyticsClient() = default;
  void append(const Value& record);

  mutable std::mutex mutex_;
  std::string accountId_;
};
