/*
 * Runs a single-row table whose switch turns account protection on or off. The switch is painted
 * from isAccountProtected, that is from stored defaults, so reloading the table is how an
 * abandoned change is undone. Switching on goes to phone binding when no phone is stored,
 * otherwise straight to the request. Switching off first raises an alert: one kind refuses because
 * the user's info forces protection, the other asks for confirmation, and both answer through
 * alertViewClickedButtonAtIndex.
 */
#include "app/settings/ProtectViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/settings/ProtectCell.h"
#include "app/settings/SettingsKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"

namespace {

constexpr const char* kProtectTitle = "帐号保护";
constexpr const char* kFooterText =
    "开启帐号保护后，在不常用的手机上登录岚拓澄帆，需要通过短信验证你的手机号码";
constexpr const char* kForcedMessage = "当前企业要求必须开启帐号保护";
constexpr const char* kConfirmOffMessage = "关闭帐号保护，帐号的安全性将降低";
constexpr const char* kBindPhoneStoryboard = "BindPhoneViewController";
constexpr CGFloat kProtectRowHeight = 44;
constexpr CGFloat kProtectHeaderHeight = 20;
constexpr CGFloat kProtectFooterHeight = 60;

std::string boundPhone() {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kBindPhone));
}

}  // namespace

bool ProtectViewController::isAccountProtected() {
  // Both must hold: a stored flag of true with an empty phone still counts as unprotected, as the
  // SMS check described in the footer needs a number.
  return NSUserDefaults::standardUserDefaults().boolForKey(kUserDefaultsAccountProtectStatus) &&
         !boundPhone().empty();
}

ProtectViewController::~ProtectViewController() {
  // The table exists only once viewDidLoad has run. Another holder could keep it past this screen,
  // so its links back are cleared.
  if (tblProtect_) {
    tblProtect_->setDataSource({});
    tblProtect_->setDelegate({});
  }
}

void ProtectViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kProtectTitle));
  // Opening the screen counts as having looked at protection: the settings entries drop their dot.
  NSUserDefaults::standardUserDefaults().setBool(true, kUserDefaultsIsCheckProrect);
  // Posted after the flag is stored, so a listener that reads the flag finds it set.
  NSNotificationCenter::defaultCenter().postNotificationName(kNotificationDotInSetting);

  auto self = std::static_pointer_cast<ProtectViewController>(sharedController());
  tblProtect_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tblProtect_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tblProtect_->registerCell(ProtectCell::kReuseIdentifier,
                            [](const std::string& identifier) { return ProtectCell::create(identifier); });
  tblProtect_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblProtect_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblProtect_);
}

void ProtectViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  // Back from the phone binding the stored state may have changed.
  if (tblProtect_) tblProtect_->reloadData();
}

NSInteger ProtectViewController::numberOfRowsInSection(UITableView&, NSInteger) { return 1; }

std::shared_ptr<UITableViewCell> ProtectViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath&) {
  // The unchecked cast relies on viewDidLoad having registered ProtectCell under this identifier.
  auto cell = std::static_pointer_cast<ProtectCell>(
      tableView.dequeueReusableCellWithIdentifier(ProtectCell::kReuseIdentifier));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  cell->setDelegate_protectCell(
      std::weak_ptr<ProtectCellDelegate>(std::static_pointer_cast<ProtectViewController>(sharedController())));
  // The value comes from the defaults, not from the switch's last position, so a reload drops a
  // move that was not carried through.
  cell->st()->setOn(isAccountProtected());
  return cell;
}

CGFloat ProtectViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kProtectRowHeight; }

CGFloat ProtectViewController::heightForHeaderInSection(UITableView&, NSInteger) { return kProtectHeaderHeight; }

CGFloat ProtectViewController::heightForFooterInSection(UITableView&, NSInteger) { return kProtectFooterHeight; }

std::shared_ptr<UIView> ProtectViewController::viewForHeaderInSection(UITableView&, NSInteger) {
  return UIView::create({{0, 0}, {UIScreen::mainScreen().bounds().size.width, kProtectHeaderHeight}});
}

std::shared_ptr<UIView> ProtectViewController::viewForFooterInSection(UITableView&, NSInteger) {
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto footer = UIView::create({{0, 0}, {width, kProtectFooterHeight}});
  footer->setBackgroundColor(UIColor::clearColor());
  // On a 320 wide screen the label runs from 20 to 310 and, at 50 high, stays inside the 60 point
  // footer.
  auto label = UILabel::create({{20, 0}, {width - 30, 50}});
  label->setBackgroundColor(UIColor::clearColor());
  label->setNumberOfLines(0);
  label->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value("666666")));
  label->setFont(UIFont::systemFontOfSize(14));
  label->setText(kFooterText);
  footer->addSubview(label);
  return footer;
}

void ProtectViewController::switch_valuechanged(UISwitch& sender) {
  auto self = std::static_pointer_cast<ProtectViewController>(sharedController());
  if (sender.isOn()) {
    // Protection needs a phone, so nothing is requested yet; on the way back from binding,
    // viewWillAppear redraws the row from the stored state.
    if (boundPhone().empty()) {
      openBindPhone();
    } else {
      requestProtectStatus(true);
    }
    return;
  }
  const Value userInfo = VTSessionManager::sharedInstance().loginUserInfo();
  // User info that is not an object counts as not forced, and switching off then just asks for
  // confirmation.
  const bool forced =
      userInfo.is_object() && Utility::boolWithObject(userInfo.value("forced_protected", Value()), false);
  if (forced) {
    auto alert = UIAlertView::create("", kForcedMessage, std::weak_ptr<UIAlertViewDelegate>(self), kAlertButton);
    // The tag is what tells the two alerts apart later, so the confirming alert below is left
    // without it.
    alert->setTag(kForcedAlertTag);
    alert->show();
    return;
  }
  // The cancel button has index 0 and the other button index 1, the one that confirms.
  auto alert =
      UIAlertView::create("", kConfirmOffMessage, std::weak_ptr<UIAlertViewDelegate>(self), "取消", {"确定"});
  alert->show();
}

void ProtectViewController::openBindPhone() {
  // The binding screen belongs to the sign-in subsystem, which registers it under its storyboard.
  auto bind = VTViewController::initFromNibNamed(kBindPhoneStoryboard);
  // Skipping belongs to the sign-in flow; from the settings the user leaves by back.
  if (auto phone = std::dynamic_pointer_cast<BindPhoneViewController>(bind)) phone->setShowSkip(false);
  auto navigation = navigationController();
  // With no screen to show or nowhere to push it, the switch would stay on, so the table is
  // redrawn from the stored state.
  if (!bind || !navigation) {
    if (tblProtect_) tblProtect_->reloadData();
    return;
  }
  navigation->pushViewController(bind, true);
}

void ProtectViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  // Just the second button of the confirming alert sends the request. A tap on the forced alert or
  // on cancel ends in the reload, which returns the switch to the stored state.
  if (alertView.tag() != kForcedAlertTag && buttonIndex == 1) {
    requestProtectStatus(false);
    return;
  }
  if (tblProtect_) tblProtect_->reloadData();
}

void ProtectViewController::requestProtectStatus(bool on) {
  // Both directions end here: true from the switch itself once a phone is bound, false from the
  // confirming alert.
  Utility::requestSetAccountProtectStatus(on, true, std::static_pointer_cast<VTViewController>(sharedController()),
                                          tblProtect_);
}
