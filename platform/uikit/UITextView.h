#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/TextInputModel.h"
#include "platform/uikit/UIKeyInput.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIScrollViewDelegate.h"

class UITextView;
namespace text_system {
class TextLayout;
}

inline constexpr const char* UITextViewTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
inline constexpr const char* UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr const char* UITextViewTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";

// Every operation is optional; the defaults allow. It hears the scroll view's events too.
class UITextViewDelegate : public UIScrollViewDelegate {
 public:
  virtual bool textViewShouldBeginEditing(UITextView&) { return true; }
  virtual void textViewDidBeginEditing(UITextView&) {}
  virtual bool textViewShouldEndEditing(UITextView&) { return true; }
  virtual void textViewDidEndEditing(UITextView&) {}
  // `range` counts UTF-16 units of the current text; `text` is what goes in its place.
  virtual bool shouldChangeTextInRange(UITextView&, NSRange range, const std::string& text) {
    (void)range;
    (void)text;
    return true;
  }
  // After each change the user makes (not after setting the text in code).
  virtual void textViewDidChange(UITextView&) {}
  virtual void textViewDidChangeSelection(UITextView&) {}
};

// A scrolling, multi-line editable text. Typing asks the delegate, changes the text (the return
// key inserts a line break), tells the delegate and posts UITextViewTextDidChangeNotification;
// setting the text in code does neither. The content size follows the text.
class UITextView : public UIScrollView, public UIKeyInput {
 public:
  static std::shared_ptr<UITextView> create(const CGRect& frame = CGRectZero) { return construct<UITextView>(frame); }

  const std::string& text() const { return model_.text(); }
  void setText(const std::string& text);
  // The text with its attributes; a plain text comes back in the view's font and colour.
  NSAttributedString attributedText() const;
  void setAttributedText(const NSAttributedString& text);

  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font);
  UIColor textColor() const { return textColor_; }
  void setTextColor(const UIColor& color);
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment alignment);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable);
  bool isSelectable() const { return selectable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  UIEdgeInsets textContainerInset() const { return textContainerInset_; }
  void setTextContainerInset(const UIEdgeInsets& inset);
  // The text container's padding at both ends of each line.
  CGFloat lineFragmentPadding() const { return lineFragmentPadding_; }
  void setLineFragmentPadding(CGFloat padding);

  std::shared_ptr<UITextViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UITextViewDelegate> delegate);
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

  // The caret standing after the last character, in the view's coordinates.
  CGRect caretRect() const;

  // Scrolls as little as needed to show the line where the range ends.
  void scrollRangeToVisible(NSRange range);

  bool canBecomeFirstResponder() const override { return editable_; }
  bool canResignFirstResponder() const override;
  bool becomeFirstResponder() override;
  bool isTextInput() const override { return true; }

  // The text's height at the view's width plus the container insets; the width is the given one.
  CGSize sizeThatFits(const CGSize& size) const override;
  void layoutSubviews() override;
  void drawRect(const CGRect& rect) override;
  std::string displayedText() const override { return text(); }

 protected:
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

 private:
  // Replaces `range` with `text` in the plain and the attributed text, typed with the attributes
  // in front of the range.
  void edit(NSRange range, const std::string& text);
  void userDidChange();
  NSAttributedString layoutText() const;
  CGFloat textHeight(CGFloat width) const;
  // The width the text wraps at.
  CGFloat textWidth() const;
  // The end caret in `layout`, the text as drawn (null for an empty text).
  CGRect caretRectIn(const text_system::TextLayout* layout) const;
  void updateContentSize();

  TextInputModel model_;
  std::optional<NSMutableAttributedString> attributed_;
  UIFont font_ = UIFont::systemFontOfSize(12);
  UIColor textColor_ = UIColor::blackColor();
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  bool editable_ = true;
  bool selectable_ = true;
  UIEdgeInsets textContainerInset_{8, 0, 8, 0};
  CGFloat lineFragmentPadding_ = 5;
  std::weak_ptr<UITextViewDelegate> delegate_;
  bool editing_ = false;
};
