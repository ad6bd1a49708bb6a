#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

// The system's general pasteboard, for text only: what one application copies, others may paste.
// It belongs to the system, so it lives as long as the process. Safe from any thread.
class UIPasteboard final {
 public:
  static UIPasteboard& generalPasteboard();

  // Nothing while no text was copied.
  std::optional<std::string> string() const;
  void setString(const std::string& text);
  // Every copy counts, including one of the same text (the platform's change count).
  long changeCount() const;

  // Back to an empty pasteboard (tests).
  void reset();

  // The desktop clipboard, while the application runs in a desktop window: every copy is handed to
  // `publish` too (on the copying thread), and what another program copies comes in through
  // takeSystemString. Without it the pasteboard is the process's own.
  void setSystemClipboard(std::function<void(const std::string&)> publish);
  // Another program copied `text`: it becomes the string, as one more copy unless it is already it.
  void takeSystemString(const std::string& text);

 private:
  UIPasteboard() = default;

  mutable std::mutex mutex_;
  std::optional<std::string> string_;
  long changeCount_ = 0;
  std::function<void(const std::string&)> publish_;
};
