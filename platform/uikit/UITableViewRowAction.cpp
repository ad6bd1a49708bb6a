/*
 * Holds one row button's style, title, colour and handler, which the table reads to build the
 * button and runs on a tap.
 */
#include "platform/uikit/UITableViewRowAction.h"

std::shared_ptr<UITableViewRowAction> UITableViewRowAction::rowActionWithStyle(
    UITableViewRowActionStyle style, const std::string& title, Handler handler) {
  return std::make_shared<UITableViewRowAction>(style, title, std::move(handler));
}

UITableViewRowAction::UITableViewRowAction(UITableViewRowActionStyle style, std::string title,
                                           Handler handler)
    : style_(style), title_(std::move(title)), handler_(std::move(handler)) {}

UIColor UITableViewRowAction::backgroundColor() const {
  // A clear colour counts as unset and falls back to the style's: grey for normal, red otherwise.
  if (!backgroundColor_.isClear()) return backgroundColor_;
  return style_ == UITableViewRowActionStyleNormal
             ? UIColor::colorWithRed(199 / 255.0, 199 / 255.0, 204 / 255.0, 1)
             : UIColor::colorWithRed(1, 59 / 255.0, 48 / 255.0, 1);
}

void UITableViewRowAction::perform(const NSIndexPath& indexPath) {
  // Calling an empty std::function would throw.
  if (handler_) handler_(*this, indexPath);
}
