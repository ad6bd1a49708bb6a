#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/UIControl.h"
#include "platform/uikit/UITableViewCell.h"

// Internal to cells: the drawn accessory of a type (chevron, check mark, detail button). The detail
// button types take taps; the others let them through to the cell.
class UITableViewCellAccessory final : public UIControl {
 public:
  static std::shared_ptr<UITableViewCellAccessory> create(UITableViewCellAccessoryType type,
                                                          std::function<void()> onDetailTap);
  UITableViewCellAccessoryType type() const { return type_; }
  void drawRect(const CGRect& rect) override;

 private:
  UITableViewCellAccessoryType type_ = UITableViewCellAccessoryNone;
};
