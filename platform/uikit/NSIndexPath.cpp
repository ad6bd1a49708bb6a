/*
 * Formats an index path: section 2, row 5 gives "{2, 5}".
 */
#include "platform/uikit/NSIndexPath.h"

std::string NSIndexPath::description() const {
  return "{" + std::to_string(section_) + ", " + std::to_string(row_) + "}";
}
