/*
 * Applies an edit to a phone number field and regroups the digits. The edited text is stripped of
 * spaces and grouped again from its start, so old spaces never need moving. The text is set before
 * the caret, whose position counts in the new text.
 */
#include "app/core/UITextField_ExtentRange.h"

#include <algorithm>

#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr char kBackspace = '\b';

bool accepted(char c) { return (c >= '0' && c <= '9') || c == kBackspace; }

std::string digitsWithoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// Up to 3, then groups of up to 4, a space after every full group; unaccepted characters trimmed
// from both ends (which drops a trailing space).
std::string grouped(const std::string& text) {
  std::string out;
  std::size_t group = 0;
  std::size_t size = 3;
  for (const char c : text) {
    out += c;
    if (++group == size) {
      out += ' ';
      group = 0;
      size = 4;
    }
  }
  const auto first = std::find_if(out.begin(), out.end(), accepted);
  const auto last = std::find_if(out.rbegin(), out.rend(), accepted).base();
  // With no accepted character, first is the end and last the beginning, which gives "".
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace

namespace UITextField_ExtentRange {

NSRange selectedRange(const UITextField& field) { return field.selectedRange(); }

void setSelectedRange(UITextField& field, NSRange range) { field.setSelectedRange(range); }

void formatPhoneNumber(UITextField& field, const std::string& replacement, NSRange range) {
  const std::string inserted = digitsWithoutSpaces(replacement);
  // An empty replacement passes this test, so deletions go on.
  if (!std::all_of(inserted.begin(), inserted.end(), accepted)) return;
  const std::string text =
      digitsWithoutSpaces(NSStringUtf16::stringByReplacingCharactersInRange(field.text(), range, inserted));
  const std::string result = grouped(text);
  // Eleven digits make 13 characters, as in "138 1234 5678"; a twelfth makes 15.
  if (NSStringUtf16::length(result) >= 14) return;
  field.setText(result);
  std::size_t location = range.location;
  if (!replacement.empty()) {
    location += NSStringUtf16::length(replacement);
    // Typing a fourth digit after "138" ends at 4, but the new space before it moves the caret to
    // 5; 9 is the same case at the second space.
    if (location == 4 || location == 9) ++location;
  } else {
    // Deleting the last digit of "138 1" leaves "138", so the caret at 4 is pulled back to 3.
    location = std::min(location, NSStringUtf16::length(result));
  }
  field.setSelectedRange(NSMakeRange(location, 0));
}

std::string textPhoneNumber(const UITextField& field) { return digitsWithoutSpaces(field.text()); }

}  // namespace UITextField_ExtentRange
