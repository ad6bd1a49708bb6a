/*
 * Answers position questions about a finished layout, from a point to a character and from the
 * text's end to a caret x, by converting to Pango's units and byte offsets and back.
 */
#include <cstring>
#include <string_view>

#include "platform/foundation/NSRange.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/TextSystem.h"

namespace text_system {

std::size_t TextLayout::characterIndexAtPoint(const CGPoint& point) const {
  if (!layout_ || point.x < 0 || point.y < 0 || point.x > size_.width || point.y > size_.height)
    return NSNotFound;
  std::lock_guard lock(mutex());
  int index = 0;
  int trailing = 0;
  // Pango reports a byte offset; trailing, which tells the half of the character that was hit, is
  // not used, so both halves give the same index.
  if (!pango_layout_xy_to_index(layout_, static_cast<int>(point.x * PANGO_SCALE),
                                static_cast<int>(point.y * PANGO_SCALE), &index, &trailing)) {
    return NSNotFound;
  }
  const char* text = pango_layout_get_text(layout_);
  return NSStringUtf16::indexForByteOffset(std::string_view(text), static_cast<std::size_t>(index));
}

CGFloat TextLayout::endCaretX() const {
  if (!layout_) return 0;
  std::lock_guard lock(mutex());
  const char* text = pango_layout_get_text(layout_);
  PangoRectangle strong;
  // The byte length of the text is the position just after its last character.
  pango_layout_get_cursor_pos(layout_, static_cast<int>(std::strlen(text)), &strong, nullptr);
  return strong.x / double(PANGO_SCALE);
}

}  // namespace text_system
