/*
 * Declares the table row that shows one entry with its picture, name and tick. A row is created
 * under one of two reuse identifiers, then filled by setData for each entry it shows, while
 * layoutSubviews reads the identifier to decide the indent.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UITableViewCell.h"

class UIButton;
class UIImageView;
class UILabel;

// A start-page choice: its picture, name and tick. "MainCustomCell0" is a top-level row,
// "MainCustomCell1" an indented one.
class MainCustomCell final : public UITableViewCell {
 public:
  // Besides keying the reuse pool, this identifier is compared in layoutSubviews: any other one
  // gives an indented row.
  static constexpr const char* kTopIdentifier = "MainCustomCell0";
  static constexpr const char* kIndentedIdentifier = "MainCustomCell1";
  static std::shared_ptr<MainCustomCell> create(const std::string& reuseIdentifier) {
    // Only a starting size; layoutSubviews works from the content view's real bounds.
    return construct<MainCustomCell>(CGRectMake(0, 0, 320, 50), UITableViewCellStyleDefault, reuseIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UIImageView>& imgV_flag() const { return imgV_flag_; }
  const std::shared_ptr<UILabel>& lbl_title() const { return lbl_title_; }
  // Takes no touches; its selected state shows the tick and is left to the data source.
  const std::shared_ptr<UIButton>& btn_check() const { return btn_check_; }

  void setData(const Value& entry);
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIImageView> imgV_flag_;
  std::shared_ptr<UILabel> lbl_title_;
  std::shared_ptr<UIButton> btn_check_;
};
