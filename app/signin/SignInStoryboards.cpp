/*
 * Registers the sign-in screens in two ways: storyboards that are asked for by name, and makers
 * that build a screen from a JSON settings object. An opener names a screen and passes settings;
 * the maker creates the controller and copies the settings into it before handing it back as a
 * plain UIViewController. The three small readers turn missing settings into defaults, so a maker
 * needs no checks of its own. Screen names and setting keys are plain strings that must match on
 * both sides.
 */
#include "app/signin/SignInStoryboards.h"

#include <nlohmann/json.hpp>

#include "app/core/Utility.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/EnterpriseCodeViewController.h"
#include "app/signin/InputPhoneViewController.h"
#include "app/signin/LoginByPhoneViewController.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/RemoveBindViewController.h"
#include "app/signin/SelectCountryController.h"
#include "app/signin/SetPwdViewController.h"
#include "app/signin/VTPlatformLoginViewController.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

// Settings that are no object give an empty text; the check is needed because value() throws on
// anything but an object.
std::string text(const Value& settings, const char* key) {
  return settings.is_object() ? Utility::noneNullString(settings.value(key, Value())) : "";
}
// Only real JSON numbers count: 3 gives 3, while the text "3", a missing key or settings that are
// no object give 0.
int number(const Value& settings, const char* key) {
  const Value value = settings.is_object() ? settings.value(key, Value()) : Value();
  return value.is_number() ? Values::wholeNumber<int>(value, 0) : 0;
}
bool flag(const Value& settings, const char* key) {
  return settings.is_object() && Utility::boolWithObject(settings.value(key, Value()), false);
}

// A misspelled key raises no error here, it just reads as missing. When a setting is renamed,
// change its openers too, such as the "codeType" and "login_type" that
// VTPlatformLoginViewController passes for the code screen.
void registerScreenMakers() {
  using VTViewController_Login::registerScreen;
  registerScreen("EnterpriseCodeViewController", [](const Value& settings, const auto&) {
    auto screen = EnterpriseCodeViewController::create();
    screen->setUserCode(text(settings, "userCode"));
    screen->setPassword(text(settings, "password"));
    screen->setLogin_type(number(settings, "login_type"));
    return std::shared_ptr<UIViewController>(screen);
  });
  registerScreen("SetPwdViewController", [](const Value& settings, const auto&) {
    auto screen = SetPwdViewController::create();
    // This overwrites the controller's own default of 1. Without a "type" it becomes 0, and the
    // screen then no longer acts as a forced step, so the opener has to pass it.
    screen->setType(number(settings, "type"));
    return std::shared_ptr<UIViewController>(screen);
  });
  registerScreen("BindPhoneViewController", [](const Value& settings, const auto&) {
    auto screen = BindPhoneViewController::create();
    screen->setShowSkip(flag(settings, "showSkip"));
    screen->setLogin_status(number(settings, "login_status"));
    return std::shared_ptr<UIViewController>(screen);
  });
  registerScreen("LoginVerifyCodeViewController", [](const Value& settings, const auto&) {
    auto screen = LoginVerifyCodeViewController::create();
    screen->setStrPhoneNumber(text(settings, "strPhoneNumber"));
    screen->setCodeType(number(settings, "codeType"));
    screen->setLogin_type(number(settings, "login_type"));
    screen->setCode(text(settings, "code"));
    return std::shared_ptr<UIViewController>(screen);
  });
  registerScreen("InputPhoneViewController", [](const Value& settings, const auto&) {
    auto screen = InputPhoneViewController::create();
    screen->setPhone(text(settings, "phone"));
    screen->setCode(text(settings, "code"));
    screen->setIsLoginAction(flag(settings, "isLoginAction"));
    return std::shared_ptr<UIViewController>(screen);
  });
  // The one maker that uses the opener: the country list gets it as its base controller and reads
  // no settings.
  registerScreen("SelectCountryController", [](const Value&, const std::shared_ptr<VTViewController>& opener) {
    auto screen = SelectCountryController::create();
    screen->setBaseVC(opener);
    return std::shared_ptr<UIViewController>(screen);
  });
}

}  // namespace

// The two sign-in roots register here directly, the others through their own classes. The phone
// login must be registered before LoginByPhone_action asks for it by name.
void registerSignInStoryboards() {
  UIStoryboard::registerInitialViewController(VTPlatformLoginViewController::kStoryboard,
                                              [] { return VTPlatformLoginViewController::create(); });
  UIStoryboard::registerInitialViewController(LoginByPhoneViewController::kStoryboard,
                                              [] { return LoginByPhoneViewController::create(); });
  SelectCountryController::registerStoryboard();
  BindPhoneViewController::registerStoryboard();
  RemoveBindViewController::registerStoryboard();
  EnterpriseCodeViewController::registerStoryboard();
  registerScreenMakers();
}
