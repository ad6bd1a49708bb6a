#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIView.h"

// A read-only text: plain text in one font, colour and alignment, or attributed text whose runs
// without a font or colour take the label's. Lines wrap at the label's width up to numberOfLines
// (0: any number) and the last one is cut as the line-break mode says. Text is centred vertically.
// Labels do not take touches unless told to.
class UILabel : public UIView {
 public:
  static std::shared_ptr<UILabel> create(const CGRect& frame = CGRectZero) { return construct<UILabel>(frame); }
  UILabel();

  std::string text() const;
  // Replaces any attributed text.
  void setText(const std::string& text);
  // The attributed text; a plain text comes back with the label's font and colour.
  NSAttributedString attributedText() const;
  void setAttributedText(const NSAttributedString& text);
  bool hasAttributedText() const { return attributed_.has_value(); }

  const UIFont& font() const { return font_; }
  void setFont(const UIFont& font);
  UIColor textColor() const { return textColor_; }
  void setTextColor(const UIColor& color);
  UIColor highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(const UIColor& color) { highlightedTextColor_ = color; }
  NSTextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(NSTextAlignment alignment);
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode mode);
  long numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(long lines);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // One-line labels shrink the font down to this share of its size before cutting the text.
  bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  CGFloat minimumScaleFactor() const { return minimumScaleFactor_; }
  void setMinimumScaleFactor(CGFloat factor);
  // The width at which a multi-line label's intrinsic size wraps.
  CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
  void setPreferredMaxLayoutWidth(CGFloat width) { preferredMaxLayoutWidth_ = width; }

  // Sizes are rounded up to whole pixels of the main screen, as the platform does for labels.
  CGSize sizeThatFits(const CGSize& size) const override;
  CGSize intrinsicContentSize() const override;
  // The rectangle the text takes inside `bounds` with at most `lines` lines (0: any).
  virtual CGRect textRectForBounds(const CGRect& bounds, long lines) const;
  virtual void drawTextInRect(const CGRect& rect);
  void drawRect(const CGRect& rect) override;
  std::string displayedText() const override { return text(); }

 private:
  // The text to lay out with the label's own defaults, and the font after shrinking to fit.
  NSAttributedString content() const;
  UIFont fittingFont(CGFloat width) const;
  CGSize measure(CGFloat width, long lines, const UIFont& font) const;

  std::string text_;
  std::optional<NSAttributedString> attributed_;
  UIFont font_ = UIFont::systemFontOfSize(17);
  UIColor textColor_ = UIColor::blackColor();
  UIColor highlightedTextColor_;
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  NSLineBreakMode lineBreakMode_ = NSLineBreakByTruncatingTail;
  long numberOfLines_ = 1;
  bool highlighted_ = false;
  bool enabled_ = true;
  bool adjustsFontSize_ = false;
  CGFloat minimumScaleFactor_ = 0;
  CGFloat preferredMaxLayoutWidth_ = 0;
};
