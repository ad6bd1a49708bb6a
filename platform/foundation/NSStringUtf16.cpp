/*
 * Maps UTF-16 indexes and ranges onto UTF-8 text. The measuring functions walk the bytes with
 * forEachCodePoint, add one or two units per code point and stop once the answer is known. The
 * cutting and replacing functions convert the whole text to UTF-16, cut the range to it, move its
 * ends off surrogate pairs and convert back. Composed characters come from an ICU iterator kept
 * per thread, with plain surrogate pairs as the fallback. Nothing is remembered between calls
 * about a text, so calling characterAtIndex for each index of a long text takes quadratic time.
 */
#include "platform/foundation/NSStringUtf16.h"

#include <algorithm>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace NSStringUtf16 {
namespace {

// Walks the text one code point at a time, reading bad bytes as U+FFFD.
template <typename Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < size) {
    const int32_t start = i;
    UChar32 c = 0;
    // Advances i past the sequence it read, at least one byte even when the bytes are bad, so the
    // loop always ends.
    U8_NEXT_OR_FFFD(bytes, i, size, c);
    // The visitor gets the code point, the offset of its first byte and the offset just after it;
    // returning false ends the walk.
    if (!visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i))) return;
  }
}

// One unit up to U+FFFF, two above it: U+00E9 counts 1, U+1F600 counts 2.
std::size_t unitsOf(UChar32 c) { return static_cast<std::size_t>(U16_LENGTH(c)); }

// True when a cut just before the index would part a lead surrogate from its trail. For the units
// D83D DE00 only index 1 does; the start and the end of the text never do, and testing them first
// keeps both reads in bounds.
bool splitsPair(const std::u16string& units, std::size_t index) {
  return index > 0 && index < units.size() && U16_IS_LEAD(units[index - 1]) && U16_IS_TRAIL(units[index]);
}

// The range cut to the text; NSNotFound lengths are welcome.
void clamp(NSRange range, std::size_t size, std::size_t& begin, std::size_t& end) {
  begin = std::min(range.location, size);
  // The length is compared with what is left instead of being added first, so a huge length cannot
  // overflow. With size 5, {3, NSNotFound} gives 3 to 5 and {9, 1} gives 5 to 5.
  end = range.length > size - begin ? size : begin + range.length;
}

}  // namespace

std::size_t length(std::string_view text) {
  std::size_t units = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    units += unitsOf(c);
    return true;
  });
  return units;
}

char16_t characterAtIndex(std::string_view text, std::size_t index) {
  char16_t unit = 0;
  std::size_t units = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    // Skips characters that end at or before the index. For "a" followed by U+1F600, index 2 skips
    // "a" (units becomes 1), then stops as 2 < 3 and, not being the first unit, takes the trail.
    if (index >= units + unitsOf(c)) {
      units += unitsOf(c);
      return true;
    }
    if (unitsOf(c) == 1) {
      unit = static_cast<char16_t>(c);
    } else {
      unit = static_cast<char16_t>(index == units ? U16_LEAD(c) : U16_TRAIL(c));
    }
    return false;
  });
  return unit;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string result;
  // No code point takes more units than bytes (four bytes make two units), so the byte count is
  // enough room.
  result.reserve(text.size());
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    if (unitsOf(c) == 1) {
      result.push_back(static_cast<char16_t>(c));
    } else {
      result.push_back(static_cast<char16_t>(U16_LEAD(c)));
      result.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
    return true;
  });
  return result;
}

std::string fromUtf16(std::u16string_view text) {
  std::string result;
  // A single unit needs at most three bytes and a pair four for its two units, so this is enough
  // room.
  result.reserve(text.size() * 3);
  const auto size = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < size) {
    UChar32 c = 0;
    U16_NEXT(text.data(), i, size, c);
    // U16_NEXT joins a proper pair but hands back a lone surrogate as it is. It must be replaced
    // here, because the unchecked append below would write it out as invalid UTF-8.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    uint8_t bytes[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    result.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  }
  return result;
}

// Both units of a pair lead to the same byte. In "a", U+1F600, "b", indexes 1 and 2 give offset 1
// and index 3 gives offset 5.
std::size_t byteOffsetForIndex(std::string_view text, std::size_t index) {
  std::size_t offset = text.size();
  std::size_t units = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t start, std::size_t) {
    if (index < units + unitsOf(c)) {
      offset = start;
      return false;
    }
    units += unitsOf(c);
    return true;
  });
  return offset;
}

// Counts whole characters that end at or before the byte, so a byte inside a character gives that
// character's first unit. In "a", U+1F600, "b", offsets 1 to 4 give 1 and offset 5 gives 3.
std::size_t indexForByteOffset(std::string_view text, std::size_t byteOffset) {
  std::size_t units = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t next) {
    if (byteOffset < next) return false;
    units += unitsOf(c);
    return true;
  });
  return units;
}

std::string substringWithRange(std::string_view text, NSRange range) {
  const std::u16string units = toUtf16(text);
  std::size_t begin = 0;
  std::size_t end = 0;
  clamp(range, units.size(), begin, end);
  // Both ends move inwards, which leaves a halved character out.
  if (splitsPair(units, begin)) ++begin;
  if (splitsPair(units, end)) --end;
  // The ends can cross: {2, 0} inside the pair of "a", U+1F600 becomes begin 3 and end 1, and the
  // subtraction below would wrap round.
  if (end <= begin) return {};
  return fromUtf16(std::u16string_view(units).substr(begin, end - begin));
}

std::string substringToIndex(std::string_view text, std::size_t index) {
  return substringWithRange(text, NSMakeRange(0, index));
}

std::string substringFromIndex(std::string_view text, std::size_t index) {
  return substringWithRange(text, NSMakeRange(index, NSNotFound));
}

std::string stringByReplacingCharactersInRange(std::string_view text, NSRange range,
                                               std::string_view replacement) {
  std::u16string units = toUtf16(text);
  std::size_t begin = 0;
  std::size_t end = 0;
  clamp(range, units.size(), begin, end);
  // Here the ends move outwards, so even an empty range inside a pair removes the character:
  // replacing {2, 0} in "a", U+1F600 with "x" covers units 1 to 3 and gives "ax".
  if (splitsPair(units, begin)) --begin;
  if (splitsPair(units, end)) ++end;
  units.replace(begin, end - begin, toUtf16(replacement));
  return fromUtf16(units);
}

namespace {

// Grapheme rules do not depend on the locale; one iterator per thread saves building it each time.
// It keeps a reference to its text, so the text lives beside it. Null when ICU cannot make one.
icu::BreakIterator* characterIterator(const std::u16string& units) {
  thread_local icu::UnicodeString held;
  // Runs once per thread, so a failure is remembered and that thread keeps using the fallback.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  if (!iterator) return nullptr;
  // Copies the units, so the caller's string need not outlive the call. The next call on the same
  // thread replaces this text, so the returned iterator must be used up before then.
  held.setTo(units.data(), static_cast<int32_t>(units.size()));
  iterator->setText(held);
  return iterator.get();
}

}  // namespace

NSRange rangeOfComposedCharacterSequenceAtIndex(std::string_view text, std::size_t index) {
  const std::u16string units = toUtf16(text);
  if (index >= units.size()) return NSMakeRange(NSNotFound, 0);
  icu::BreakIterator* iterator = characterIterator(units);
  if (!iterator) {
    const std::size_t begin = splitsPair(units, index) ? index - 1 : index;
    return NSMakeRange(begin, splitsPair(units, begin + 1) ? 2 : 1);
  }
  // The boundary after the index comes first, then one step back finds the start, which also works
  // when the index is itself a boundary. In a flag of four units, index 1 gives 4, then 0, so {0,
  // 4}.
  const int32_t end = iterator->following(static_cast<int32_t>(index));
  const int32_t begin = iterator->previous();
  return NSMakeRange(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::vector<NSRange> composedCharacterSequences(const std::u16string& units) {
  std::vector<NSRange> out;
  if (units.empty()) return out;
  icu::BreakIterator* iterator = characterIterator(units);
  if (!iterator) {
    for (std::size_t i = 0; i < units.size();) {
      const std::size_t length = splitsPair(units, i + 1) ? 2 : 1;
      out.push_back(NSMakeRange(i, length));
      i += length;
    }
    return out;
  }
  int32_t begin = iterator->first();
  // Each range starts where the last one ended, so the ranges cover the text without gaps or
  // overlaps.
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; begin = end, end = iterator->next()) {
    out.push_back(NSMakeRange(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
  }
  return out;
}

NSRange rangeOfString(std::string_view text, std::string_view needle) {
  const std::u16string pattern = toUtf16(needle);
  // A search for an empty pattern would succeed at 0, so it is turned away first.
  if (pattern.empty()) return NSMakeRange(NSNotFound, 0);
  // Searching the converted units makes the result a UTF-16 index at once. Units must match
  // exactly, so a precomposed letter does not match a base letter with a combining accent.
  const std::size_t found = toUtf16(text).find(pattern);
  if (found == std::u16string::npos) return NSMakeRange(NSNotFound, 0);
  return NSMakeRange(found, pattern.size());
}

}  // namespace NSStringUtf16
