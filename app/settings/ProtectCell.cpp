/*
 * Builds the base class's switch row with a fixed title and passes each switch move to the weakly
 * held delegate, if there is one.
 */
#include "app/settings/ProtectCell.h"

#include "app/settings/ProtectCellDelegate.h"
#include "platform/uikit/UISwitch.h"

namespace {
constexpr const char* kProtectCellTitle = "帐号保护";
}  // namespace

void ProtectCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  buildRow(UIControlEventValueChanged, kProtectCellTitle);
}

void ProtectCell::btn_protect(UISwitch& sender) {
  if (auto delegate = delegate_protectCell()) delegate->switch_valuechanged(sender);
}
