/*
 * Stores text as UTF-8 beside a list of attribute runs counted in UTF-16 units. Public ranges pass
 * through clampRange first; attribute edits then cut the runs at both edges with splitAt, change
 * the runs in between and let coalesce join equal neighbours. Insertions, appends and deletions
 * all end in the attributed form of replaceCharactersInRange, which rebuilds text and runs
 * together. The runs must stay in order, without gaps, and add up to length_, since lookup,
 * comparison and merging rely on it.
 */
#include "platform/uikit/NSAttributedString.h"

#include <algorithm>

#include "platform/foundation/NSStringUtf16.h"

namespace {
// The second half of a surrogate pair; a range edge in front of one would cut a character in two.
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

NSAttributedString::NSAttributedString(const std::string& text, const NSAttributeDictionary& attributes)
    : text_(NSStringUtf16::fromUtf16(NSStringUtf16::toUtf16(text))),  // invalid UTF-8 becomes U+FFFD once, here
      length_(NSStringUtf16::length(text_)) {
  // Empty text has no runs, so attributes given with it are not kept.
  if (length_ > 0) runs_.push_back({NSMakeRange(0, length_), attributes});
}

NSRange NSAttributedString::clampRange(NSRange range) const {
  std::size_t start = std::min(range.location, length_);
  // Compared by subtraction, because start + length could overflow for a huge length.
  std::size_t end = range.length > length_ - start ? length_ : start + range.length;
  // For "a", an emoji and "b", the emoji takes units 1 and 2. The range {2, 1} starts on its
  // second half, so it grows to {1, 2}.
  if (start < length_ && isLowSurrogate(NSStringUtf16::characterAtIndex(text_, start))) --start;
  if (end < length_ && isLowSurrogate(NSStringUtf16::characterAtIndex(text_, end))) ++end;
  return NSMakeRange(start, end - start);
}

NSAttributeDictionary NSAttributedString::attributesAtIndex(std::size_t index, NSRange* effectiveRange) const {
  for (const Run& run : runs_) {
    if (index >= run.range.location && index < NSMaxRange(run.range)) {
      if (effectiveRange) *effectiveRange = run.range;
      return run.attributes;
    }
  }
  // Past the end, or in empty text, the caller gets a range at NSNotFound with length 0.
  if (effectiveRange) *effectiveRange = NSMakeRange(NSNotFound, 0);
  return {};
}

void NSAttributedString::enumerateAttributesInRange(
    NSRange range, const std::function<void(const NSAttributeDictionary&, NSRange, bool*)>& block) const {
  const NSRange r = clampRange(range);
  bool stop = false;
  for (const Run& run : runs_) {
    const std::size_t start = std::max(run.range.location, r.location);
    const std::size_t end = std::min(NSMaxRange(run.range), NSMaxRange(r));
    // Skips runs that don't touch the range; an empty range therefore never calls the block.
    if (start >= end) continue;
    block(run.attributes, NSMakeRange(start, end - start), &stop);
    if (stop) break;
  }
}

NSAttributedString NSAttributedString::attributedSubstringFromRange(NSRange range) const {
  const NSRange r = clampRange(range);
  NSAttributedString out;
  out.text_ = NSStringUtf16::substringWithRange(text_, r);
  out.length_ = r.length;
  enumerateAttributesInRange(r, [&](const NSAttributeDictionary& attrs, NSRange sub, bool*) {
    // Runs are rebased to the new text: in a substring from unit 4, the piece {5, 2} becomes {1,
    // 2}.
    out.runs_.push_back({NSMakeRange(sub.location - r.location, sub.length), attrs});
  });
  return out;
}

bool NSAttributedString::isEqualToAttributedString(const NSAttributedString& other) const {
  // Comparing runs pairwise is enough because coalesced lists have one form for the same
  // attributes.
  if (text_ != other.text_ || runs_.size() != other.runs_.size()) return false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    if (runs_[i].range != other.runs_[i].range || !(runs_[i].attributes == other.runs_[i].attributes)) return false;
  }
  return true;
}

// Splitting {0, 10} at 4 leaves {0, 4} and {4, 6} with the same attributes, so callers must
// coalesce afterwards. An index on a run's edge or past the end changes nothing.
void NSAttributedString::splitAt(std::size_t index) {
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    Run& run = runs_[i];
    if (index > run.range.location && index < NSMaxRange(run.range)) {
      // The tail is built and the run shortened before the insert, which may reallocate the vector
      // and leave `run` dangling.
      Run tail{NSMakeRange(index, NSMaxRange(run.range) - index), run.attributes};
      run.range.length = index - run.range.location;
      runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
      return;
    }
  }
}

// Extends the previous run by length alone, which is right only while runs are in order and
// adjoin.
void NSAttributedString::coalesce() {
  std::vector<Run> merged;
  for (Run& run : runs_) {
    if (run.range.length == 0) continue;
    if (!merged.empty() && merged.back().attributes == run.attributes) {
      merged.back().range.length += run.range.length;
    } else {
      merged.push_back(std::move(run));
    }
  }
  runs_ = std::move(merged);
}

void NSMutableAttributedString::setAttributes(const NSAttributeDictionary& attributes, NSRange range) {
  const NSRange r = clampRange(range);
  if (r.length == 0) return;
  // After both cuts each run lies wholly inside or wholly outside the range, so the loop below
  // never changes text beyond it.
  splitAt(r.location);
  splitAt(NSMaxRange(r));
  for (Run& run : runs_) {
    if (run.range.location >= r.location && NSMaxRange(run.range) <= NSMaxRange(r)) run.attributes = attributes;
  }
  coalesce();
}

void NSMutableAttributedString::addAttributes(const NSAttributeDictionary& attributes, NSRange range) {
  const NSRange r = clampRange(range);
  if (r.length == 0) return;
  splitAt(r.location);
  splitAt(NSMaxRange(r));
  for (Run& run : runs_) {
    // Merged run by run, so a bold stretch inside the range stays bold when only a colour is
    // added.
    if (run.range.location >= r.location && NSMaxRange(run.range) <= NSMaxRange(r)) run.attributes.merge(attributes);
  }
  coalesce();
}

void NSMutableAttributedString::removeAttribute(NSAttributeKey key, NSRange range) {
  const NSRange r = clampRange(range);
  if (r.length == 0) return;
  splitAt(r.location);
  splitAt(NSMaxRange(r));
  for (Run& run : runs_) {
    if (run.range.location >= r.location && NSMaxRange(run.range) <= NSMaxRange(r)) run.attributes.remove(key);
  }
  coalesce();
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, const std::string& text) {
  const NSRange r = clampRange(range);
  NSAttributeDictionary attrs;
  // An insertion before the end has no replaced character and takes the attributes of the one that
  // follows it. At the end the last character decides, and empty text gives none.
  if (r.location < length_) {
    attrs = attributesAtIndex(r.location);
  } else if (length_ > 0) {
    attrs = attributesAtIndex(length_ - 1);
  }
  replaceCharactersInRange(r, NSAttributedString(text, attrs));
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, const NSAttributedString& text) {
  const NSRange r = clampRange(range);
  // Ranges count UTF-16 units, which don't match byte offsets in the UTF-8 text, so the splice is
  // done on units.
  std::u16string units = NSStringUtf16::toUtf16(text_);
  units.replace(r.location, r.length, NSStringUtf16::toUtf16(text.string()));
  std::vector<Run> result;
  for (const Run& run : runs_) {
    const std::size_t start = run.range.location, end = NSMaxRange(run.range);
    // Keeps what lies before the range, cutting a run that reaches into it.
    if (start < r.location) result.push_back({NSMakeRange(start, std::min(end, r.location) - start), run.attributes});
  }
  for (const Run& run : text.runs()) {
    result.push_back({NSMakeRange(run.range.location + r.location, run.range.length), run.attributes});
  }
  const std::size_t shift = text.length();
  for (const Run& run : runs_) {
    const std::size_t start = std::max(run.range.location, NSMaxRange(r)), end = NSMaxRange(run.range);
    if (end > start) {
      // Replacing {2, 3} with 5 units moves a run from 5 to 5 - 3 + 5 = 7. Subtracting first can't
      // go below zero, as start is at least the end of the range.
      result.push_back({NSMakeRange(start - r.length + shift, end - start), run.attributes});
    }
  }
  // Members are written only after the last read of `text`, so a string can be inserted into
  // itself.
  text_ = NSStringUtf16::fromUtf16(units);
  length_ = units.size();
  runs_ = std::move(result);
  coalesce();
}

void NSMutableAttributedString::insertAttributedString(const NSAttributedString& text, std::size_t location) {
  // A location past the end is cut to the end, which makes this an append.
  replaceCharactersInRange(NSMakeRange(location, 0), text);
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& text) {
  replaceCharactersInRange(NSMakeRange(length_, 0), text);
}

void NSMutableAttributedString::deleteCharactersInRange(NSRange range) {
  replaceCharactersInRange(range, NSAttributedString());
}

void NSMutableAttributedString::setAttributedString(const NSAttributedString& text) {
  NSAttributedString::operator=(text);
}
