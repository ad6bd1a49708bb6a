/*
 * Moves the texts and picture of a cell after the base class has placed them, keeping their sizes.
 */
#include "app/settings/VTGestureSettingCell.h"

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kTextStart = 37.5;
}  // namespace

void VTGestureSettingCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  auto text = textLabel();
  CGRect frame = text->frame();
  frame.origin.x = kTextStart;
  text->setFrame(frame);
  if (auto detail = detailTextLabel()) {
    CGRect detailFrame = detail->frame();
    detailFrame.origin.x = kTextStart;
    detail->setFrame(detailFrame);
  }
  auto image = imageView();
  const CGSize size = image->frame().size;
  // A picture 21.5 points wide lands at x 8, its top 4 points below the title's.
  image->setFrame({{(kTextStart - size.width) / 2, frame.origin.y + 4}, size});
}
