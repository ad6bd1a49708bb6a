#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIButton;
class UISearchBarDelegate;
class UITextField;

enum UISearchBarStyle { UISearchBarStyleDefault, UISearchBarStyleProminent, UISearchBarStyleMinimal };

// A search field with an optional Cancel button on a tinted bar. Its subviews keep the platform's
// nesting: the bar holds one content view, which holds the field and the Cancel button, so code that
// looks for the field or the buttons two levels down finds them. Typing reaches the delegate; the
// keyboard's return key is the search key. As on the platform, the Cancel button is turned off
// when the field gives up the keyboard, and on again when editing begins.
class UISearchBar : public UIView {
 public:
  static std::shared_ptr<UISearchBar> create(const CGRect& frame = CGRectMake(0, 0, 320, 44)) {
    return construct<UISearchBar>(frame);
  }
  ~UISearchBar() override;

  std::string text() const;
  // Code setting the text does not tell the delegate.
  void setText(const std::string& text);
  std::string placeholder() const;
  void setPlaceholder(const std::string& placeholder);

  std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UISearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

  bool showsCancelButton() const { return showsCancelButton_; }
  void setShowsCancelButton(bool shows) { setShowsCancelButton(shows, false); }
  void setShowsCancelButton(bool shows, bool animated);

  UIColor barTintColor() const { return barTintColor_; }
  void setBarTintColor(const UIColor& color);
  UISearchBarStyle searchBarStyle() const { return searchBarStyle_; }
  void setSearchBarStyle(UISearchBarStyle style);

  const std::shared_ptr<UITextField>& searchTextField() const { return field_; }
  const std::shared_ptr<UIButton>& cancelButton() const { return cancelButton_; }

  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  void layoutSubviews() override;
  CGSize sizeThatFits(const CGSize& size) const override;
  void drawRect(const CGRect& rect) override;

 protected:
  void initWithFrame(const CGRect& frame) override;

 private:
  class FieldDelegate;
  void cancelTapped();
  void fieldTextChanged();

  std::shared_ptr<UIView> contentView_;
  std::shared_ptr<UITextField> field_;
  std::shared_ptr<UIButton> cancelButton_;
  std::shared_ptr<FieldDelegate> fieldDelegate_;
  std::weak_ptr<UISearchBarDelegate> delegate_;
  bool showsCancelButton_ = false;
  UIColor barTintColor_;
  UISearchBarStyle searchBarStyle_ = UISearchBarStyleDefault;
};
