/*
 * Turns a stored launch configuration into plain answers; the caller supplies both the
 * configuration and the time, so nothing here reads storage or the clock.
 */
#include "app/shell/LaunchConfig.h"

#include "app/core/Utility.h"
#include "app/core/ValueFields.h"
#include "platform/foundation/Value.h"

namespace LaunchConfig {

namespace {

double configNumber(const Value& config, const char* key) {
  const Value value = config.is_object() ? config.value(key, Value()) : Value();
  return Utility::numberWithObject(value, 0).get<double>();
}

std::string configText(const Value& config, const char* key) {
  return config.is_object() ? Utility::noneNullString(config.value(key, Value())) : std::string();
}

}  // namespace

bool campaignRunning(const Value& config, double nowMs) {
  const double deadline = configNumber(config, "deadline");
  const bool started = nowMs > configNumber(config, "active_time");
  // Both bounds are exclusive, and a deadline of zero or below means no end: with active_time 1000
  // and deadline 2000, 1001 is inside while 1000 and 2000 are not.
  return started && (deadline <= 0 || deadline > nowMs);
}

Share share(const Value& config) {
  Share result;
  if (!config.is_object()) return result;
  result.shareType = ValueFields::wholeNumber<int>(config, "share_type", 1);
  // Other types leave both texts empty.
  if (result.shareType == 0 || result.shareType == 2) {
    result.title = configText(config, "title");
    result.description = configText(config, "description");
  }
  return result;
}

}  // namespace LaunchConfig
