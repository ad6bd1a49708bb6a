#pragma once

#include "platform/uikit/UIAlertKeys.h"
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertPanel.h"
#include "platform/uikit/UIView.h"

class UIActionSheet;

// Every operation is optional; the order of calls is an alert view's.
class UIActionSheetDelegate {
 public:
  virtual ~UIActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(UIActionSheet&, long buttonIndex) { (void)buttonIndex; }
  virtual void willPresentActionSheet(UIActionSheet&) {}
  virtual void didPresentActionSheet(UIActionSheet&) {}
  virtual void actionSheetWillDismissWithButtonIndex(UIActionSheet&, long buttonIndex) { (void)buttonIndex; }
  virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet&, long buttonIndex) { (void)buttonIndex; }
};

// A choice of actions rising from the bottom of the screen. Indices as on the platform: the
// destructive button first, then the other buttons, then the cancel button (which stands apart at the
// bottom). It shows in the application's alert window.
class UIActionSheet final : public UIView, public UIAlertKeys {
 public:
  static std::shared_ptr<UIActionSheet> create(const std::string& title, std::weak_ptr<UIActionSheetDelegate> delegate,
                                               const std::string& cancelButtonTitle,
                                               const std::string& destructiveButtonTitle,
                                               const std::vector<std::string>& otherButtonTitles = {});

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  std::shared_ptr<UIActionSheetDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }

  long addButtonWithTitle(const std::string& title);
  std::string buttonTitleAtIndex(long index) const;
  long numberOfButtons() const { return static_cast<long>(titles_.size()); }
  // -1 when there is none.
  long cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(long index);
  long destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(long index);
  long firstOtherButtonIndex() const;

  bool isVisible() const { return visible_; }
  // The view only anchors the sheet; it shows over the whole screen.
  void showInView(const std::shared_ptr<UIView>& view);
  void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
  std::shared_ptr<UIButton> buttonAtIndex(long index) const;

  void layoutSubviews() override;
  // A sheet is a choice: Return picks nothing.
  bool confirmWithDefaultButton() override { return false; }
  bool cancelWithCancelButton() override;

 private:
  void rebuild();
  void pressed(long index);

  std::string title_;
  std::weak_ptr<UIActionSheetDelegate> delegate_;
  std::vector<std::string> titles_;
  long cancelIndex_ = -1;
  long destructiveIndex_ = -1;
  UIAlertPanel panel_{UIAlertPanel::Style::ActionSheet};
  bool visible_ = false;
};
