/*
 * Builds the titled switch row and passes a move of its switch on to the screen, doing nothing
 * once the delegate is gone.
 */
#include "app/settings/ShakeFeedbackCell.h"

#include "app/settings/ShakeFeedbackCellDelegate.h"
#include "platform/uikit/UISwitch.h"

namespace {
constexpr const char* kShakeCellTitle = "摇一摇反馈";
}  // namespace

void ShakeFeedbackCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  buildRow(UIControlEventValueChanged, kShakeCellTitle);
}

void ShakeFeedbackCell::btn_switchClick(UISwitch& sender) {
  if (auto delegate = delegate_shakeFeedbackCell()) delegate->switchButton_valuechanged(sender);
}
