#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class UIViewController;
class VTViewController;

// The sign-in category of the base screen: the login request every sign-in screen sends on itself,
// and the processing of its answer on that screen. Main thread.
namespace VTViewController_Login {

// Login types, stored as "LoginType".
inline constexpr int kLoginByPassword = 0;
inline constexpr int kLoginBySmsCode = 1;
inline constexpr int kLoginByAccount = 2;

// Alert tags of the sign-in flow.
inline constexpr long kNewDeviceAlertTag = 999;
inline constexpr long kFirstUseTipAlertTag = 1987;
inline constexpr long kLoginStatusBinding = 1988;

inline constexpr const char* kServiceUnavailable = "服务不可用。";
inline constexpr const char* kNewDeviceText =
    "你在新的设备登录岚拓澄帆，为了保障你的账户安全，需要使用短信验证码确认";
inline constexpr const char* kResetPasswordTitle = "密码错误，是否重置密码？";
inline constexpr const char* kNoNetworkText = "无网络信号，请检查您的网络设置";
// Shown instead of sending a login body that would lack a field.
inline constexpr const char* kMissingDeviceText = "无法读取设备标识，请重新打开应用后再试";

// The server's "user_info" in the one shape of the session's record: exactly the known keys, texts
// empty when missing, numbers and flags at their defaults, "im" and "cloud" dictionaries without
// null values at any depth. What is not a dictionary gives an empty one. Never fails.
Value check_userinfo_field(const Value& userInfo);

// Sends the login request; the answer is handled on `screen`, which is kept until then. The caller
// has shown the sign-in indicator and checked the network.
void requestLogin(VTViewController& screen, const std::string& account, const std::string& pwd, int logintype,
                  const std::string& tenant_code);

// The success processing: stores the session and every key derived from it, then finishes the
// sign-in (posting "ChengfanLoginSuccess" on a later turn) or opens the password setting or the
// phone binding. A protected account with a phone that signs in on a device the server does not
// know stores nothing: the sign-in is held back (pendingSignIn) and the new-device alert shows.
void login_success_business(VTViewController& screen, const Value& userInfo, int type, const std::string& account,
                            const std::string& pwd);

// An alert with the server's message, or "服务不可用。" when there is no text.
void error_tip(VTViewController& screen, const Value& message);

// A sign-in held back by the new-device check, until the SMS verification confirms it.
struct PendingSignIn {
  Value userInfo;
  int loginType = 0;
};
// The held-back sign-in, or nothing. Its "bmr_user_id" is the user the verification names; the
// tenant's host is already Bmr_Host.
const std::optional<PendingSignIn>& pendingSignIn();
// The verification succeeded: stores the held-back session as a normal sign-in does and sets the
// signed-in flag. False (and nothing stored) when nothing is pending. The caller then posts
// "ChengfanLoginSuccess". `confirmed` is the user record the verification's answer carries (the
// server withholds the IM password and the screen-lock pattern until then); when it is not a
// record of the held-back user, the sign-in's own record is stored, without its masked phone.
bool completePendingSignIn(const Value& confirmed = Value());
// Also forgets a sign-in under way (tests).
void clearPendingSignIn();

// A sign-in the server answered with a session that a further step (the new-device check, the first
// password, the phone binding) has still to finish: its number, 0 when none is under way. It ends
// with "ChengfanLoginSuccess"; an answer that arrives for an earlier number finishes nothing.
std::uint64_t unfinishedSignIn();
// Every road that leaves a sign-in unfinished: its session ends on the server (the logoff carries
// that very cookie), the cookie goes, the signed-in flag is cleared and a held-back sign-in is
// dropped. Nothing when none is under way.
void abandonSignIn();
// The sign-in under way ends without a word to the server (its session is gone already, or the
// sign-out that ends it sends the notice): what waited for it goes, and the next sign-in is answered
// as any other. Cookies and the signed-in flag are the caller's.
void forgetSignIn();

// The screens the processing and the sign-in screens open that other sources of this folder make.
// Each maker is registered once when the program starts under its class name and receives the
// settings by their property names:
//   "EnterpriseCodeViewController"  {userCode, password, login_type}
//   "SetPwdViewController"          {type}
//   "BindPhoneViewController"       {showSkip, login_status}
//   "LoginVerifyCodeViewController" {strPhoneNumber, codeType, login_type, code}
//   "InputPhoneViewController"      {phone, code, isLoginAction}
//   "SelectCountryController"       {} (the opener is passed as baseVC)
// make() answers null while a maker is missing; the opener then stays where it is.
using ScreenMaker =
    std::function<std::shared_ptr<UIViewController>(const Value& settings, const std::shared_ptr<VTViewController>& opener)>;
void registerScreen(const std::string& name, ScreenMaker maker);
std::shared_ptr<UIViewController> makeScreen(const std::string& name, const Value& settings,
                                             const std::shared_ptr<VTViewController>& opener);
// Makes the screen and pushes it on the opener's stack, animated; false when it could not.
bool pushScreen(VTViewController& opener, const std::string& name, const Value& settings);

}  // namespace VTViewController_Login
