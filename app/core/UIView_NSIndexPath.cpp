/*
 * Keeps index paths in one static map keyed by view address; each entry also holds a weak
 * reference to its view, which setting uses to purge dead entries and reading uses to reject them.
 */
#include "app/core/UIView_NSIndexPath.h"

#include <map>
#include <memory>
#include <utility>

#include "platform/uikit/UIView.h"

namespace {

struct Stored {
  std::weak_ptr<const UIResponder> owner;  // tells a live view from a new one at the same address
  NSIndexPath indexPath;
};

std::map<const UIView*, Stored>& storage() {
  static std::map<const UIView*, Stored> values;
  return values;
}

void dropGoneViews() {
  auto& values = storage();
  for (auto it = values.begin(); it != values.end();) it = it->second.owner.expired() ? values.erase(it) : std::next(it);
}

}  // namespace

namespace UIView_NSIndexPath {

void setIndexPath(UIView& view, const std::optional<NSIndexPath>& indexPath) {
  dropGoneViews();
  auto& values = storage();
  if (!indexPath) {
    values.erase(&view);
    return;
  }
  values[&view] = Stored{view.weak_from_this(), *indexPath};
}

std::optional<NSIndexPath> indexPath(const UIView& view) {
  const auto& values = storage();
  const auto it = values.find(&view);
  if (it == values.end()) return std::nullopt;
  auto owner = it->second.owner.lock();
  // A new view at a dead one's address finds the old entry, but the expired owner locks to null,
  // so the stale path is not returned.
  if (owner.get() != static_cast<const UIResponder*>(&view)) return std::nullopt;
  return it->second.indexPath;
}

}  // namespace UIView_NSIndexPath
