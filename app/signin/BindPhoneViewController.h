#pragma once

#include <memory>
#include <string>

#include "app/signin/PhoneEntryViewController.h"
#include "platform/uikit/UIActionSheet.h"

// The first step of binding a phone to the account: a country code and a number that
// "check-phone" (type "1") finds free; the SMS code screen then proves it and binds it. In the
// sign-in flow it may be skipped and back ends the unfinished sign-in; under an enterprise that
// forces protection back offers only signing out. The initial screen of the storyboard
// "BindPhoneViewController". Main thread.
class BindPhoneViewController final : public PhoneEntryViewController, public UIActionSheetDelegate {
 public:
  static constexpr const char* kStoryboard = "BindPhoneViewController";
  static constexpr const char* kTitle = "绑定手机号";
  static constexpr const char* kSkipTitle = "跳过";
  static constexpr const char* kBoundElsewhere = "该手机号已被绑定";
  static constexpr const char* kSkipMessage = "可在【我的】－【设置】－【帐号保护】中绑定手机号";
  static constexpr const char* kSkipButton = "我知道了";
  static constexpr const char* kSignOutTitle = "退出后，你将不再收到来自岚拓澄帆的消息";
  static constexpr const char* kSignOutButton = "退出登录";
  static constexpr const char* kCancel = "取消";
  static constexpr long kSkipAlertTag = 100;
  static constexpr long kBoundAlertTag = 200;

  static std::shared_ptr<BindPhoneViewController> create() { return std::make_shared<BindPhoneViewController>(); }
  static void registerStoryboard();

  bool showSkip() const { return showSkip_; }
  void setShowSkip(bool show) { showSkip_ = show; }
  bool is_forced_protected() const { return isForcedProtected_; }
  void setIs_forced_protected(bool forced) { isForcedProtected_ = forced; }
  int login_status() const { return loginStatus_; }
  void setLogin_status(int status) { loginStatus_ = status; }

  void viewDidLoad() override;
  void backVC() override;
  // In the sign-in flow and under forced protection the swipe does what back does, and entries
  // wait for the screen.
  BackSwipe backSwipe() const override { return showSkip_ || isForcedProtected_ ? BackSwipe::Back : BackSwipe::Pop; }
  bool isForcedStep() const override { return showSkip_ || isForcedProtected_; }
  // Taken out of its stack by any road while a sign-in is under way: the sign-in ends.
  void didMoveToParentViewController(UIViewController* parent) override;
  void back_bindphone();
  void skipAction();
  void btn_next_touchUpInside();
  void requestCheckPhone();

  void alertViewClickedButtonAtIndex(UIAlertView& alertView, long buttonIndex) override;
  void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, long buttonIndex) override;

 protected:
  void nextAction() override { btn_next_touchUpInside(); }

 private:
  bool showSkip_ = false;
  bool isForcedProtected_ = false;
  int loginStatus_ = 0;
};
