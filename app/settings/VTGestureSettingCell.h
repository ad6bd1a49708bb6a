#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

// A settings row whose texts start at 37.5 points, with its picture centred in the margin before them.
class VTGestureSettingCell final : public UITableViewCell {
 public:
  static std::shared_ptr<VTGestureSettingCell> create(UITableViewCellStyle style,
                                                      const std::string& reuseIdentifier) {
    return construct<VTGestureSettingCell>(CGRectMake(0, 0, 320, 44), style, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  void layoutSubviews() override;
};
