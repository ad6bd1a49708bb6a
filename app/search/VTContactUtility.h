#pragma once

#include <optional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The search history of the signed-in user: "History.plist" (an XML property list, an array of
// texts, newest first, no two equal) in the folder "SearchHistory" of the user's folder. Main thread.
class VTContactUtility final {
 public:
  // Makes the folder and, when missing, an empty list; the file's path, or nothing when the folder
  // cannot be made.
  static std::optional<std::string> pathOfSearchHistory();
  // Moves the text (a number as its text) to the front; false for an empty text or a failed write.
  static bool saveSearchHistoryString(const Value& text);
  // The stored list; nothing when the file holds no list.
  static std::optional<Value> getSearchHistoryStringList();
  // Removes the file (the folder stays); false only when it cannot.
  static bool clearSearchHistory();

  VTContactUtility() = delete;
};
