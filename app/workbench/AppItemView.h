#pragma once

#include <memory>

#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/NSIndexPath.h"
#include "platform/uikit/UIView.h"

class UIImageView;
class UILabel;
class UITapGestureRecognizer;

// Receives the taps of the workbench's tiles; the tile is the recognizer's view, its item its tag.
class AppItemViewDelegate {
 public:
  virtual ~AppItemViewDelegate() = default;
  virtual void appItemClick(UITapGestureRecognizer& tap, NSInteger type, const NSIndexPath& indexPath) = 0;
};

// One tile of a workbench card: an icon (from an address, or a local picture for the more tile)
// above a centred title. Fillers show nothing.
class AppItemView : public UIView {
 public:
  static constexpr NSInteger kTypeOftenUsed = 0;
  static constexpr NSInteger kTypeApp = 1;
  static constexpr CGFloat kIconSide = 45;
  static constexpr CGFloat kIconCornerRadius = 10;
  static constexpr const char* kPlaceholder = "webapp_icon";

  static std::shared_ptr<AppItemView> create(const CGRect& frame) { return construct<AppItemView>(frame); }

  void setDelegate(std::weak_ptr<AppItemViewDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<UIImageView>& iconImageView() const { return iconImageView_; }
  const std::shared_ptr<UIImageView>& iconImgViewAdd() const { return iconImgViewAdd_; }
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  NSInteger appItemType() const { return appItemType_; }
  void setAppItemType(NSInteger type) { appItemType_ = type; }
  const NSIndexPath& indexPath() const { return indexPath_; }
  void setIndexPath(const NSIndexPath& indexPath) { indexPath_ = indexPath; }

  // An often-used card item: a function, the more tile ("is_more_item") or a filler ("null_cell").
  void setOftenData(const Value& item);
  // An app record, or a filler.
  void setMineData(const Value& record);

  void itemTap(UITapGestureRecognizer& tap);

  void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
  void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
  void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void setPressed(bool pressed);
  void showFiller();

  std::weak_ptr<AppItemViewDelegate> delegate_;
  std::shared_ptr<UIImageView> iconImageView_;
  std::shared_ptr<UIImageView> iconImgViewAdd_;
  std::shared_ptr<UILabel> titleLabel_;
  NSInteger appItemType_ = kTypeOftenUsed;
  NSIndexPath indexPath_;
};
