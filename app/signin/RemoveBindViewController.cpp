/*
 * Shows the phone number stored in the user defaults and offers two ways on: replace it through a
 * pushed binding screen, or have the server remove it. Removal runs from the bar button to an
 * action sheet, then past a check of the stored user info, and only then to the request. When the
 * server confirms, the stored protection state is rewritten, the screen is popped if it still sits
 * in a stack, and a notification goes out.
 */
#include "app/signin/RemoveBindViewController.h"

#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/Utility.h"
#include "app/core/UtilityKeys.h"
#include "app/core/VTCustomUI.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/settings/SettingsKeys.h"
#include "app/signin/BindPhoneViewController.h"
#include "app/signin/LoginUtil.h"
#include "app/signin/SignInKeys.h"
#include "app/signin/SignInRequest.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"

namespace {

constexpr CGFloat kRemoveBindInset = 20;

// The cast is unchecked; it holds because the argument is already of this class.
std::shared_ptr<RemoveBindViewController> selfOf(RemoveBindViewController& screen) {
  return std::static_pointer_cast<RemoveBindViewController>(screen.sharedController());
}

}  // namespace

void RemoveBindViewController::registerStoryboard() {
  UIStoryboard::registerInitialViewController(kStoryboard, [] { return RemoveBindViewController::create(); });
}

void RemoveBindViewController::viewDidLoad() {
  VTViewController::viewDidLoad();
  auto self = selfOf(*this);
  navigationItem().setTitleView(VTCustomUI::titleLabel(kTitle));
  navigationItem().setRightBarButtonItem(
      VTCustomUI::itemWithTitle(kMoreTitle, VTCustomUI::Action(self, &RemoveBindViewController::moreAction)));

  const CGFloat width = UIScreen::mainScreen().bounds().size.width;
  // On a screen 375 wide the label starts at 20 and is 375 - 40 = 335 wide, so both margins are
  // equal.
  lblPhone_ = UILabel::create({{kRemoveBindInset, 40}, {width - 2 * kRemoveBindInset, 24}});
  lblPhone_->setFont(UIFont::systemFontOfSize(16));
  lblPhone_->setTextAlignment(NSTextAlignmentCenter);
  lblPhone_->setAdjustsFontSizeToFitWidth(true);
  // Read once, while the view loads; nothing in this class sets the label's text again if the
  // stored number changes later.
  const std::string phone = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kBindPhone));
  lblPhone_->setText(kPhonePrefix + phone);
  view()->addSubview(lblPhone_);

  btn_change_ = UIButton::buttonWithType(UIButtonTypeCustom);
  btn_change_->setFrame({{kRemoveBindInset, 100}, {width - 2 * kRemoveBindInset, 44}});
  btn_change_->setTitle(kChangeTitle, UIControlStateNormal);
  LoginUtil::setNextButtonState(*btn_change_);
  btn_change_->layer().setCornerRadius(5);
  btn_change_->setClipsToBounds(true);
  btn_change_->addTarget(self, &RemoveBindViewController::btn_changePhone_touchUpInside, UIControlEventTouchUpInside);
  view()->addSubview(btn_change_);
}

void RemoveBindViewController::moreAction() {
  auto sheet = UIActionSheet::create("", std::weak_ptr<UIActionSheetDelegate>(selfOf(*this)), kCancel, kUnbindButton);
  sheet->showInView(view());
}

void RemoveBindViewController::actionSheetClickedButtonAtIndex(UIActionSheet&, long buttonIndex) {
  // Only index 0 goes on towards the removal; every other index leaves the binding alone.
  if (buttonIndex != 0) return;
  const Value userInfo = NSUserDefaults::standardUserDefaults().objectForKey(kUserInfo);
  // The type test must come first, because value() throws on JSON that is not an object. User info
  // of another kind counts as not forced.
  if (userInfo.is_object() && Utility::boolWithObject(userInfo.value("forced_protected", Value()), false)) {
    auto alert = UIAlertView::create("", kForcedMessage, std::weak_ptr<UIAlertViewDelegate>(selfOf(*this)), kAlertButton);
    alert->show();
    return;
  }
  requestRemoveBind();
}

void RemoveBindViewController::btn_changePhone_touchUpInside() {
  auto bind = std::dynamic_pointer_cast<BindPhoneViewController>(
      VTViewController::initFromNibNamed(BindPhoneViewController::kStoryboard));
  auto navigation = navigationController();
  if (!bind || !navigation) return;
  // Set before the push, so the screen has its setting by the time it is shown.
  bind->setShowSkip(false);
  navigation->pushViewController(bind, true);
}

void RemoveBindViewController::requestRemoveBind() {
  // Leaves before startLoading, so this path has no loading state to end.
  if (!VTNetworkManager::sharedInstance().isReachable()) {
    toast(Value(kNoNetworkToast));
    return;
  }
  startLoading();
  const Value body = {{"bmr_user_id", Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(
                                          kUserDefaultsBmrUserId))}};
  // Held weakly, so a pending request does not keep a closed screen alive.
  std::weak_ptr<RemoveBindViewController> weak = selfOf(*this);
  SignInRequest::post(Bmr_Host() + "/api/bmr/unbind-phone", body, [weak](const SignInRequest::Answer& answer) {
    // The server has unbound whether or not the user is still on this screen: what is stored
    // follows it either way.
    auto screen = weak.lock();
    // Comes before the outcome is looked at, so success, refusal and failure all end the loading.
    if (screen) screen->stopLoading();
    if (!answer.ok()) return;
    if (answer.done()) {
      NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
      // The stored values change before the notification is posted, so an observer that reads them
      // then finds the phone already removed.
      defaults.setBool(false, kUserDefaultsAccountProtectStatus);
      defaults.setBool(true, kUserDefaultsIsCheckProrect);
      defaults.setString("", kBindPhone);
      if (auto navigation = screen ? screen->navigationController() : nullptr) navigation->popViewControllerAnimated(true);
      NSNotificationCenter::defaultCenter().postNotificationName(kUnbindPhoneSuccess);
      return;
    }
    if (screen) screen->toast(Value(answer.message()));
  });
}
