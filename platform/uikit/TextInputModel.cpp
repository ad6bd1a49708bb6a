/*
 * Keeps an editable string together with its caret or selection and the marked range of an
 * unfinished input, all ranges counted in UTF-16 units. Edits pass their range through clamp,
 * splice the string, measure length_ again and only then place the new selection. That order
 * matters, because clamp reads both text_ and length_ and would judge the selection against the
 * old text.
 */
#include "platform/uikit/TextInputModel.h"

#include <algorithm>

#include "platform/foundation/NSStringUtf16.h"

namespace {
bool isLowSurrogateUnit(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

void TextInputModel::setText(const std::string& text) {
  text_ = NSStringUtf16::fromUtf16(NSStringUtf16::toUtf16(text));
  length_ = NSStringUtf16::length(text_);
  selection_ = NSMakeRange(length_, 0);
  unmark();
}

// In "a😀b" the emoji takes units 1 and 2. The range {2, 1} starts on its low surrogate, so the
// start moves back to 1 while the end stays at 3, giving {1, 2}.
NSRange TextInputModel::clamp(NSRange range) const {
  std::size_t start = std::min(range.location, length_);
  // Comparing with the room left, rather than adding first, keeps a huge length from overflowing
  // the sum.
  std::size_t end = range.length > length_ - start ? length_ : start + range.length;
  if (start < length_ && isLowSurrogateUnit(NSStringUtf16::characterAtIndex(text_, start))) --start;
  if (range.length == 0) return NSMakeRange(start, 0);  // a caret stays a caret
  if (end < length_ && isLowSurrogateUnit(NSStringUtf16::characterAtIndex(text_, end))) ++end;
  return NSMakeRange(start, end - start);
}

void TextInputModel::setSelection(NSRange range) { selection_ = clamp(range); }

NSRange TextInputModel::rangeForInsertion() const { return hasMarked() ? marked_ : selection_; }

NSRange TextInputModel::rangeForDeleteBackward() const {
  if (hasMarked() && marked_.length > 0) return marked_;
  if (selection_.length > 0) return selection_;
  if (selection_.location == 0) return NSMakeRange(NSNotFound, 0);
  // With the caret at 3 in "a😀", the sequence found at unit 2 starts at 1, so {1, 2} goes and no
  // half pair is left.
  const NSRange composed = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text_, selection_.location - 1);
  if (composed.location == NSNotFound) return NSMakeRange(selection_.location - 1, 1);
  // The caret may sit inside a long sequence; remove only up to it.
  return NSMakeRange(composed.location, selection_.location - composed.location);
}

void TextInputModel::replace(NSRange range, const std::string& text) {
  const NSRange r = clamp(range);
  text_ = NSStringUtf16::stringByReplacingCharactersInRange(text_, r, text);
  length_ = NSStringUtf16::length(text_);
  const std::size_t inserted = NSStringUtf16::length(text);
  // Clamped a second time because the text around the caret has just changed.
  selection_ = clamp(NSMakeRange(r.location + inserted, 0));
  unmark();
}

void TextInputModel::setMarked(const std::string& text, NSRange selectedWithin) {
  const NSRange r = clamp(rangeForInsertion());
  text_ = NSStringUtf16::stringByReplacingCharactersInRange(text_, r, text);
  length_ = NSStringUtf16::length(text_);
  const std::size_t inserted = NSStringUtf16::length(text);
  // Empty text ends the marking, since hasMarked looks only at the location.
  marked_ = inserted > 0 ? NSMakeRange(r.location, inserted) : NSMakeRange(NSNotFound, 0);
  const std::size_t within = std::min(selectedWithin.location, inserted);
  // Marking two units at 3 with {1, 5} selected inside them gives {4, 1}: the length is cut to
  // what follows the offset.
  selection_ = clamp(NSMakeRange(r.location + within, std::min(selectedWithin.length, inserted - within)));
}
