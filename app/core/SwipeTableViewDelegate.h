#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/NSIndexPath.h"

class UIButton;
class VTLeftSwipeTableView;

// The owner of a swipe table: it gives the row buttons once and learns which one was tapped.
class SwipeTableViewDelegate {
 public:
  virtual ~SwipeTableViewDelegate() = default;
  // Asked once, while the table is set up.
  virtual std::vector<std::shared_ptr<UIButton>> swipeTableViewButtons() = 0;
  // customForButtons: each time a row opens, before the strip is sized; hidden buttons take no width.
  virtual void swipeTableView(VTLeftSwipeTableView& table, const std::vector<std::shared_ptr<UIButton>>& buttons,
                              const NSIndexPath& indexPath) {
    (void)table, (void)buttons, (void)indexPath;
  }
  // buttonTapAtIndexPath: after a button tap, once the row has been told to close.
  virtual void swipeTableView(VTLeftSwipeTableView& table, const NSIndexPath& indexPath, NSInteger buttonIndex) {
    (void)table, (void)indexPath, (void)buttonIndex;
  }
};
