#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/TextInputModel.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIKeyInput.h"

class UIButton;
class UITextField;

inline constexpr const char* UITextFieldTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
inline constexpr const char* UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* UITextFieldTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";

enum UITextBorderStyle {
  UITextBorderStyleNone,
  UITextBorderStyleLine,
  UITextBorderStyleBezel,
  UITextBorderStyleRoundedRect,
};

enum UITextFieldViewMode {
  UITextFieldViewModeNever,
  UITextFieldViewModeWhileEditing,
  UITextFieldViewModeUnlessEditing,
  UITextFieldViewModeAlways,
};

// Every operation is optional; the defaults allow.
class UITextFieldDelegate {
 public:
  virtual ~UITextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
  virtual void textFieldDidBeginEditing(UITextField&) {}
  virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
  virtual void textFieldDidEndEditing(UITextField&) {}
  // `range` counts UTF-16 units of the current text; `replacement` is what goes in its place.
  virtual bool shouldChangeCharactersInRange(UITextField&, NSRange range, const std::string& replacement) {
    (void)range;
    (void)replacement;
    return true;
  }
  virtual bool textFieldShouldClear(UITextField&) { return true; }
  virtual bool textFieldShouldReturn(UITextField&) { return true; }
};

// A one-line editable text. Typing (insertText, deleteBackward, the clear button, the return key)
// asks the delegate, then changes the text, posts UITextFieldTextDidChangeNotification and sends
// editing-changed; setting the text in code does neither. Editing begins and ends with first
// responder status.
class UITextField : public UIControl, public UIKeyInput {
 public:
  static std::shared_ptr<UITextField> create(const CGRect& frame = CGRectZero) {
    return construct<UITextField>(frame);
  }

  const std::string& text() const { return model_.text(); }
  void setText(const std::string& text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& placeholder);
  // A placeholder with attributes of its own (a colour); its text becomes the placeholder.
  const std::optional<NSAttributedString>& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(const NSAttributedString& placeholder);

  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font);
  UIColor textColor() const { return textColor_; }
  void setTextColor(const UIColor& color);
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment alignment);
  UITextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(UITextBorderStyle style);
  bool clearsOnBeginEditing() const { return clearsOnBeginEditing_; }
  void setClearsOnBeginEditing(bool clears) { clearsOnBeginEditing_ = clears; }

  UITextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
  void setClearButtonMode(UITextFieldViewMode mode);
  const std::shared_ptr<UIButton>& clearButton() const { return clearButton_; }
  const std::shared_ptr<UIView>& leftView() const { return leftView_; }
  void setLeftView(std::shared_ptr<UIView> view);
  UITextFieldViewMode leftViewMode() const { return leftViewMode_; }
  void setLeftViewMode(UITextFieldViewMode mode);
  const std::shared_ptr<UIView>& rightView() const { return rightView_; }
  void setRightView(std::shared_ptr<UIView> view);
  UITextFieldViewMode rightViewMode() const { return rightViewMode_; }
  void setRightViewMode(UITextFieldViewMode mode);

  std::shared_ptr<UITextFieldDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isEditing() const { return editing_; }

  // UIKeyInput.
  bool hasText() const override { return model_.length() > 0; }
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  void setMarkedText(const std::string& text, NSRange selectedRange) override;
  void unmarkText() override;
  NSRange markedTextRange() const override { return model_.marked(); }
  NSRange selectedRange() const override { return model_.selection(); }
  void setSelectedRange(NSRange range) override;
  void setSecureTextEntry(bool secure) override;

  // What the clear button does: asks the delegate, then empties the text as typing would.
  void clearText();

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool isTextInput() const override { return true; }

  virtual CGRect textRectForBounds(const CGRect& bounds) const;
  virtual CGRect editingRectForBounds(const CGRect& bounds) const { return textRectForBounds(bounds); }
  virtual CGRect placeholderRectForBounds(const CGRect& bounds) const { return textRectForBounds(bounds); }
  virtual CGRect clearButtonRectForBounds(const CGRect& bounds) const;
  virtual CGRect leftViewRectForBounds(const CGRect& bounds) const;
  virtual CGRect rightViewRectForBounds(const CGRect& bounds) const;
  virtual void drawTextInRect(const CGRect& rect);
  virtual void drawPlaceholderInRect(const CGRect& rect);

  void layoutSubviews() override;
  void drawRect(const CGRect& rect) override;
  CGSize sizeThatFits(const CGSize& size) const override;
  // What the field shows: bullets for secure entry.
  std::string displayedText() const override;
  // How far the line is scrolled left in `rect` (the editing rectangle): while editing a line wider
  // than the field, enough to keep the caret in sight; else 0.
  CGFloat editingScrollOffset(const CGRect& rect) const;

 protected:
  void initWithFrame(const CGRect& frame) override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  void endTracking(const CGPoint& location, UIEvent* event) override;

 private:
  void textDidChange();
  bool showsForMode(UITextFieldViewMode mode) const;
  void updateAccessoryViews();

  TextInputModel model_;
  std::string placeholder_;
  std::optional<NSAttributedString> attributedPlaceholder_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  UIColor textColor_ = UIColor::blackColor();
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  UITextBorderStyle borderStyle_ = UITextBorderStyleNone;
  bool clearsOnBeginEditing_ = false;
  UITextFieldViewMode clearButtonMode_ = UITextFieldViewModeNever;
  std::shared_ptr<UIButton> clearButton_;
  std::shared_ptr<UIView> leftView_;
  std::shared_ptr<UIView> rightView_;
  UITextFieldViewMode leftViewMode_ = UITextFieldViewModeNever;
  UITextFieldViewMode rightViewMode_ = UITextFieldViewModeNever;
  std::weak_ptr<UITextFieldDelegate> delegate_;
  bool editing_ = false;
  // A secure field that takes focus again loses its old text at the first keystroke.
  bool replaceAllOnNextEdit_ = false;
};
