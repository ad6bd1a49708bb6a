#include "app/web/BridgeResult.h"

#include <nlohmann/json.hpp>

BridgeResult BridgeResult::resultWithStatus(BridgeCommandStatus status) {
  BridgeResult result;
  result.status_ = status;
  return result;
}

BridgeResult BridgeResult::resultWithStatus(BridgeCommandStatus status, const Value& message) {
  BridgeResult result;
  result.status_ = status;
  result.message_ = std::make_shared<const Value>(message);
  return result;
}

const Value& BridgeResult::message() const {
  static const Value none;
  return message_ ? *message_ : none;
}

std::string BridgeResult::argumentsAsJSON() const {
  if (!message_) return "null";
  // Text the page sent may not be valid UTF-8; replace rather than fail the answer.
  return message_->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
