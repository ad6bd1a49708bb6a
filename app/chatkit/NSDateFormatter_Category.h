#pragma once

#include <string_view>

#include "platform/foundation/NSDateFormatter.h"

// The chat's formatter maker, the category NSDateFormatter(Category).
namespace NSDateFormatter_Category {

// A new formatter of that pattern in the current locale, calendar and time zone; nothing is shared.
NSDateFormatter dateFormatterWithFormat(std::string_view dateFormat);

}  // namespace NSDateFormatter_Category
