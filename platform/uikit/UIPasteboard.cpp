/*
 * One mutex guards the text, the change count and the clipboard callback, so a copy updates text
 * and count in one step.
 */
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
  std::function<void(const std::string&)> publish;
  {
    std::lock_guard lock(mutex_);
    string_ = text;
    ++changeCount_;
    publish = publish_;
  }
  // Called after the lock is released, as a callback that used the pasteboard would otherwise
  // deadlock on this mutex.
  if (publish) publish(text);
}

void UIPasteboard::setSystemClipboard(std::function<void(const std::string&)> publish) {
  std::lock_guard lock(mutex_);
  publish_ = std::move(publish);
}

void UIPasteboard::takeSystemString(const std::string& text) {
  std::lock_guard lock(mutex_);
  // A published copy that comes back from the clipboard ends here without counting twice.
  if (string_ == text) return;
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
