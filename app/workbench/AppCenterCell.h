#pragma once

#include <memory>
#include <string>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UITableViewCell.h"

class AppItemView;
class AppItemViewDelegate;
class UIImageView;
class UILabel;

// A workbench card: a small icon and a title above a grid of tiles, four to a row. The workbench
// removes the card's tiles before filling a reused cell.
class AppCenterCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "AppCenterCell";
  static constexpr CGFloat kCardInset = 12;  // the card spans the width less 24
  static constexpr CGFloat kTileHeight = 104;
  static constexpr CGFloat kFirstRowTop = 34;
  static constexpr int kColumns = 4;
  static constexpr long kOftenTagBase = 100;
  static constexpr long kSectionTagStride = 200;

  static std::shared_ptr<AppCenterCell> create() {
    return construct<AppCenterCell>(CGRectMake(0, 0, 320, 150), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UIView>& viewBg() const { return viewBg_; }
  const std::shared_ptr<UIImageView>& imageViewFlag() const { return imageViewFlag_; }
  const std::shared_ptr<UILabel>& lblTitle() const { return lblTitle_; }

  void setDataOften(const Value& items, const NSIndexPath& indexPath, std::weak_ptr<AppItemViewDelegate> delegate);
  void setDataApp(const Value& group, const NSIndexPath& indexPath, std::weak_ptr<AppItemViewDelegate> delegate);
  // A new tile with the frame of grid position `index` inside the card.
  static std::shared_ptr<AppItemView> getAppItem(int index);
  static CGRect frameOfItem(int index);

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIView> viewBg_;
  std::shared_ptr<UIImageView> imageViewFlag_;
  std::shared_ptr<UILabel> lblTitle_;
};

// The invitation card shown while the user keeps no often-used functions.
class AddOftenCell final : public UITableViewCell {
 public:
  static constexpr const char* kIdentifier = "AddOftenCell";
  static constexpr const char* kText = "添加常用功能，快速进入";

  static std::shared_ptr<AddOftenCell> create() {
    return construct<AddOftenCell>(CGRectMake(0, 0, 320, 100), UITableViewCellStyleDefault, kIdentifier);
  }
  using UITableViewCell::UITableViewCell;

  const std::shared_ptr<UIView>& viewBg() const { return viewBg_; }
  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  std::shared_ptr<UIView> viewBg_;
  std::shared_ptr<UIImageView> picture_;
  std::shared_ptr<UILabel> label_;
};
