#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/UIControl.h"

// Internal to cells: the round control at the left of a row in editing mode, red with a minus for
// deletion or green with a plus for insertion.
class UITableViewCellEditingControl final : public UIControl {
 public:
  static std::shared_ptr<UITableViewCellEditingControl> create(bool insert, std::function<void()> onTap);
  bool isInsert() const { return insert_; }
  void drawRect(const CGRect& rect) override;

 private:
  bool insert_ = false;
};
