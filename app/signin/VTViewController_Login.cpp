#include "app/signin/VTViewController_Login.h"

#include <map>

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/DeviceKey.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSDictionary_URLEncoding.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/core/VTViewController.h"
#include "app/core/ValueFields.h"
#include "app/core/WebService.h"
#include "app/im/ImManager.h"
#include "app/settings/SettingsKeys.h"
#include "app/settings/VTGestureCode.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/SignInKeys.h"
#include "app/workbench/WorkbenchHelper.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/services/ImageLoader.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UINavigationController.h"

namespace VTViewController_Login {

namespace {

std::string text(const Value& info, const char* key) { return Utility::noneNullString(info.value(key, Value())); }
bool flag(const Value& info, const char* key, bool fallback) {
  return Utility::boolWithObject(info.value(key, Value()), fallback);
}
long long integer(const Value& value, long long fallback) {
  return ValueFields::wholeNumber<long long>(value, fallback);
}

std::weak_ptr<UIAlertViewDelegate> alertDelegate(VTViewController& screen) {
  return std::static_pointer_cast<VTViewController>(screen.sharedController());
}

std::optional<PendingSignIn>& pending() {
  static std::optional<PendingSignIn> held;
  return held;
}

struct Unfinished {
  std::uint64_t number = 0;
  Value bmrUserId;
};
std::optional<Unfinished>& unfinished() {
  static std::optional<Unfinished> underWay;
  return underWay;
}
// The key of the one observation that ends a sign-in under way.
const char kUnfinishedObserver = 0;

void forgetUnfinished() {
  unfinished().reset();
  NSNotificationCenter::defaultCenter().removeObserver(&kUnfinishedObserver);
}

// The sign-in of `info` waits for a further step; "ChengfanLoginSuccess", whoever posts it, ends it.
void beginUnfinished(const Value& info) {
  static std::uint64_t count = 0;
  forgetUnfinished();
  unfinished() = Unfinished{++count, Value(text(info, "bmr_user_id"))};
  NSNotificationCenter::defaultCenter().addObserver(&kUnfinishedObserver, kChengfanLoginSuccess,
                                                    [](const NSNotification&) { forgetUnfinished(); });
}

std::map<std::string, ScreenMaker>& makers() {
  static std::map<std::string, ScreenMaker> table;
  return table;
}

void postOnNextTurn(const char* name) {
  const std::string notification = name;
  dispatch_async_main([notification] { NSNotificationCenter::defaultCenter().postNotificationName(notification); });
}

// The keys every sign-in stores, in the order later ones rely on: the event log reads the user and
// contact ids, the crash reporter the enterprise code, account and phone, the gesture store the
// user id. The app list is asked for last, from the host of the user who just signed in.
// A sign-in held back for the new-device check keeps its type: the check was not pending when it
// was answered. A sign-in that must bind a phone first (the enterprise forces protection) leaves the
// app list to the workbench: until the binding, its session reads nothing else.
void storeSession(const Value& info, int type, bool heldBack = false, bool askAppList = true) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  auto app = AppDelegate::shared();
  if (heldBack || !app || !app->invoke_no_often_device()) defaults.setInteger(type, kLoginType);
  VTSessionManager::sharedInstance().setLoginUserInfo(info);
  defaults.setString(text(info, "erp_user_code"), kErpAccount);
  defaults.setInteger(integer(info.value("tab_index", Value()), 0), kTabIndex);
  const std::string phone = text(info, "phone");
  defaults.setString(phone, kBindPhone);
  defaults.setString(LoginUtil::getCountryCodeByPhone(Value(phone)), kCountryCode);
  VTSessionManager::sharedInstance().setLogined(true);
  defaults.setInteger(0, kFailToLoadCount);
  defaults.synchronize();
  defaults.setString(text(info, "bmr_user_id"), kUserDefaultsBmrUserId);
  if (const auto cipher = Utility::makeAesBmrUserId()) defaults.setString(*cipher, kAesBmrUserId);
  defaults.setString(text(info, "page_code"), kStartPageCode);
  defaults.setString(text(info, "id"), kUserDefaultsContactId);
  defaults.setString(text(info, "tenant_code"), kEnterpriseCode);
  Utility::updateUserInfoCache(info);
  const std::string logo = text(info, "tenant_logo_url");
  if (!logo.empty()) ImageLoader::sharedLoader().prefetchURLs({logo});
  if (app) app->setBuglyUserId();
  if (type == kLoginByAccount) Utility::saveEvens("20000_00_01", Value(), 0, 0, 0);
  if (type == kLoginByPassword) Utility::saveEvens("20000_00_02", Value(), 0, 0, 0);
  ImManager::sharedInstance().saveImInfo(info.value("im", Value()));
  const Value cloud = info.value("cloud", Value());
  if (cloud.is_object()) defaults.setString(ValueFields::host(cloud, "host"), kUserDefaultsCloudHost);
  setBmr_Host(NSString_VTCategory::getHostAddress());
  // The code arrives enciphered under the app key and goes to the keychain, never to the log.
  const std::string gesture = text(info, "gesture_password");
  VTGestureCode::set_gestureCode(gesture.empty() ? std::string() : NSString_VTCategory::aesDecry(gesture));
  VTGestureCode::set_screenStatus(flag(info, "gesture_enable", false));
  defaults.setInteger(integer(info.value("gesture_time_interval", Value()), 30), kGestureTimeInterval);
  const bool addressEnable = flag(info, "address_enable", true);
  defaults.setBool(addressEnable, kAddressEnable);
  if (!addressEnable && defaults.stringForKey(kStartPageCode) == kContactsPageCode) {
    defaults.setString(kMessagesPageCode, kStartPageCode);
  }
  defaults.setBool(flag(info, "protected", false), kUserDefaultsAccountProtectStatus);
  if (askAppList) WorkbenchHelper::requestAppListV2(0);
}

void handleAnswer(VTViewController& screen, long status, const std::string& answer, const std::string& account,
                  const std::string& pwd, int type) {
  screen.showHUD(false);
  if (status != 200) {
    ConsoleLog::write("login: HTTP status " + std::to_string(status));
    screen.showAlert(kServiceUnavailable);
    return;
  }
  // The answer carries enciphered secrets: only the outcome is written.
  const Value envelope = Utility::parseHttpResponse(answer);
  const long long success = integer(envelope.value("success", Value()), 0);
  const long long code = integer(envelope.value("code", Value()), 0);
  ConsoleLog::write("login: success " + std::to_string(success) + ", code " + std::to_string(code));
  NSNotificationCenter& center = NSNotificationCenter::defaultCenter();
  if (success != 1) {
    center.postNotificationName(kChengfanLoginFailed);
    const Value message = envelope.value("message", Value());
    if (message.is_string() && !message.get_ref<const std::string&>().empty()) error_tip(screen, message);
    return;
  }
  if (code == 1) {
    const Value data = envelope.value("data", Value());
    // Given only when the sign-in is whole; the server keeps only its hash, so a key given is kept.
    DeviceKey::keepFrom(data);
    const Value info = check_userinfo_field(data.is_object() ? data.value("user_info", Value()) : Value());
    login_success_business(screen, info, type, account, pwd);
    return;
  }
  if (code == -5) {
    pushScreen(screen, "EnterpriseCodeViewController", {{"userCode", account}, {"password", pwd}, {"login_type", type}});
    return;
  }
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  if (type == kLoginByPassword) {
    if (code == -2) {
      const long long count = defaults.integerForKey(kFailToLoadCount) + 1;
      if (count >= 3) {
        auto alert = UIAlertView::create(kResetPasswordTitle, "", alertDelegate(screen), "否", {"是"});
        alert->show();
        return;
      }
      defaults.setInteger(count, kFailToLoadCount);
    } else {
      defaults.setInteger(0, kFailToLoadCount);
    }
    defaults.synchronize();
  }
  center.postNotificationName(kChengfanLoginFailed);
  const std::string message = Utility::noneNullString(envelope.value("message", Value()));
  if (!message.empty()) error_tip(screen, Value(message));
}

}  // namespace

Value check_userinfo_field(const Value& userInfo) {
  if (!userInfo.is_object()) return Value::object();
  const Value& in = userInfo;
  auto field = [&](const char* key) { return in.value(key, Value()); };
  Value out = Value::object();
  for (const char* key : {"name", "avatar", "bmr_user_id", "id", "phone", "tenant_id", "tenant_code", "tenant_name",
                          "page_code", "erp_user_code", "gesture_password", "tenant_logo_url"}) {
    out[key] = Utility::noneNullString(field(key));
  }
  const std::pair<const char*, int> numbers[] = {{"sex", -1}, {"tab_index", 0}, {"gesture_time_interval", 30}};
  for (const auto& [key, fallback] : numbers) out[key] = Utility::numberWithObject(field(key), fallback);
  const std::pair<const char*, bool> flags[] = {{"protected", false},       {"forced_gesture", false},
                                                {"forced_protected", false}, {"gesture_enable", false},
                                                {"often_device", true},      {"address_enable", true}};
  for (const auto& [key, fallback] : flags) out[key] = Utility::boolWithObject(field(key), fallback);
  for (const char* key : {"im", "cloud"}) {
    const Value part = field(key);
    const Value cleaned = part.is_object() ? NSDictionary_URLEncoding::removeNullProperty(part) : Value();
    out[key] = cleaned.is_object() ? cleaned : Value::object();
  }
  return out;
}

void requestLogin(VTViewController& screen, const std::string& account, const std::string& pwd, int logintype,
                  const std::string& tenant_code) {
  const Value body = Utility::makeLoginRequestBody(account, pwd, logintype, tenant_code);
  // The body ends at its first missing value; a shortened body would be a different request.
  if (!body.contains("device_token")) {
    ConsoleLog::write("login: not sent, the device identifier is missing");
    screen.showHUD(false);
    screen.showAlert(kMissingDeviceText);
    return;
  }
  // A new attempt replaces one still under way.
  abandonSignIn();
  ConsoleLog::write("login: type " + std::to_string(logintype));
  auto keep = std::static_pointer_cast<VTViewController>(screen.sharedController());
  WebService::request_server(
      bmr_public_host() + "/api/bmr/login", body, "text",
      [keep, account, pwd, logintype](const WebService::Operation& operation, const Data& answer) {
        handleAnswer(*keep, operation ? operation->statusCode() : 0, std::string(answer.begin(), answer.end()),
                     account, pwd, logintype);
      },
      [keep](const WebService::Operation&, const NSError& error) {
        ConsoleLog::write("login: failed, " + error.localizedDescription);
        keep->showHUD(false);
        keep->showAlert(kServiceUnavailable);
      });
}

void login_success_business(VTViewController& screen, const Value& info, int type, const std::string&,
                            const std::string&) {
  auto app = AppDelegate::shared();
  const bool usual = flag(info, "often_device", true);
  const bool isProtected = flag(info, "protected", false);
  const std::string phone = text(info, "phone");
  if (!(usual || !isProtected || phone.empty() || type == kLoginBySmsCode)) {
    // Nothing is stored until the SMS code confirms this device; only the host the verification
    // talks to is the new user's.
    pending() = PendingSignIn{info, type};
    beginUnfinished(info);
    setBmr_Host(NSString_VTCategory::hostAddressFor(ValueFields::host(info.value("cloud", Value::object()), "host")));
    VTSessionManager::sharedInstance().setLogined(false);
    if (app) app->setInvoke_no_often_device(true);
    ConsoleLog::write("login: new device, SMS verification needed");
    auto alert = UIAlertView::create("", kNewDeviceText, alertDelegate(screen), "确定");
    alert->setTag(kNewDeviceAlertTag);
    alert->show();
    return;
  }
  pending().reset();
  forgetUnfinished();
  const bool bindsFirst = phone.empty() && type == kLoginByAccount;
  storeSession(info, type, false, !(bindsFirst && flag(info, "forced_protected", false)));
  if (!bindsFirst) {
    VTSessionManager::sharedInstance().setLogined(true);
    if (type == kLoginBySmsCode && !(app && app->invoke_no_often_device())) {
      Utility::saveEvens("20000_00_03", Value(), 0, 0, 0);
      beginUnfinished(info);
      pushScreen(screen, "SetPwdViewController", {{"type", 1}});
    } else {
      postOnNextTurn(kChengfanLoginSuccess);
    }
  } else {
    beginUnfinished(info);
    pushScreen(screen, "BindPhoneViewController", {{"showSkip", true}, {"login_status", kLoginStatusBinding}});
  }
}

void error_tip(VTViewController& screen, const Value& message) {
  const bool hasText = message.is_string() && !message.get_ref<const std::string&>().empty();
  screen.showAlert(hasText ? message.get<std::string>() : std::string(kServiceUnavailable));
}

const std::optional<PendingSignIn>& pendingSignIn() { return pending(); }

bool completePendingSignIn(const Value& confirmed) {
  if (!pending()) return false;
  const PendingSignIn held = *pending();
  pending().reset();
  const bool sameUser = confirmed.is_object() && !text(held.userInfo, "bmr_user_id").empty() &&
                        text(confirmed, "bmr_user_id") == text(held.userInfo, "bmr_user_id");
  Value info = sameUser ? check_userinfo_field(confirmed) : held.userInfo;
  // The held record shows the phone masked: never a number to sign in with, so none is stored
  // until the user record is asked again.
  if (text(info, "phone").find('*') != std::string::npos) info["phone"] = "";
  storeSession(info, held.loginType, true);
  VTSessionManager::sharedInstance().setLogined(true);
  return true;
}

void clearPendingSignIn() {
  pending().reset();
  forgetUnfinished();
}

std::uint64_t unfinishedSignIn() { return unfinished() ? unfinished()->number : 0; }

void forgetSignIn() {
  if (!unfinished() && !pending()) return;
  forgetUnfinished();
  // A link that waited for this sign-in does not open for the next one.
  if (auto app = AppDelegate::shared()) app->dropHeldEntry();
  // A new-device check left is no longer pending: the next sign-in is answered as any other.
  if (pending()) {
    if (auto app = AppDelegate::shared()) app->setInvoke_no_often_device(false);
  }
  pending().reset();
}

void abandonSignIn() {
  if (!unfinished()) return;
  const Value userId = unfinished()->bmrUserId;
  forgetSignIn();
  ConsoleLog::write("login: left unfinished, its session ends");
  // Made before the cookie goes, so it still carries the session it ends.
  auto logoff = AppDelegate::prepareLogoffFor(userId);
  VTSessionManager::sharedInstance().removeServerCookies();
  VTSessionManager::sharedInstance().setLogined(false);
  logoff();
}

void registerScreen(const std::string& name, ScreenMaker maker) { makers()[name] = std::move(maker); }

std::shared_ptr<UIViewController> makeScreen(const std::string& name, const Value& settings,
                                             const std::shared_ptr<VTViewController>& opener) {
  const auto it = makers().find(name);
  if (it == makers().end() || !it->second) {
    ConsoleLog::write("sign-in: no screen registered as " + name);
    return nullptr;
  }
  return it->second(settings, opener);
}

bool pushScreen(VTViewController& opener, const std::string& name, const Value& settings) {
  auto self = std::static_pointer_cast<VTViewController>(opener.sharedController());
  auto screen = makeScreen(name, settings, self);
  auto navigation = opener.navigationController();
  if (!screen || !navigation) return false;
  navigation->pushViewController(screen, true);
  return true;
}

}  // namespace VTViewController_Login
