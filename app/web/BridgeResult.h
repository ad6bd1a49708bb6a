#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"

enum class BridgeCommandStatus : int {
  NoResult = 0,
  OK = 1,
  ClassNotFoundException = 2,
  IllegalAccessException = 3,
  InstantiationException = 4,
  MalformedUrlException = 5,
  IOException = 6,
  InvalidAction = 7,
  JSONException = 8,
  Error = 9,
};

// The answer to one command: a status, an optional message (object, array or text) and whether the
// page's callback stays open for further answers.
class BridgeResult final {
 public:
  static BridgeResult resultWithStatus(BridgeCommandStatus status);
  static BridgeResult resultWithStatus(BridgeCommandStatus status, const Value& message);

  BridgeCommandStatus status() const { return status_; }
  bool hasMessage() const { return message_ != nullptr; }
  const Value& message() const;
  bool keepCallback() const { return keepCallback_; }
  void setKeepCallback(bool keep) { keepCallback_ = keep; }

  // The message as compact JSON; "null" without a message.
  std::string argumentsAsJSON() const;

 private:
  BridgeCommandStatus status_ = BridgeCommandStatus::NoResult;
  std::shared_ptr<const Value> message_;
  bool keepCallback_ = false;
};
