/*
 * Keeps a set of picture handles per scope behind one mutex, filled by grant and queried by
 * isGranted.
 */
#include "app/web/PickedPictures.h"

#include "app/core/LocalImageMng.h"

PickedPictures& PickedPictures::sharedInstance() {
  static PickedPictures registry;
  return registry;
}

bool PickedPictures::isLocalId(const std::string& text) { return LocalImageMng::isLocalId(text); }

void PickedPictures::grant(const std::string& scope, const std::string& handle) {
  std::lock_guard lock(mutex_);
  granted_[scope].insert(handle);
}

// Looks the scope up with find, since operator[] would not compile on the const map and would add
// unknown scopes.
bool PickedPictures::isGranted(const std::string& scope, const std::string& handle) const {
  std::lock_guard lock(mutex_);
  const auto it = granted_.find(scope);
  return it != granted_.end() && it->second.count(handle) > 0;
}
