#pragma once

#include <optional>

#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIKitFwd.h"

// The category UIView(NSIndexPath): an index path kept beside any view, as the swipe table tags its
// button strip with the open row. Main thread only.
namespace UIView_NSIndexPath {

inline constexpr const char* kIndexPathKey = "VTLeftSwipeTableViewCellIndexPathKey";

// Replaces what the view held; nullopt removes it. Kept until the view goes away.
void setIndexPath(UIView& view, const std::optional<NSIndexPath>& indexPath);
// The index path stored on the view, if any.
std::optional<NSIndexPath> indexPath(const UIView& view);

}  // namespace UIView_NSIndexPath
