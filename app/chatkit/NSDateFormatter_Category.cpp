/*
 * Builds a new formatter from the pattern on every call, caching none.
 */
#include "app/chatkit/NSDateFormatter_Category.h"

namespace NSDateFormatter_Category {

NSDateFormatter dateFormatterWithFormat(std::string_view dateFormat) { return NSDateFormatter(dateFormat); }

}  // namespace NSDateFormatter_Category
