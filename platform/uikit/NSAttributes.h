#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSParagraphStyle.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIKitFwd.h"

// The attribute keys of attributed text, for removal and enumeration by key.
enum class NSAttributeKey {
  Font,
  ForegroundColor,
  BackgroundColor,
  ParagraphStyle,
  Kern,
  UnderlineStyle,
  StrikethroughStyle,
  BaselineOffset,
  Link,
  Attachment,
};

enum NSUnderlineStyle { NSUnderlineStyleNone = 0, NSUnderlineStyleSingle = 1, NSUnderlineStyleThick = 2 };

// A picture inside attributed text; it takes one character (U+FFFC) and its bounds' size.
class NSTextAttachment {
 public:
  virtual ~NSTextAttachment() = default;
  std::shared_ptr<UIImage> image;
  CGRect bounds;  // empty: the image's size
};

// The attribute dictionary of a stretch of text: each attribute is either set or absent.
struct NSAttributeDictionary {
  std::optional<UIFont> font;
  std::optional<UIColor> foregroundColor;
  std::optional<UIColor> backgroundColor;
  std::optional<NSParagraphStyle> paragraphStyle;
  std::optional<CGFloat> kern;
  std::optional<int> underlineStyle;
  std::optional<int> strikethroughStyle;
  std::optional<CGFloat> baselineOffset;
  std::optional<std::string> link;
  std::shared_ptr<NSTextAttachment> attachment;

  bool empty() const;
  bool has(NSAttributeKey key) const;
  void remove(NSAttributeKey key);
  // The attributes set in `other` replace these; the rest stay.
  void merge(const NSAttributeDictionary& other);
  bool operator==(const NSAttributeDictionary& other) const;
};
