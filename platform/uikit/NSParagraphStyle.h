#pragma once

#include "platform/uikit/CGGeometry.h"

enum NSTextAlignment {
  NSTextAlignmentLeft = 0,
  NSTextAlignmentCenter = 1,
  NSTextAlignmentRight = 2,
  NSTextAlignmentJustified = 3,
  NSTextAlignmentNatural = 4,
};

enum NSLineBreakMode {
  NSLineBreakByWordWrapping = 0,
  NSLineBreakByCharWrapping,
  NSLineBreakByClipping,
  NSLineBreakByTruncatingHead,
  NSLineBreakByTruncatingTail,
  NSLineBreakByTruncatingMiddle,
};

// How the lines of a text are laid out: spacing between lines, alignment and how lines break or
// truncate. The style of a text's first character applies to the whole text. A value; the mutable
// form is the same type.
class NSParagraphStyle {
 public:
  static NSParagraphStyle defaultParagraphStyle() { return {}; }

  CGFloat lineSpacing() const { return lineSpacing_; }
  void setLineSpacing(CGFloat spacing) { lineSpacing_ = spacing; }
  NSTextAlignment alignment() const { return alignment_; }
  void setAlignment(NSTextAlignment alignment) { alignment_ = alignment; }
  NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }

  bool operator==(const NSParagraphStyle&) const = default;

 private:
  CGFloat lineSpacing_ = 0;
  NSTextAlignment alignment_ = NSTextAlignmentNatural;
  NSLineBreakMode lineBreakMode_ = NSLineBreakByWordWrapping;
};

using NSMutableParagraphStyle = NSParagraphStyle;
