#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UITextView.h"

// A text view that shows a grey hint where the text would start while its text is empty,
// editing or not.
class PlaceholderTextView : public UITextView {
 public:
  static std::shared_ptr<PlaceholderTextView> create(const CGRect& frame = CGRectZero) {
    return construct<PlaceholderTextView>(frame);
  }

  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& placeholder);
  UIColor placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(const UIColor& color);
  // Whether the hint shows now: there is one and the text (marked text included) is empty.
  bool isShowingPlaceholder() const { return !placeholder_.empty() && text().empty(); }

  void drawRect(const CGRect& rect) override;

 private:
  std::string placeholder_;
  UIColor placeholderColor_ = UIColor::colorWithWhite(0.7, 1);
};
