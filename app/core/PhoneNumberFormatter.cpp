/*
 * Regroups a phone field after each change and puts the caret back where the user was typing. The
 * raw text and caret are read first, then the digits are grouped and written, and the caret is set
 * last. The caret rules depend on whether digits were added and on whether the count crosses the
 * length beyond which no spaces are used.
 */
#include "app/core/PhoneNumberFormatter.h"

#include <algorithm>

#include "app/core/ConsoleLog.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/UITextField.h"

namespace {

std::string withoutSpaces(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// Counted in UTF-16 units, the units NSString ranges use, so that counts and insertion positions
// agree.
std::size_t lengthOf(const std::string& text) { return NSStringUtf16::length(text); }

std::string insertSpace(const std::string& text, std::size_t index) {
  return NSStringUtf16::stringByReplacingCharactersInRange(text, NSMakeRange(index, 0), " ");
}

struct Edit {
  std::size_t caret;       // characters before the selection's start
  std::string digits;      // the text without spaces
  bool grown;              // more digits than before the edit
};

// Must run before the field's text is replaced, as it takes the caret and the raw text the user's
// edit left behind.
Edit readEdit(const UITextField& field, const std::string& previous) {
  Edit edit;
  edit.caret = field.selectedRange().location;
  ConsoleLog::write("targetCursorPosition:" + std::to_string(edit.caret));
  edit.digits = withoutSpaces(field.text());
  edit.grown = lengthOf(edit.digits) > lengthOf(withoutSpaces(previous));
  return edit;
}

}  // namespace

void PhoneNumberFormatter::formatPhoneNumberByCode(const std::string& code, UITextField& field,
                                                   const std::string& previousTextFieldContent) {
  if (code == "+86") {
    formatPhoneNumberCN(field, previousTextFieldContent);
  } else if (code == "+852") {
    formatPhoneNumberHK(field, previousTextFieldContent);
  }
}

std::string PhoneNumberFormatter::groupedCN(const std::string& digits) {
  const std::size_t count = lengthOf(digits);
  if (count > 11) return digits;
  std::string grouped = digits;
  if (count > 3) grouped = insertSpace(grouped, 3);
  // Index 8 is 7 digits plus the space just inserted: "13800138000" becomes "138 00138000", then
  // "138 0013 8000".
  if (count > 7) grouped = insertSpace(grouped, 8);
  return grouped;
}

std::string PhoneNumberFormatter::groupedHK(const std::string& digits) {
  const std::size_t count = lengthOf(digits);
  // Up to 4 digits there is no second group, and past 8 the number no longer fits the pattern.
  if (count > 8 || count <= 4) return digits;
  return insertSpace(digits, 4);
}

void PhoneNumberFormatter::formatPhoneNumberCN(UITextField& field, const std::string& previousTextFieldContent) {
  const Edit edit = readEdit(field, previousTextFieldContent);
  const std::size_t count = lengthOf(edit.digits);
  const std::size_t c = edit.caret;
  const std::string grouped = groupedCN(edit.digits);
  if (count <= 11) ConsoleLog::write("nStr = " + ConsoleLog::personal(edit.digits) + " mStrTemp = " + ConsoleLog::personal(grouped));
  field.setText(grouped);

  // Across a space that just appeared or went before the caret, or all of them when the count
  // crosses the no-spaces limit.
  std::size_t caret = c;
  if (edit.grown && count <= 11) {
    // The digit just typed opens a new group and is pushed right by the new space: "1380" with the
    // caret at 4 becomes "138 0" with the caret at 5.
    if (c == 4 || c == 9) caret = c + 1;
  } else if (edit.grown && count == 12) {
    // The twelfth digit removes both spaces, so the caret loses one place for each space before
    // it: typed at the end, 14 becomes 12.
    if (c >= 5 && c <= 9) caret = c - 1;
    if (c >= 10) caret = c - 2;
  } else if (!edit.grown && count == 11) {
    // Back at 11 digits both spaces return: a caret at the end moves from 11 to 13.
    if (c >= 5 && c <= 9) caret = c + 1;
    if (c >= 10) caret = c + 2;
  } else if (!edit.grown && count < 11) {
    // Deleting a group's first digit also takes away the space before it: "138 " with the caret at
    // 4 becomes "138" with the caret at 3.
    if (c == 4 || c == 9) caret = c - 1;
  }
  field.setSelectedRange(NSMakeRange(caret, 0));
}

void PhoneNumberFormatter::formatPhoneNumberHK(UITextField& field, const std::string& previousTextFieldContent) {
  const Edit edit = readEdit(field, previousTextFieldContent);
  const std::size_t count = lengthOf(edit.digits);
  const std::size_t c = edit.caret;
  const std::string grouped = groupedHK(edit.digits);
  if (count <= 8) ConsoleLog::write("=======mstrTemp=" + ConsoleLog::personal(grouped));
  field.setText(grouped);

  std::size_t caret = c;
  if (edit.grown && count <= 8) {
    // The same rules with a single space: "61234" with the caret at 5 becomes "6123 4" with the
    // caret at 6.
    if (c == 5) caret = c + 1;
  } else if (edit.grown && count == 9) {
    if (c >= 6) caret = c - 1;
  } else if (!edit.grown && count == 8) {
    if (c >= 5) caret = c + 1;
  } else if (!edit.grown && count < 8) {
    if (c == 5) caret = c - 1;
  }
  field.setSelectedRange(NSMakeRange(caret, 0));
}
