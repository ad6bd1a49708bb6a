/*
 * Runs the gesture-lock settings table from the pattern, its on/off state and a per-user biometric
 * flag kept on the device. Loading the screen also asks the server for the pattern settings,
 * stores the answer and reloads the rows. The lock switch and the pattern rows change nothing
 * themselves but open the gesture-code screen in create, change or verify mode. For a forgotten
 * pattern the path is password prompt, server check, notification, then a new pattern or another
 * prompt. Since the rows read stored values, a reload is what brings a touched switch back in
 * line.
 */
#include "app/settings/SafePwdViewController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/UIColor_HexRGB.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/VTSessionManager.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/settings/PasswordCheck.h"
#include "app/settings/SafePwdCell.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTGestureCode.h"
#include "app/settings/VTGestureCodeViewController.h"
#include "platform/device/LAContext.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextField.h"

namespace {

constexpr const char* kSafePwdTitle = "手势密码锁定";
constexpr const char* kLockRow = "手势密码";
constexpr const char* kFaceIdRow = "开启面容 ID解锁";
constexpr const char* kTouchIdRow = "开启Touch ID指纹解锁";
constexpr const char* kChangeRow = "更改手势密码";
constexpr const char* kForgotRow = "忘记手势密码";
constexpr const char* kSafePwdForcedMessage = "您所在的企业为了信息安全，要求必须设置手势密码";
constexpr const char* kPasswordTitle = "请输入登录密码";
constexpr const char* kPasswordHint = "如果忘记原密码，请使用验证码重新登录后设置新密码";
constexpr const char* kWrongPassword = "密码错误，请再次输入";
constexpr const char* kPasswordLost = "如果登录密码丢失，请退出后用短信验证码登录，重置登录密码";
constexpr const char* kOk = "确定";
constexpr const char* kSafePwdCancel = "取消";
constexpr CGFloat kSafePwdRowHeight = 44;
constexpr CGFloat kLockHeaderHeight = 100;
// The LoginType value for accounts checked by ErpAccount; every other value is checked by the
// bound phone number.
constexpr int kEnterpriseAccount = 2;
constexpr int kForgottenGesture = 1;
// Number of wrong answers that get the short message; the fourth gets the longer advice instead.
constexpr std::int32_t kPlainWrongPasswords = 3;

using ValueFields::isOne;

int loginType() {
  return static_cast<int>(NSUserDefaults::standardUserDefaults().integerForKey("LoginType"));
}

std::string storedText(const char* key) {
  return Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(key));
}

}  // namespace

// The table is null if the view was never loaded. Otherwise it is detached here, because its
// parent view or another holder may keep it longer than this screen.
SafePwdViewController::~SafePwdViewController() {
  if (tbl_safepwd_) {
    tbl_safepwd_->setDataSource({});
    tbl_safepwd_->setDelegate({});
  }
}

void SafePwdViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  navigationItem().setTitleView(VTCustomUI::titleLabel(kSafePwdTitle));
  // Asked once for each screen, so the biometric section does not come or go while the screen is
  // open.
  canEvaluateBiometrics_ = LAContext().canEvaluatePolicy(LAPolicyDeviceOwnerAuthenticationWithBiometrics);
  auto self = std::static_pointer_cast<SafePwdViewController>(sharedController());
  // The password check answers by notification and not by return value, so the observer has to be
  // in place before the prompt can be used.
  NSNotificationCenter::defaultCenter().addObserver(self, &SafePwdViewController::verifyPasswordFinish,
                                                    kNotifyVerifyPasswordFinishForgetGestureCipher);
  tbl_safepwd_ = UITableView::create(view()->bounds(), UITableViewStyleGrouped);
  tbl_safepwd_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
  tbl_safepwd_->registerCell(SafePwdCell::kReuseIdentifier,
                             [](const std::string& identifier) { return SafePwdCell::create(identifier); });
  tbl_safepwd_->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
  tbl_safepwd_->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
  view()->addSubview(tbl_safepwd_);
  // Comes last because without a network it shows a toast at once, and by then the table already
  // displays the stored state.
  request_get_gesture_config();
}

// The gesture-code screen may have created or changed the pattern, so coming back needs a reload.
// The same reload undoes a lock switch that was moved but not confirmed there.
void SafePwdViewController::viewWillAppear(bool animated) {
  VTViewController::viewWillAppear(animated);
  if (tbl_safepwd_) tbl_safepwd_->reloadData();
}

// The one place that decides which sections exist and in what order; the table methods look up
// their index here. Without biometrics but with a stored pattern the list is {Lock, Pattern}, so
// section 1 is Pattern; with biometrics as well, Pattern moves to section 2. The list follows the
// stored pattern live, so a change to the pattern must be followed by a reload for the table's
// indexes to match.
std::vector<SafePwdViewController::Section> SafePwdViewController::sections() const {
  std::vector<Section> list{Section::Lock};
  if (canEvaluateBiometrics_) list.push_back(Section::Biometrics);
  if (VTGestureCode::has_gestureCode()) list.push_back(Section::Pattern);
  return list;
}

NSInteger SafePwdViewController::numberOfSectionsInTableView(UITableView&) {
  return static_cast<NSInteger>(sections().size());
}

NSInteger SafePwdViewController::numberOfRowsInSection(UITableView&, NSInteger section) {
  const auto list = sections();
  // An index outside the current list yields no rows, so no cell is asked for there.
  if (section < 0 || section >= static_cast<NSInteger>(list.size())) return 0;
  // Pattern has the change row and the forgotten row; the other sections have a single row.
  return list[section] == Section::Pattern ? 2 : 1;
}

std::shared_ptr<UITableViewCell> SafePwdViewController::cellForRowAtIndexPath(UITableView& tableView,
                                                                              const NSIndexPath& indexPath) {
  auto cell = std::static_pointer_cast<SafePwdCell>(
      tableView.dequeueReusableCellWithIdentifier(SafePwdCell::kReuseIdentifier));
  cell->setSelectionStyle(UITableViewCellSelectionStyleNone);
  cell->setDelegate_safepwd(std::weak_ptr<SafePwdCellDelegate>(
      std::static_pointer_cast<SafePwdViewController>(sharedController())));
  // One kind of cell serves every row: each row sets the switch, the accessory and the colour.
  const bool stored = VTGestureCode::has_gestureCode();
  auto& title = *cell->lblTitle();
  auto& toggle = *cell->st();
  // The biometric row alone alters these two, so they are put back first; otherwise a reused cell
  // would keep its grey title or disabled switch.
  title.setTextColor(UIColor::blackColor());
  toggle.setEnabled(true);
  switch (sections()[indexPath.section()]) {
    case Section::Lock:
      title.setText(kLockRow);
      toggle.setHidden(false);
      toggle.setTag(kLockSwitchTag);
      // Without a stored pattern the lock shows as off, whatever the status flag says.
      toggle.setOn(stored && VTGestureCode::get_screenStatus());
      cell->setAccessoryType(UITableViewCellAccessoryNone);
      break;
    case Section::Biometrics:
      title.setText(Utility::biometryType() == 1 ? kFaceIdRow : kTouchIdRow);
      // Grey title and disabled switch go together: biometrics can be chosen only once a pattern
      // exists to fall back on.
      title.setTextColor(UIColor_HexRGB::colorFromHexRGB(Value(stored ? "222222" : "888888")));
      toggle.setHidden(false);
      toggle.setTag(kBiometricSwitchTag);
      // The key is built for the current user, so accounts on the same device keep separate
      // choices.
      toggle.setOn(stored && NSUserDefaults::standardUserDefaults().boolForKey(
                                 VTGestureCode::keyForCurrentUser(kTouchIdKeyFormat)));
      toggle.setEnabled(stored);
      cell->setAccessoryType(UITableViewCellAccessoryNone);
      break;
    case Section::Pattern:
      title.setText(indexPath.row() == 0 ? kChangeRow : kForgotRow);
      toggle.setHidden(true);
      cell->setAccessoryType(UITableViewCellAccessoryDisclosureIndicator);
      break;
  }
  return cell;
}

CGFloat SafePwdViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
  return kSafePwdRowHeight;
}

CGFloat SafePwdViewController::heightForHeaderInSection(UITableView&, NSInteger section) {
  // Only the first section gets a header, tall enough for the logo; viewForHeaderInSection tests
  // the same index, so change both together.
  return section == 0 ? kLockHeaderHeight : 0;
}

CGFloat SafePwdViewController::heightForFooterInSection(UITableView&, NSInteger) { return 0; }

std::shared_ptr<UIView> SafePwdViewController::viewForHeaderInSection(UITableView&, NSInteger section) {
  if (section != 0) return nullptr;
  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  auto header = UIView::create({{0, 0}, {width, kLockHeaderHeight}});
  auto logo = UIImageView::createWithImage(UIImage::imageNamed("lock_logo"));
  // Centred by its middle point, so the picture keeps its own size: (160, 50) on a screen 320
  // wide.
  logo->setCenter({width / 2, kLockHeaderHeight / 2});
  header->addSubview(logo);
  return header;
}

// Rows with a switch ignore taps on the row itself. Changing the pattern goes straight to the
// gesture-code screen, while a forgotten one has to pass the login password first.
void SafePwdViewController::didSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  if (sections()[indexPath.section()] != Section::Pattern) return;
  if (indexPath.row() == 0) {
    pushGestureCode(VTGestureCodeViewController::kChange);
  } else {
    showPwdInutAlert();
  }
}

void SafePwdViewController::pushGestureCode(long mode) {
  auto screen = VTGestureCodeViewController::initWithGestureMode(mode);
  screen->setForced_gesture(false);
  if (auto navigation = navigationController()) navigation->pushViewController(screen, true);
}

// The control has already moved when this runs. The biometric choice is saved at once, but a touch
// on the lock switch saves nothing: with no pattern it opens creation, with one it opens
// verification. Until one of those screens stores a result, the moved switch is only a picture of
// the request, and the reload in viewWillAppear replaces it with the stored state.
void SafePwdViewController::switch_click(UISwitch& sender) {
  if (sender.tag() == kBiometricSwitchTag) {
    NSUserDefaults::standardUserDefaults().setBool(sender.isOn(),
                                                   VTGestureCode::keyForCurrentUser(kTouchIdKeyFormat));
    return;
  }
  if (sender.tag() != kLockSwitchTag) return;
  if (!VTGestureCode::has_gestureCode()) {
    pushGestureCode(VTGestureCodeViewController::kCreate);
    return;
  }
  const Value userInfo = VTSessionManager::sharedInstance().loginUserInfo();
  // Reached only with a stored pattern, because creating the first one is never refused. A missing
  // forced_gesture field counts as not forced.
  if (Utility::boolWithObject(userInfo.value("forced_gesture", Value()), false)) {
    auto self = std::static_pointer_cast<SafePwdViewController>(sharedController());
    auto alert = UIAlertView::create("", kSafePwdForcedMessage, std::weak_ptr<UIAlertViewDelegate>(self), kOk);
    alert->setTag(kForcedAlertTag);
    alert->show();
    // No other screen opens on this road, so viewWillAppear will not run; the switch must be set
    // back here.
    tbl_safepwd_->reloadData();
    return;
  }
  pushGestureCode(VTGestureCodeViewController::kVerify);
}

// Brings the stored pattern and lock status in line with the server. A refusal shows the server's
// message, and a failed request or a status other than 200 changes nothing, so the rows go on
// showing what the device already had.
void SafePwdViewController::request_get_gesture_config() {
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(kNoNetworkToast);
    return;
  }
  Value body = Value::object();
  const Value userId = NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId);
  // A missing or otherwise typed id is left out of the body instead of being sent as null.
  if (userId.is_string() || userId.is_number()) body["bmr_user_id"] = userId;
  // The answer may arrive after the screen has closed. The settings are stored even then, since
  // they do not belong to the screen; only the toast and the reload need it.
  std::weak_ptr<SafePwdViewController> weak =
      std::static_pointer_cast<SafePwdViewController>(sharedController());
  WebService::request_server(
      Bmr_Host() + kGetPatternLockAction, body, "text",
      [weak](const WebService::Operation& operation, const Data& answer) {
        const std::string text(answer.begin(), answer.end());
        // The answer carries the pattern's cipher text, so it goes through maskSecrets before it
        // is logged.
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        if (!operation || operation->statusCode() != 200) return;
        const Value envelope = Utility::parseHttpResponse(text);
        const auto screen = weak.lock();
        if (isOne(envelope["success"]) && isOne(envelope["code"])) {
          Value config = envelope["data"].value("config", Value());
          // A missing or null config is treated as an empty one: the stored pattern becomes an
          // empty string and the lock status false.
          if (!config.is_object()) config = Value::object();
          const std::string password = Utility::noneNullString(config.value("password", Value()));
          // The server sends the code under the app cipher; it is kept here as the pad writes it.
          VTGestureCode::set_gestureCode(password.empty() ? std::string()
                                                          : NSString_VTCategory::aesDecry(password));
          VTGestureCode::set_screenStatus(Utility::boolWithObject(config.value("enable", Value()), false));
        } else if (screen) {
          screen->toast(Utility::noneNullString(envelope["message"]));
        }
        if (screen && screen->tbl_safepwd_) screen->tbl_safepwd_->reloadData();
      },
      [](const WebService::Operation&, const NSError&) {});
}

// Asks for the login password before a forgotten pattern may be replaced. The hint about signing
// in with a code is left out for enterprise accounts. The tag lets the shared alert handler tell
// this prompt from the wrong-password notice.
void SafePwdViewController::showPwdInutAlert() {
  auto self = std::static_pointer_cast<SafePwdViewController>(sharedController());
  const std::string message = loginType() == kEnterpriseAccount ? "" : kPasswordHint;
  auto alert =
      UIAlertView::create(kPasswordTitle, message, std::weak_ptr<UIAlertViewDelegate>(self), kSafePwdCancel, {kOk});
  alert->setTag(kPasswordAlertTag);
  alert->setAlertViewStyle(UIAlertViewStyleSecureTextInput);
  if (auto field = alert->textFieldAtIndex(0)) field->setClearButtonMode(UITextFieldViewModeWhileEditing);
  alert->show();
}

// Dismissing the wrong-password notice opens the prompt again, so the two alternate until the
// password is accepted, the user cancels or the check ends another way. The forced-pattern alert
// also arrives here and is ignored by its tag.
void SafePwdViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) {
  if (alertView.tag() == kWrongPasswordAlertTag) {
    showPwdInutAlert();
    return;
  }
  // Button 0 is cancel; the confirm button, the first of the others, is 1.
  if (alertView.tag() != kPasswordAlertTag || buttonIndex != 1) return;
  auto field = alertView.textFieldAtIndex(0);
  std::string password;
  if (field) {
    field->resignFirstResponder();
    password = field->text();
  }
  requestVerifyPassword(password);
}

// Picks the account name to match the login type. Blanks are removed from a phone number, so "12
// 34" is sent as "1234", while an enterprise account name is sent exactly as stored.
void SafePwdViewController::requestVerifyPassword(const std::string& password) {
  const bool enterprise = loginType() == kEnterpriseAccount;
  std::string code = enterprise ? storedText("ErpAccount") : storedText("BindPhone");
  if (!enterprise) code.erase(std::remove(code.begin(), code.end(), ' '), code.end());
  auto self = std::static_pointer_cast<SafePwdViewController>(sharedController());
  // Keeps the number of this check so that verifyPasswordFinish can recognise its answer; a later
  // check replaces it, and the earlier answer no longer counts.
  awaitedCheck_ = Utility::requestVerifyPassword(self, code, password, enterprise ? kEnterpriseAccount : 0,
                                                 kForgottenGesture);
}

// Sorts the answer to the password check. An accepted password opens pattern creation, a held-back
// one shows its notice, and a wrong one leads to the prompt again. A missing operation, a status
// other than 200 or an unsuccessful envelope ends quietly, and the user has to tap the row again.
void SafePwdViewController::verifyPasswordFinish(const NSNotification& notification) {
  // Another open gesture-lock screen's check is not this one's answer.
  if (!Utility::answersVerifyPassword(notification, awaitedCheck_)) return;
  // Cleared before the answer is read, so none of the early returns below leaves a finished check
  // marked as pending.
  awaitedCheck_ = 0;
  const auto* operation = notification.objectAs<WebService::Operation>();
  if (!operation || !*operation) return;
  const std::string text = (*operation)->responseString();
  ConsoleLog::write(ConsoleLog::maskSecrets(text));
  if ((*operation)->statusCode() != 200) return;
  const Value envelope = Utility::parseHttpResponse(text);
  if (!isOne(envelope["success"])) return;
  if (isOne(envelope["code"])) {
    // Create mode and not change mode, because the user cannot draw the old pattern.
    pushGestureCode(VTGestureCodeViewController::kCreate);
    return;
  }
  // Must come before the counter, so that a held-back answer is not counted as a wrong password.
  // The alert has no delegate, so closing it does not bring the prompt back.
  if (const auto heldBack = passwordsHeldBack(envelope)) {
    UIAlertView::create("", *heldBack, std::weak_ptr<UIAlertViewDelegate>(), kOk)->show();
    return;
  }
  std::string message = kWrongPassword;
  // The login type is tested first, so enterprise accounts are not counted and keep the short
  // message. For others, attempts 1 to 3 stay at or below the limit, and the fourth makes 4 > 3
  // and switches to the longer advice. The count lasts as long as this screen.
  if (loginType() != kEnterpriseAccount && ++pwd_error_times_ > kPlainWrongPasswords) message = kPasswordLost;
  auto self = std::static_pointer_cast<SafePwdViewController>(sharedController());
  auto alert = UIAlertView::create("", message, std::weak_ptr<UIAlertViewDelegate>(self), kOk);
  alert->setTag(kWrongPasswordAlertTag);
  alert->show();
}
