#pragma once

#include <optional>
#include <string>

// The signed-in user's gesture code and lock switch, under names that end with the user id, read
// afresh at every call (a change of user switches to that user's pair). The code is a secret: it
// lives in the keychain (account "gesture3.0+<id>"); the switch stays in the user defaults. The code
// is the pattern pad's text of visited dots; the empty text means no code. Main thread.
class VTGestureCode final {
 public:
  // A code is stored for the current user and is not empty.
  static bool has_gestureCode();
  // The empty text clears the code. False when the keychain did not take it: the old code is still
  // the one the lock accepts.
  static bool set_gestureCode(const std::string& code);
  // As stored; nullopt when nothing is stored (which no pattern matches). A code an earlier version
  // left in the user defaults is moved into the keychain here.
  static std::optional<std::string> get_gestureCode();
  static void set_screenStatus(bool on);
  // NO when never stored.
  static bool get_screenStatus();

  // The stored "UserDefaultsBmrUserId" as text ("" when none), and a per-user key made with it.
  static std::string currentUserId();
  static std::string keyForCurrentUser(const char* format);

  VTGestureCode() = delete;
};
