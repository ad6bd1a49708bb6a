#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/foundation/ValueFwd.h"

// The local favourites of the signed-in user: the short list of phone-book people the contacts tab
// shows as frequent contacts, in "<user id>-LocalFavorite.fast" of the per-user folder. The list
// holds whatever the caller archived into it (contact objects as FastCoder tagged dictionaries).
class LocalFavoriteStore final {
 public:
  static constexpr std::size_t kLimit = 30;

  // The stored list; null when there is none or it cannot be read.
  static Value getLocalFavorite();
  // Keeps the first 30 entries, gives them back at once and writes them in the background. Writes
  // happen one at a time in the order of the saves, each replacing the file whole. Anything but a
  // list writes nothing and gives an empty list.
  static Value saveLocalFavorite(const Value& list);

  // Takes the entries `doomed` picks out of the stored list, in turn with the writes asked for
  // before it (so it neither reads a list about to be replaced nor is undone by it).
  static void removeStored(std::function<bool(const Value&)> doomed);

  // The favourites file of the signed-in user now.
  static std::string favoritePath();
  // Waits for the writes asked for so far.
  static void waitUntilWritten();

  LocalFavoriteStore() = delete;
};
