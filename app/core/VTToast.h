#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A short text toast in the middle of the screen, for server messages. It stays silent while the
// gesture lock covers the application: a toast asked for then is dropped, not kept for later.
class VTToast final {
 public:
  static constexpr std::int32_t kDefaultDuration = 1000;  // ms

  // Trims blanks and line breaks at both ends; nothing for a text that is empty then.
  static void showToastMessage(const std::string& message);
  // The text as it is (an empty text shows an empty toast); nothing for nullopt or while the lock
  // shows. Callable from any thread: the lock is read here, the toast always shows from the main queue.
  static void showToastMessage(const std::optional<std::string>& message, std::int32_t durationMs);

  // Blanks and line breaks (the Unicode white space) removed from both ends.
  static std::string trimmed(const std::string& text);

  VTToast() = delete;
};
