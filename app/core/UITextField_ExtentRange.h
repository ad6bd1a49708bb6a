#pragma once

#include <string>

#include "platform/foundation/NSRange.h"

class UITextField;

// Operations of the category UITextField(ExtentRange): the selection as a character range, a
// self-contained 3-4-4 grouping that applies an edit itself, and the number without spaces.
namespace UITextField_ExtentRange {

NSRange selectedRange(const UITextField& field);
void setSelectedRange(UITextField& field, NSRange range);

// Applies the edit (replace `range` with `replacement`) to the field with 3-4-4 grouping and puts
// the caret after it. Refused, leaving the field as it was, when the replacement holds anything but
// digits, spaces and backspace, or when the result would have more than 11 digits. A caller in the
// field's should-change check answers false there, so the edit is not applied twice.
void formatPhoneNumber(UITextField& field, const std::string& replacement, NSRange range);

// The field's text with every space removed.
std::string textPhoneNumber(const UITextField& field);

}  // namespace UITextField_ExtentRange
