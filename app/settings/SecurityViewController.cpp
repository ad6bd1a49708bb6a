/*
 * Shows the account security table and leads from its rows to the protection, device, phone,
 * password and gesture-lock screens. The login type decides what the second section means: an
 * account name and bound phone for enterprise logins, a login phone and password for the others.
 * Values are read from the user defaults whenever a cell is filled, so reloading the table is the
 * way to refresh it. Changing the password first goes through a prompt and a server check, whose
 * answer arrives as a notification. SecurityCell builds its labels by reuse identifier and places
 * them by measured text width.
 */
#include "app/settings/SecurityViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/settings/DeviceMngController.h"
#include "app/settings/PasswordCheck.h"
#include "app/settings/ProtectViewController.h"
#include "app/settings/SafePwdViewController.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/RemoveBindViewController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/SignInKeys.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"

namespace {

// The identifiers do more than name a reuse pool: SecurityCell::initWithFrame reads them to decide
// which labels to build, so a cell made under the wrong one lacks the labels its row fills.
constexpr const char* kProtectionRow = "security0";
constexpr const char* kValueRow = "security1";
constexpr const char* kPhoneRow = "security2";
constexpr CGFloat kSecurityRowHeight = 44;
constexpr CGFloat kSecurityHeaderHeight = 10;
constexpr CGFloat kSecurityFooterHeight = 0.1;
constexpr CGFloat kSecurityMargin = 15;
constexpr CGFloat kSecurityDotSide = 8;
constexpr CGFloat kSecurityIconSide = 18;
// Up to this many wrong passwords get the short message.
constexpr int kSecurityPlainWrongPasswords = 3;
constexpr int kEnterpriseLogin = 2;

NSUserDefaults& securityDefaults() { return NSUserDefaults::standardUserDefaults(); }
int securityLoginType() { return static_cast<int>(securityDefaults().integerForKey(kLoginType)); }
std::string securityStoredText(const char* key) { return Utility::noneNullString(securityDefaults().objectForKey(key)); }
// Removes the space character only; tabs and other separators stay.
std::string withoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}
using ValueFields::isOne;

// Starts with an empty frame because layoutSubviews gives each label its place once its text is
// known.
std::shared_ptr<UILabel> label(CGFloat size, const char* colour) {
  auto view = UILabel::create(CGRectZero);
  view->setFont(UIFont::systemFontOfSize(size));
  view->setTextColor(UIColor_HexRGB::colorFromHexRGB(Value(colour)));
  view->setBackgroundColor(UIColor::clearColor());
  return view;
}

}  // namespace

std::shared_ptr<SecurityCell> SecurityCell::create(const std::string& reuseIdentifier) {
  return construct<SecurityCell>(CGRectMake(0, 0, 320, kSecurityRowHeight), UITableViewCellStyleDefault, reuseIdentifier);
}

// Builds one of three sets of views and leaves the pointers of the other sets null; layoutSubviews
// relies on those nulls to tell the kinds apart. The phone kind has its own title and value, the
// protection kind adds status text, icon and dot, and any other identifier gets a title and a
// plain value.
void SecurityCell::initWithFrame(const CGRect& frame) {
  UITableViewCell::initWithFrame(frame);
  const std::string& kind = reuseIdentifier();
  if (kind == kPhoneRow) {
    lblTitle2_ = label(16, "000000");
    lblValue2_ = label(15, "858e99");
    lblValue2_->setTextAlignment(NSTextAlignmentRight);
    contentView()->addSubview(lblTitle2_);
    contentView()->addSubview(lblValue2_);
    return;
  }
  lblTitle_ = label(16, "000000");
  contentView()->addSubview(lblTitle_);
  if (kind == kProtectionRow) {
    lblStatus_ = label(15, "858e99");
    lblStatus_->setTextAlignment(NSTextAlignmentRight);
    imgvStatus_ = UIImageView::create(CGRectZero);
    imgvDot_ = UIImageView::create(CGRectMake(0, 0, kSecurityDotSide, kSecurityDotSide));
    imgvDot_->setBackgroundColor(UIColor_HexRGB::colorFromHexRGB(Value("ff3b30")));
    // Round, as the interface file's dot is.
    imgvDot_->layer().setCornerRadius(kSecurityDotSide / 2);
    imgvDot_->setClipsToBounds(true);
    contentView()->addSubview(lblStatus_);
    contentView()->addSubview(imgvStatus_);
    contentView()->addSubview(imgvDot_);
  } else {
    lblPhone_ = label(15, "858e99");
    lblPhone_->setTextAlignment(NSTextAlignmentRight);
    contentView()->addSubview(lblPhone_);
  }
}

// Gives the title the width it needs, up to half of the row, and the value the rest. In an area
// 300 wide with a title 80 wide, the title runs from 15 to 95, the value starts at 110 and is 300
// - 15 - 110 = 175 wide.
void SecurityCell::layoutSubviews() {
  UITableViewCell::layoutSubviews();
  const CGSize area = contentView()->bounds().size;
  auto placeRow = [&](const std::shared_ptr<UILabel>& title, const std::shared_ptr<UILabel>& value) {
    const CGFloat titleWidth = std::min(title->sizeThatFits(area).width, area.width / 2);
    title->setFrame(CGRectMake(kSecurityMargin, 0, titleWidth, area.height));
    const CGFloat valueX = CGRectGetMaxX(title->frame()) + kSecurityMargin;
    // In a very narrow row the remainder can turn negative, so it is cut off at 0. With a width of
    // 40 and a title of 20, the value would start at 50 and get 40 - 15 - 50 = -25.
    value->setFrame(CGRectMake(valueX, 0, std::max<CGFloat>(0, area.width - kSecurityMargin - valueX), area.height));
  };
  // The kind is recognised by which labels exist. The phone kind must be tested first, since it
  // has no lblTitle_; what passes both tests is the protection kind.
  if (lblTitle2_) return placeRow(lblTitle2_, lblValue2_);
  if (lblPhone_) return placeRow(lblTitle_, lblPhone_);
  placeRow(lblTitle_, lblStatus_);
  // The status is aligned right, so the icon's place depends on the text's real width, not on the
  // label's frame. With 300 and a text of 45, the text starts at 240 and the icon covers 218 to
  // 236, which leaves a gap of 4.
  const CGFloat textWidth = lblStatus_->sizeThatFits(area).width;
  imgvStatus_->setFrame(CGRectMake(area.width - kSecurityMargin - textWidth - 4 - kSecurityIconSide, (area.height - kSecurityIconSide) / 2,
                                   kSecurityIconSide, kSecurityIconSide));
  // Sits just after the title and above its middle: in a row 44 high it covers 12 to 20, while the
  // middle is at 22.
  imgvDot_->setFrame(CGRectMake(CGRectGetMaxX(lblTitle_->frame()) + 4, area.height / 2 - 10, kSecurityDotSide, kSecurityDotSide));
}

// Ties the storyboard name to a factory, so that a lookup by that name builds this screen in code.
// It has to run before the first such lookup.
void SecurityViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return SecurityViewController::create(); });
}

SecurityViewController::~SecurityViewController() {
  // The observers were added under this raw pointer, so their entries must go before the address
  // can belong to another object.
  NSNotificationCenter::defaultCenter().removeObserver(this);
  if (tblaq_) {
    tblaq_->setDataSource({});
    tblaq_->setDelegate({});
  }
}

void SecurityViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  auto self = std::static_pointer_cast<SecurityViewController>(sharedController());
  // The notification blocks hold the screen weakly. An owning pointer there would keep the screen
  // alive through the centre, and the destructor that removes the blocks would not run.
  std::weak_ptr<SecurityViewController> weak = self;
  auto& centre = NSNotificationCenter::defaultCenter();
  centre.addObserver(this, kUnbindPhoneSuccess, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->unbind_phone_success();
  });
  centre.addObserver(this, kBindPhoneSuccess, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->bind_phone_success();
  });
  centre.addObserver(this, kNotificationDotInSetting, [weak](const NSNotification&) {
    if (auto screen = weak.lock()) screen->updateDotStatusSecurity();
  });
  centre.addObserver(this, kNotifyVerifyPasswordFinishSetPhoneLoginPassword, [weak](const NSNotification& note) {
    if (auto screen = weak.lock()) screen->verifyPasswordFinish(note);
  });
  tblaq_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tblaq_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  // The identifier is passed on to create, so each cell knows while it is being built which labels
  // it needs.
  for (const char* kind : {kProtectionRow, kValueRow, kPhoneRow}) {
    tblaq_->registerCell(kind, [](const std::string& identifier) { return SecurityCell::create(identifier); });
  }
  tblaq_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tblaq_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tblaq_);
}

// The screens opened from here can change the protection, the bound phone or the login data, so
// the rows are read anew on each return. The table must exist by now, which holds because
// viewDidLoad runs first.
void SecurityViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  tblaq_->reloadData();
}

// The dot has no state of its own; reloading makes the protection row work it out again.
void SecurityViewController::updateDotStatusSecurity() { tblaq_->reloadData(); }

void SecurityViewController::unbind_phone_success() { showDialogTipSuccess("手机号解绑成功"); }

void SecurityViewController::bind_phone_success() { showDialogTipSuccess("手机号绑定成功"); }

NSInteger SecurityViewController::numberOfSectionsInTableView(UITableView&) { return 3; }

// The sections hold protection and devices, then account and phone or password, then the gesture
// lock alone. The index tests in cellForRowAtIndexPath and didSelectRowAtIndexPath depend on this
// order, so change all three together.
NSInteger SecurityViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  return section == 2 ? 1 : 2;
}

std::shared_ptr<UITableViewCell> SecurityViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                               const NSIndexPath& indexPath) {
  const bool enterprise = securityLoginType() == kEnterpriseLogin;
  const std::string phone = securityStoredText(kBindPhone);
  const auto section = indexPath.section();
  const auto row = indexPath.row();
  if (section == 0 && row == 0) {
    auto cell = std::static_pointer_cast<SecurityCell>(tableView.dequeueReusableCellWithIdentifier(kProtectionRow));
    const bool isProtected = ProtectViewController::isAccountProtected();
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->lblTitle()->setText("帐号保护");
    cell->imgvStatus()->setImage(UIImage::imageNamed(isProtected ? "protect_icon" : "protectNo_icon"));
    cell->lblStatus()->setText(isProtected ? "已保护" : "未保护");
    // The dot shows only while the account is unprotected and the stored check flag is not set;
    // either one being true hides it.
    cell->imgvDot()->setHidden(securityDefaults().boolForKey(kUserDefaultsIsCheckProrect) || isProtected);
    // Frames depend on the width of the texts, so a reused cell with new texts has to be laid out
    // again.
    cell->setNeedsLayout();
    return cell;
  }
  if (section == 1 && row == 1) {
    auto cell = std::static_pointer_cast<SecurityCell>(tableView.dequeueReusableCellWithIdentifier(kPhoneRow));
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    // The same row serves two purposes: enterprise logins see their bound phone or the unbound
    // text, others see the password entry with no value beside it.
    cell->lblTitle2()->setText(enterprise ? "手机号" : "登录密码");
    cell->lblValue2()->setText(enterprise ? (phone.empty() ? kUnbound : phone) : "");
    cell->setNeedsLayout();
    return cell;
  }
  // This kind serves three rows: device management, the account and the gesture lock. Each branch
  // therefore sets accessory, selection style and both texts, or a reused cell would show those of
  // another row.
  auto cell = std::static_pointer_cast<SecurityCell>(tableView.dequeueReusableCellWithIdentifier(kValueRow));
  if (section == 1) {
    // The account row is for reading only: it has no arrow and no highlight, and
    // didSelectRowAtIndexPath has no branch for it.
    cell->setAccessoryType(UITableViewCellAccessoryNone);
    cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
    cell->lblTitle()->setText(enterprise ? "帐号" : "登录手机号");
    cell->lblPhone()->setText(enterprise ? securityStoredText(kErpAccount) : withoutBlanks(phone));
  } else {
    cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
    cell->setSelectionStyle(UITableViewCellSelectionStyleDefault);
    cell->lblTitle()->setText(section == 0 ? "登录设备管理" : "手势密码锁定");
    cell->lblPhone()->setText("");
  }
  cell->setNeedsLayout();
  return cell;
}

CGFloat SecurityViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kSecurityRowHeight; }

CGFloat SecurityViewController::heightForHeaderInSection(UITableView&, NSInteger) { return kSecurityHeaderHeight; }

CGFloat SecurityViewController::heightForFooterInSection(UITableView&, NSInteger) { return kSecurityFooterHeight; }

std::shared_ptr<UIView> SecurityViewController::viewForHeaderInSection(UITableView&, NSInteger) {
  return UIView::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kSecurityHeaderHeight));
}

std::shared_ptr<UIView> SecurityViewController::viewForFooterInSection(UITableView&, NSInteger) {
  return UIView::create(CGRectMake(0, 0, UIScreen::mainScreen().bounds().size.width, kSecurityFooterHeight));
}

// Accepts a null screen and does nothing, so callers can pass on the result of a failed creation
// or cast unchecked. The bottom bar setting has to be made before the push, because UIKit reads it
// at that moment.
void SecurityViewController::push(const std::shared_ptr<UIViewController>& screen, bool hideBottomBar) {
  auto navigation = navigationController();
  if (!screen || !navigation) return;
  if (hideBottomBar) screen->setHidesBottomBarWhenPushed(true);
  navigation->pushViewController(screen, true);
}

void SecurityViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto section = indexPath.section();
  const auto row = indexPath.row();
  if (section == 0 && row == 0) {
    push(ProtectViewController::create(), true);
  } else if (section == 0) {
    push(DeviceMngController::create(), false);
  } else if (section == 1 && row == 1) {
    // Accounts other than enterprise ones must prove the old password before they may set a new
    // one. Enterprise logins manage the phone here instead: a bound one leads to unbinding, none
    // leads to binding.
    if (securityLoginType() != kEnterpriseLogin) return showVarifyPwdAlert();
    if (!securityStoredText(kBindPhone).empty()) {
      push(VTViewController::initFromNibNamed(RemoveBindViewController::kStoryboard), false);
      return;
    }
    // If the storyboard yields another type, the cast gives null, the skip option is not set and
    // push ignores the call.
    auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(
        VTViewController::initFromNibNamed(BindPhoneViewController::kStoryboard));
    if (bind) bind->setShowSkip(false);
    push(bind, false);
  } else if (section == 2) {
    push(SafePwdViewController::create(), false);
  }
}

// Opens the password prompt; its tag and confirm button are what alertViewClickedButtonAtIndex
// waits for. It is used for the first try and again after each wrong-password notice.
void SecurityViewController::showVarifyPwdAlert() {
  auto alert = UIAlertView::create(kVerifyTitle, kVerifyMessage,
                                   std::weak_ptr<UIAlertViewDelegate>(
                                       std::static_pointer_cast<SecurityViewController>(sharedController())),
                                   "取消", {"确定"});
  alert->setTag(kVerifyAlertTag);
  alert->setAlertViewStyle(UIAlertViewStyleSecureTextInput);
  if (auto field = alert->textFieldAtIndex(0)) field->setClearButtonMode(UITextFieldViewModeWhileEditing);
  alert->show();
}

void SecurityViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  if (alertView.tag() == kWrongAlertTag) return showVarifyPwdAlert();
  // Button 0 cancels and 1 confirms, so a cancelled prompt sends no request.
  if (alertView.tag() != kVerifyAlertTag || buttonIndex != 1) return;
  auto field = alertView.textFieldAtIndex(0);
  // Emptied first, so that an alert without a text field sends an empty password and not the one
  // from an earlier try.
  pwd_.clear();
  if (field) {
    field->resignFirstResponder();
    pwd_ = field->text();
  }
  requestVerifyPassword();
}

// Sends the bound phone without blanks together with the password just entered, and keeps the
// check's number so that verifyPasswordFinish can match the answer to this screen.
void SecurityViewController::requestVerifyPassword() {
  awaitedCheck_ =
      Utility::requestVerifyPassword(std::static_pointer_cast<VTViewController>(sharedController()),
                                     withoutBlanks(securityStoredText(kBindPhone)), pwd_, 0, 2);
}

// Handles the server's verdict on the old password: accepted opens the new-password screen, held
// back shows a notice, wrong shows a message that leads to the prompt again. Transport failures
// and unsuccessful envelopes return without a message from here.
void SecurityViewController::verifyPasswordFinish(const NSNotification& notification) {
  // Another open security screen's check is not this one's answer.
  if (!Utility::answersVerifyPassword(notification, awaitedCheck_)) return;
  // Reset before the checks below, so that an answer which cannot be used still ends the wait.
  awaitedCheck_ = 0;
  const auto* operation = notification.objectAs<WebService::Operation>();
  if (!operation || !*operation) return;
  const std::string text = (*operation)->responseString();
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  if ((*operation)->statusCode() != 200) return;
  const Value envelope = Utility::parseHttpResponse(text);
  if (!isOne(envelope["success"])) return;
  if (isOne(envelope["code"])) {
    auto screen = SetPwdViewController::create();
    screen->setType(2);
    push(screen, false);
    return;
  }
  // Tested before the count goes up, so a held-back answer does not use up one of the plain
  // attempts. With no delegate, closing this alert does not reopen the prompt.
  if (const auto heldBack = passwordsHeldBack(envelope)) {
    UIAlertView::create("", *heldBack, std::weak_ptr<UIAlertViewDelegate>(), "确定")->show();
    return;
  }
  // Attempts 1 to 3 show the short message, and from the fourth on (4 <= 3 is false) the advice
  // for a lost password. No login type is tested here, because the row opens the prompt only for
  // accounts that are not enterprise ones.
  ++pwd_error_times_;
  const char* message = pwd_error_times_ <= kSecurityPlainWrongPasswords ? kWrongPassword : kPasswordLost;
  auto alert = UIAlertView::create("", message,
                                   std::weak_ptr<UIAlertViewDelegate>(
                                       std::static_pointer_cast<SecurityViewController>(sharedController())),
                                   "确定");
  // This tag makes the alert handler reopen the prompt as soon as the notice is dismissed.
  alert->setTag(kWrongAlertTag);
  alert->show();
}
