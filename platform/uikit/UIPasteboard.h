#pragma once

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

 private:
  UIPasteboard() = default;

  mutable std::mutex mutex_;
  std::optional<std::string> string_;
  long changeCount_ = 0;
};
