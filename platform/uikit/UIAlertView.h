#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertKeys.h"
#include "platform/uikit/UIAlertPanel.h"
#include "platform/uikit/UIView.h"

class UIAlertView;

enum UIAlertViewStyle {
  UIAlertViewStyleDefault,
  UIAlertViewStyleSecureTextInput,
  UIAlertViewStylePlainTextInput,
  UIAlertViewStyleLoginAndPasswordInput,
};

// Every operation is optional. A tap on a button: clicked, then will-dismiss, then (on a later turn,
// after the fade) did-dismiss. A dismissal in code skips clicked.
class UIAlertViewDelegate {
 public:
  virtual ~UIAlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(UIAlertView&, long buttonIndex) { (void)buttonIndex; }
  virtual void willPresentAlertView(UIAlertView&) {}
  virtual void didPresentAlertView(UIAlertView&) {}
  virtual void alertViewWillDismissWithButtonIndex(UIAlertView&, long buttonIndex) { (void)buttonIndex; }
  virtual void alertViewDidDismissWithButtonIndex(UIAlertView&, long buttonIndex) { (void)buttonIndex; }
};

// A modal message with buttons, shown in the application's alert window (which keeps it alive while
// it shows). The cancel button, when given, has index 0 and the other buttons follow in order; with
// two buttons they stand side by side, cancel on the left.
class UIAlertView final : public UIView, public UIAlertKeys {
 public:
  static std::shared_ptr<UIAlertView> create(const std::string& title, const std::string& message,
                                             std::weak_ptr<UIAlertViewDelegate> delegate,
                                             const std::string& cancelButtonTitle,
                                             const std::vector<std::string>& otherButtonTitles = {});

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  const std::string& message() const { return message_; }
  void setMessage(const std::string& message);
  std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIAlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The index of the new button.
  long addButtonWithTitle(const std::string& title);
  std::string buttonTitleAtIndex(long index) const;
  long numberOfButtons() const { return static_cast<long>(titles_.size()); }
  // -1 when there is no cancel button.
  long cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(long index);
  long firstOtherButtonIndex() const;

  UIAlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(UIAlertViewStyle style);
  // The text fields of the input styles (login: 0 the login, 1 the password); null otherwise.
  std::shared_ptr<UITextField> textFieldAtIndex(long index) const;

  bool isVisible() const { return visible_; }
  void show();
  // Closes the alert as if the button had been chosen, without "clicked".
  void dismissWithClickedButtonIndex(long buttonIndex, bool animated);
  // The button shown for `index` (what a tap presses), or null.
  std::shared_ptr<UIButton> buttonAtIndex(long index) const;

  void layoutSubviews() override;
  // Two buttons with none declared the cancel one stand as a cancel button would, the left one
  // taking its part: Return presses the right one, Escape the left.
  bool confirmWithDefaultButton() override;
  bool cancelWithCancelButton() override;

 private:
  void rebuild();
  void pressed(long index);
  // The declared cancel button, else the left one of two side by side; -1 when none.
  long cancelingButtonIndex() const;

  std::string title_;
  std::string message_;
  std::weak_ptr<UIAlertViewDelegate> delegate_;
  std::vector<std::string> titles_;
  long cancelIndex_ = -1;
  UIAlertViewStyle style_ = UIAlertViewStyleDefault;
  std::vector<std::shared_ptr<UITextField>> fields_;
  UIAlertPanel panel_{UIAlertPanel::Style::Alert};
  bool visible_ = false;
};
