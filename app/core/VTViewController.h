#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/core/Contact.h"
#include "app/core/LeavingRule.h"
#include "app/im/SRAlertViewDelegate.h"
#include "platform/foundation/NSRange.h"
#include "platform/foundation/ValueFwd.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIGestureRecognizerDelegate.h"
#include "platform/uikit/UIViewController.h"

class NSNotification;
class ProgressHUD;
class UINavigationBar;

// The base of nearly every native screen: a light grey page with the standard back button,
// portrait only, keyboard hooks, a waiting indicator around server requests, tips, toasts and
// one-button alerts, the per-user folder and the stores and phone grouping the screens share.
// Screens override the hooks they need (backVC, the keyboard hooks, setViewCountryCode, the
// alert and share-dialog answers). Main thread.
class VTViewController : public UIViewController,
                         public LeavingRule,
                         public UIAlertViewDelegate,
                         public UIGestureRecognizerDelegate,
                         public SRAlertViewDelegate {
 public:
  static constexpr const char* kBackgroundColor = "f6f6f6";
  static constexpr const char* kWaitingText = "请稍候...";
  static constexpr const char* kSigningInText = "正在登录...";
  static constexpr const char* kTipOkIcon = "set_ok_icon";
  static constexpr const char* kTipErrorIcon = "set_error_icon";
  static constexpr double kTipDuration = 2.0;
  static constexpr const char* kAlertButton = "确定";
  static constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss";
  static constexpr const char* kLoginHelpPage = "%@/bmrhelp/login/list-login.html";
  static constexpr const char* kLoginHelpTitle = "登录问题";

  static std::shared_ptr<VTViewController> create();
  VTViewController() = default;
  ~VTViewController() override;

  // The initial screen of the storyboard of that name; without a name, of the storyboard named
  // exactly like the class T. Null when no such storyboard is registered.
  template <class T = VTViewController>
  static std::shared_ptr<UIViewController> initFromNib(const std::optional<std::string>& name = std::nullopt) {
    return initFromNibNamed(name ? *name : className(typeid(T)));
  }
  static std::shared_ptr<UIViewController> initFromNibNamed(const std::string& storyboard);
  static std::string className(const std::type_info& type);

  void viewDidLoad() override;
  unsigned supportedInterfaceOrientations() const override;

  // The back button's action: pops this screen, animated.
  virtual void backVC();
  // A swipe that does what the back button does runs backVC.
  void swipeBack() override { backVC(); }
  void back(UIControl& sender);
  const std::shared_ptr<UIButton>& backBtn() const { return backBtn_; }

  virtual void keyboardWillShow(const NSNotification& notification);
  virtual void keyboardWillHide(const NSNotification& notification);
  // Routes a frame change to one of the two hooks by where the keyboard ends.
  void keyboardWillChangeFrame(const NSNotification& notification);

  // White bar background and a line under the bar in the colour (hex text).
  void setNavBarBottomLine(UINavigationBar& bar, const std::string& hexColor);
  bool canRecord();
  virtual void setViewCountryCode(const std::string& code);
  std::string getCurrentTime() const;
  std::string documentsDirectory() const;

  // Feedback: a bottom toast (3.0 s, queued), the centred toast, a one-button alert, the waiting
  // indicator, the sign-in indicator and the 2.0 s tips.
  void toast(const Value& message);
  void showToastMessage(const Value& message);
  void showAlert(const std::string& message);
  void startLoading();
  void stopLoading();
  void showHUD(bool show);
  // On the key window, so it outlives the screen: a completion shows it whether or not its screen
  // is still there.
  static void showDialogTipSuccess(const std::string& message);
  void showDialogTipError(const std::string& message);
  // A tip with an icon over `view` that hides itself after kTipDuration, kept in sight when the view
  // leaves (UIMessagePlacement); also used by screens that are no base screen (the web container).
  static std::shared_ptr<ProgressHUD> makeTip(const std::shared_ptr<UIView>& view, const char* icon,
                                              const std::string& message);
  const std::shared_ptr<ProgressHUD>& hudProgress() const { return hudProgress_; }
  bool progressStarting() const { return progressStarting_; }

  // The phone field's text and selection before the latest edit, written by the sign-in screens.
  const std::string& previousTextFieldContent() const { return previousTextFieldContent_; }
  void setPreviousTextFieldContent(const std::string& text) { previousTextFieldContent_ = text; }
  NSRange previousSelection() const { return previousSelection_; }
  void setPreviousSelection(const NSRange& range) { previousSelection_ = range; }
  // Phone grouping while typing, against the text saved before the edit.
  void formatPhoneNumberByCode(const std::string& code, UITextField& field);
  void formatPhoneNumberCN(UITextField& field);
  void formatPhoneNumberHK(UITextField& field);

  // The local favourites of the signed-in user and the collected phone-book people.
  Value getLocalFavorite() const;
  Value saveLocalFavorite(const Value& list) const;
  std::vector<Contact> getLocalCollection() const;
  void save_collection(std::int32_t contactId, const std::string& time) const;
  void delete_collection(std::int32_t contactId) const;
  bool isExist_collection(std::int32_t contactId) const;

  // The login help page in a light-app screen, pushed on this screen's stack.
  void openLoginQa();
  // The login help page on the tenant host.
  static std::string loginHelpAddress();
  // The share-to-chat dialog for the IM service's pending share; its tap comes back to
  // alertViewDidClickBtn, empty here: the screens that open it send the share on "发送".
  void showShareView();
  void alertViewDidClickBtn(long tag, SRAlertView& view) override;

 private:
  std::shared_ptr<ProgressHUD> hudProgress_;
  bool progressStarting_ = false;
  std::shared_ptr<UIButton> backBtn_;
  std::string previousTextFieldContent_;
  NSRange previousSelection_;
};
