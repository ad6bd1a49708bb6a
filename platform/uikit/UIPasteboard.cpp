#include "platform/uikit/UIPasteboard.h"

UIPasteboard& UIPasteboard::generalPasteboard() {
  static UIPasteboard pasteboard;
  return pasteboard;
}

std::optional<std::string> UIPasteboard::string() const {
  std::lock_guard lock(mutex_);
  return string_;
}

void UIPasteboard::setString(const std::string& text) {
  std::lock_guard lock(mutex_);
  string_ = text;
  ++changeCount_;
}

long UIPasteboard::changeCount() const {
  std::lock_guard lock(mutex_);
  return changeCount_;
}

void UIPasteboard::reset() {
  std::lock_guard lock(mutex_);
  string_.reset();
  changeCount_ = 0;
}
