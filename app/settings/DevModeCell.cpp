/*
 * Builds a switch row that listens for value changes and hands each one to the delegate, if that
 * still exists.
 */
#include "app/settings/DevModeCell.h"

#include "app/settings/DevModeCellDelegate.h"
#include "platform/uikit/UISwitch.h"

void DevModeCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  buildRow(UIControlEventValueChanged);
}

void DevModeCell::switchValueChanged(UISwitch& sender) {
  if (auto delegate = delegate_devMode()) delegate->switchClick(sender);
}
