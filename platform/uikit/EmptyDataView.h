#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIButton;
class UIImage;
class UIImageView;
class UIScrollView;

// The placeholder of an empty list: a picture, a title, a description and a button, stacked in the
// middle of the list. Parts without content are left out. Style the labels and the button through
// their accessors. reloadForScrollView shows it over a table or collection exactly when that has no
// rows or items.
class EmptyDataView : public UIView {
 public:
  static std::shared_ptr<EmptyDataView> create() { return construct<EmptyDataView>(CGRectZero); }

  void setImage(std::shared_ptr<UIImage> image);
  void setTitle(const std::string& title);
  void setDescription(const std::string& text);
  void setButtonTitle(const std::string& title);
  void setButtonAction(std::function<void()> action) { buttonAction_ = std::move(action); }
  const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
  const std::shared_ptr<UILabel>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<UILabel>& descriptionLabel() const { return descriptionLabel_; }
  const std::shared_ptr<UIButton>& button() const { return button_; }
  // Moves the stack down from the middle; the space between its parts.
  void setVerticalOffset(CGFloat offset);
  void setSpaceHeight(CGFloat space);

  // Adds this view to `scrollView` (once) and shows it exactly when the list is empty.
  void reloadForScrollView(UIScrollView& scrollView);
  // No rows in any section (a table), no items (a collection); other scroll views never count as empty.
  static bool isEmpty(UIScrollView& scrollView);

  void layoutSubviews() override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  void buttonTapped();

  std::shared_ptr<UIImageView> imageView_;
  std::shared_ptr<UILabel> titleLabel_;
  std::shared_ptr<UILabel> descriptionLabel_;
  std::shared_ptr<UIButton> button_;
  std::function<void()> buttonAction_;
  CGFloat verticalOffset_ = 0;
  CGFloat spaceHeight_ = 11;
};
