/*
 * Builds the switch row to react to a touch released inside it, and passes that touch to the
 * delegate while one exists.
 */
#include "app/settings/SafePwdCell.h"

#include "app/settings/SafePwdCellDelegate.h"
#include "platform/uikit/UISwitch.h"

void SafePwdCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  buildRow(UIControlEventTouchUpInside);
}

void SafePwdCell::st_touchUpInside(UISwitch& sender) {
  if (auto delegate = delegate_safepwd()) delegate->switch_click(sender);
}
