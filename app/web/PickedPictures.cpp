#include "app/web/PickedPictures.h"

#include "app/core/LocalImageMng.h"

PickedPictures& PickedPictures::sharedInstance() {
  static PickedPictures registry;
  return registry;
}

bool PickedPictures::isLocalId(const std::string& text) { return LocalImageMng::isLocalId(text); }

void PickedPictures::grant(std::int64_t container, const std::string& handle) {
  std::lock_guard lock(mutex_);
  granted_[container].insert(handle);
}

bool PickedPictures::isGranted(std::int64_t container, const std::string& handle) const {
  std::lock_guard lock(mutex_);
  const auto it = granted_.find(container);
  return it != granted_.end() && it->second.count(handle) > 0;
}

void PickedPictures::forget(std::int64_t container) {
  std::lock_guard lock(mutex_);
  granted_.erase(container);
}
