#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSRange.h"
#include "platform/uikit/NSAttributes.h"
#include "platform/uikit/NSStringDrawing.h"

// Text with attributes over ranges counted in UTF-16 units, as the platform counts them.
// A value: copy it freely. Ranges past the end are cut to the end; a range edge inside a
// surrogate pair takes the whole character.
class NSAttributedString {
 public:
  struct Run {
    NSRange range;
    NSAttributeDictionary attributes;
  };

  NSAttributedString() = default;
  explicit NSAttributedString(const std::string& text, const NSAttributeDictionary& attributes = {});
  virtual ~NSAttributedString() = default;

  const std::string& string() const { return text_; }
  std::size_t length() const { return length_; }
  // The runs in order; together they cover the whole text, and neighbours differ.
  const std::vector<Run>& runs() const { return runs_; }

  // Empty attributes past the end.
  NSAttributeDictionary attributesAtIndex(std::size_t index, NSRange* effectiveRange = nullptr) const;
  // Calls `block` for each run inside `range` (cut to it); setting *stop ends the walk.
  void enumerateAttributesInRange(NSRange range,
                                  const std::function<void(const NSAttributeDictionary&, NSRange, bool* stop)>& block) const;
  NSAttributedString attributedSubstringFromRange(NSRange range) const;
  bool isEqualToAttributedString(const NSAttributedString& other) const;
  bool operator==(const NSAttributedString& other) const { return isEqualToAttributedString(other); }

  // Measuring and drawing, as NSStringDrawing does for plain text.
  CGRect boundingRectWithSize(const CGSize& size, unsigned options) const;
  CGSize size() const;
  void drawInRect(const CGRect& rect) const;
  void drawAtPoint(const CGPoint& point) const;
  void drawWithRect(const CGRect& rect, unsigned options) const;

 protected:
  // Snaps a range to whole characters and cuts it to the text.
  NSRange clampRange(NSRange range) const;
  void splitAt(std::size_t index);
  void coalesce();

  std::string text_;
  std::size_t length_ = 0;
  std::vector<Run> runs_;
};

class NSMutableAttributedString : public NSAttributedString {
 public:
  using NSAttributedString::NSAttributedString;
  NSMutableAttributedString(const NSAttributedString& other) : NSAttributedString(other) {}  // NOLINT

  void setAttributes(const NSAttributeDictionary& attributes, NSRange range);
  // Sets the attributes present in `attributes` and keeps the others.
  void addAttributes(const NSAttributeDictionary& attributes, NSRange range);
  void removeAttribute(NSAttributeKey key, NSRange range);

  // New text takes the attributes of the first replaced character (or of the one before).
  void replaceCharactersInRange(NSRange range, const std::string& text);
  void replaceCharactersInRange(NSRange range, const NSAttributedString& text);
  void insertAttributedString(const NSAttributedString& text, std::size_t location);
  void appendAttributedString(const NSAttributedString& text);
  void deleteCharactersInRange(NSRange range);
  void setAttributedString(const NSAttributedString& text);
};
