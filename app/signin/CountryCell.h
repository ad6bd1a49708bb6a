#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITableViewCell.h"

class UILabel;

// A row of the country list: the country or region name at the left, its code at the right.
class CountryCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "CountryCell";
  static std::shared_ptr<CountryCell> create() {
    return construct<CountryCell>(CGRectMake(0, 0, 320, 44), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UILabel>& lblName() const { return lblName_; }
  const std::shared_ptr<UILabel>& lblCode() const { return lblCode_; }

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UILabel> lblName_;
  std::shared_ptr<UILabel> lblCode_;
};
