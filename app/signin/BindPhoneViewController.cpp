/*
 * Runs the phone-binding step on top of the shared phone entry screen: the next button has the
 * number checked by the server, and the SMS code screen is prepared for a number that passes. Two
 * flags decide what leaving means, and showSkip_ must be set before the view loads. Under forced
 * protection back offers to sign out, in the sign-in flow it abandons the sign-in, and otherwise
 * it is a plain back. Both alerts answer to one handler, which tells them apart by tag.
 */
#include "app/signin/BindPhoneViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/Utility.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/shell/AppDelegate.h"
#include "app/signin/LoginVerifyCodeViewController.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/SignInRequest.h"
#include "app/signin/VTViewController_Login.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

std::shared_ptr<BindPhoneViewController> selfOf(PhoneEntryViewController& screen) {
  return std::static_pointer_cast<BindPhoneViewController>(screen.sharedController());
}

}  // namespace

void BindPhoneViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return BindPhoneViewController::create(); });
}

void BindPhoneViewController::viewDidLoad() {
  PhoneEntryViewController::viewDidLoad();
  auto self = selfOf(*this);
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  if (showSkip_) {
    const Value userInfo = NSUserDefaults::standardUserDefaults().objectForKey(kUserInfo);
    // Without a stored user object this stays false and the skip item is shown; the is_object()
    // test comes first because value() throws on anything else.
    const bool forced = userInfo.is_object() && Utility::boolWithObject(userInfo.value("forced_protected", Value()), false);
    if (!forced) {
      navigationItem().setRightBarButtonItem(
          VTCustomUI::itemWithTitle(kSkipTitle, VTCustomUI::Action(self, &BindPhoneViewController::skipAction)));
    }
  }
  setViewCountryCode("+86");
  checkButtonStatus();
}

// Forced protection is tested first, so it wins when both flags are set.
void BindPhoneViewController::backVC() {
  if (isForcedProtected_) {
    auto sheet = UIActionSheet::create(kSignOutTitle, std::weak_ptr<UIActionSheetDelegate>(selfOf(*this)), kCancel,
                                       kSignOutButton);
    sheet->showInView(view());
    return;
  }
  if (showSkip_) {
    back_bindphone();
    return;
  }
  VTViewController::backVC();
}

// The pop takes the screen out of its stack, so didMoveToParentViewController calls abandonSignIn
// once more while showSkip_ is set.
void BindPhoneViewController::back_bindphone() {
  VTSessionManager::sharedInstance().setLogined(false);
  VTViewController_Login::abandonSignIn();
  if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void BindPhoneViewController::didMoveToParentViewController(UIViewController* parent) {
  PhoneEntryViewController::didMoveToParentViewController(parent);
  if (!parent && showSkip_) VTViewController_Login::abandonSignIn();
}

void BindPhoneViewController::actionSheetClickedButtonAtIndex(UIActionSheet&, long buttonIndex) {
  // Index 0 is the sign-out button; cancelling leaves the user on this screen.
  if (buttonIndex != 0) return;
  if (auto delegate = AppDelegate::shared()) delegate->request_logoff();
  VTSessionManager::sharedInstance().logout();
}

void BindPhoneViewController::skipAction() {
  auto alert = UIAlertView::create("", kSkipMessage, std::weak_ptr<UIAlertViewDelegate>(selfOf(*this)), kSkipButton);
  alert->setTag(kSkipAlertTag);
  alert->show();
}

// The sign-in is announced as complete when the skip notice is answered, not when skip is tapped.
// The alert about a number bound elsewhere carries the other tag and needs no action.
void BindPhoneViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, long) {
  if (alertView.tag() == kSkipAlertTag) NSNotificationCenter::defaultCenter().postNotificationName(kChengfanLoginSuccess);
}

void BindPhoneViewController::btn_next_touchUpInside() { requestCheckPhone(); }

void BindPhoneViewController::requestCheckPhone() {
  // Copied so that the closure holds the number itself and not this screen.
  const int loginStatus = loginStatus_;
  checkPhone(
      Bmr_Host(), Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId)),
      "1",
      [loginStatus](LoginVerifyCodeViewController& verify) {
        verify.setCodeType(2);
        verify.setLogin_status(loginStatus);
      },
      [](PhoneEntryViewController& screen, const SignInRequest::Answer& answer) {
        // The refusal arrives inside an answer that counts as succeeded. A missing code reads as
        // null, which is not -2, so it falls through to the toast.
        if (answer.succeeded() && answer.envelope.value("code", Value()) == -2) {
          auto alert = UIAlertView::create("", kBoundElsewhere, std::weak_ptr<UIAlertViewDelegate>(selfOf(screen)),
                                           kAlertButton);
          alert->setTag(kBoundAlertTag);
          alert->show();
          return;
        }
        screen.toast(Value(answer.message()));
      });
}
