/*
 * Shows one text field filled with the current device name and sends the edited name to a weakly
 * held delegate when the bar button is pressed. The name has to be set before the view loads,
 * because the field takes it once in viewDidLoad. Two steps hold the length: the field's delegate
 * call refuses growth at the limit, and the editing-changed handler cuts what still gets past it.
 */
#include "app/settings/ModifyDeviceViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/VTCustomUI.h"
#include "app/settings/ModifyDeviceDelegate.h"
#include "platform/foundation/NSStringUtf16.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"

namespace {

constexpr const char* kDeviceNameTitle = "修改设备名称";
constexpr const char* kDeviceNameDone = "完成";
constexpr const char* kEmptyName = "设备名称不能为空";
constexpr CGFloat kBoxTop = 20;
constexpr CGFloat kBoxHeight = 44;
constexpr CGFloat kFieldInset = 15;

// The first `limit` UTF-16 units, without splitting a character made of a surrogate pair.
std::string cutToLength(const std::string& text, std::size_t limit) {
  // The text must hold at least limit units, and limit must be at least 1, so that unit limit - 1
  // exists. With limit 30, a pair at units 29 and 30 ends at 31, past the limit, so the cut falls
  // at 29; a single unit at 29 ends at 30 and the cut stays at 30.
  const NSRange last = NSStringUtf16::rangeOfComposedCharacterSequenceAtIndex(text, limit - 1);
  const std::size_t end = NSMaxRange(last) > limit ? last.location : limit;
  return NSStringUtf16::substringToIndex(text, end);
}

}  // namespace

void ModifyDeviceViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = std::static_pointer_cast<ModifyDeviceViewController>(sharedController());
  navigationItem().setTitleView(VTCustomUI::titleLabel(kDeviceNameTitle));
  navigationItem().setRightBarButtonItem(
      VTCustomUI::itemWithTitle(kDeviceNameDone, VTCustomUI::Action(self, &ModifyDeviceViewController::modifyDone)));

  const CGFloat width = view()->bounds().size.width;
  vContent_ = UIView::create({{0, kBoxTop}, {width, kBoxHeight}});
  vContent_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  vContent_->setBackgroundColor(UIColor::whiteColor());
  vContent_->layer().setBorderColor(UIColor_HexRGB::colorFromHexRGB(Value("ededee")));
  vContent_->layer().setBorderWidth(0.5);
  view()->addSubview(vContent_);

  txtf_name_ = UITextField::create({{kFieldInset, 0}, {width - 2 * kFieldInset, kBoxHeight}});
  txtf_name_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
  txtf_name_->setFont(UIFont::systemFontOfSize(15));
  txtf_name_->setClearButtonMode(UITextFieldViewModeWhileEditing);
  txtf_name_->setText(deviceName_);
  txtf_name_->setDelegate(std::weak_ptr<UITextFieldDelegate>(self));
  txtf_name_->addTarget(self, &ModifyDeviceViewController::textFieldDidChange, UIControlEventEditingChanged);
  vContent_->addSubview(txtf_name_);
}

void ModifyDeviceViewController::viewDidAppear(bool animated) {
  VTViewController::viewDidAppear(animated);
  if (txtf_name_) txtf_name_->becomeFirstResponder();
}

bool ModifyDeviceViewController::shouldChangeCharactersInRange(UITextField& textField, NSRange range,
                                                               const std::string& replacement) {
  // Below the limit every edit passes, even a paste that overshoots, since textFieldDidChange
  // trims it afterwards.
  if (NSStringUtf16::length(textField.text()) < kMaxNameLength) return true;
  // At 30 units, typing at the cursor (1 unit for an empty range) is refused, while deleting, or
  // replacing 3 selected units with 3, still works.
  return NSStringUtf16::length(replacement) <= range.length;
}

void ModifyDeviceViewController::textFieldDidChange() {
  // A composition in progress is not cut: its text is not final yet.
  if (!txtf_name_ || txtf_name_->markedTextRange().length > 0) return;
  const std::string text = txtf_name_->text();
  if (NSStringUtf16::length(text) > kMaxNameLength) txtf_name_->setText(cutToLength(text, kMaxNameLength));
}

void ModifyDeviceViewController::modifyDone() {
  std::string name = txtf_name_ ? txtf_name_->text() : deviceName_;
  // Blanks go everywhere, not just at the ends: "a b" becomes "ab". A name of blanks alone ends up
  // empty and keeps the screen open.
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  if (name.empty()) {
    showDialogTipError(kEmptyName);
    return;
  }
  // A list that is gone gets no call, and the screen still closes.
  if (auto delegate = delegate_deviceName()) delegate->modifyDeviceName(name, deviceId_);
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
