#pragma once

#include <memory>
#include <string>

#include "app/core/PopupApplicationDelegate.h"
#include "app/settings/UpdateVCDelegate.h"
#include "platform/uikit/UIApplicationDelegate.h"

class UIViewController;
class UIWindow;
class UpdateViewController;

// The one object of the shell: the application's delegate, reached by every subsystem through
// UIApplication::sharedApplication().delegate().
class AppDelegate final : public UIApplicationDelegate,
                          public PopupApplicationDelegate,
                          public UpdateVCDelegate,
                          public std::enable_shared_from_this<AppDelegate> {
 public:
  static std::shared_ptr<AppDelegate> create();
  // The application's delegate when it is an AppDelegate, else null.
  static std::shared_ptr<AppDelegate> shared();

  // The application's main window; lock and popup views are laid on it.
  std::shared_ptr<UIWindow> window() const override { return window_; }
  void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }

  // Tells the tenant's server that this device signs out, just before every sign-out. Nobody waits
  // for the answer.
  void request_logoff();

  // The application icon's badge: set only when badges are permitted and the number changes.
  bool canChangeBadge() const;
  void changeApplicationBadge(unsigned long number);

  // The usage-event upload: batches of the oldest events to the public cloud, one loop at a time.
  // `wait` pauses before the first batch (when entering the background). Main thread only.
  void startUploadEvent(bool wait);
  void uploadEvents(bool wait);
  bool isUploading() const { return isUploading_; }

  // How the popup presenter moves popups: 0 slides them in and out, any other value fades.
  long popType() const override { return popType_; }
  void setPopType(long type) { popType_ = type; }
  // The shake-feedback popup while it is open, and whether one is showing (a shake opens no second).
  const std::shared_ptr<UIViewController>& feedBackVC() const { return feedBackVC_; }
  void setFeedBackVC(std::shared_ptr<UIViewController> screen) { feedBackVC_ = std::move(screen); }
  bool isShowingFeedback() const { return isShowingFeedback_; }
  void setIsShowingFeedback(bool showing) { isShowingFeedback_ = showing; }
  void onPopViewRemove(const std::shared_ptr<UIView>& popupView) override;
  // Fetches the activity configuration from the tenant's server (nothing without network), stores
  // its keys for the poster and has the image loader cache a poster that is still running.
  void getActivityConfig();
  // The activity poster is showing; the poster clears it when it closes.
  bool isShowActivity() const { return isShowActivity_; }
  void setIsShowActivity(bool showing) { isShowActivity_ = showing; }
  // The screenshot share popup, laid on the window while isShowingScreenShare; one at a time.
  bool isShowingScreenShare() const { return isShowingScreenShare_; }
  void setIsShowingScreenShare(bool showing) { isShowingScreenShare_ = showing; }
  const std::shared_ptr<UIViewController>& screenShareVC() const { return screenShareVC_; }
  void setScreenShareVC(std::shared_ptr<UIViewController> popup) { screenShareVC_ = std::move(popup); }
  // Takes the screenshot popup off the window and drops it; nothing without one.
  void closeScreenShot();
  bool isFeedbackView(const std::shared_ptr<UIView>& popupView) override;

  // What the last update check found: a newer version, where to get it, and the dialog shown for it
  // (its view tagged kUpdateViewTag). Looking at About sets isCheckNewV.
  static constexpr long kUpdateViewTag = 1990;
  bool isNewVersion() const { return isNewVersion_; }
  void setIsNewVersion(bool isNew) { isNewVersion_ = isNew; }
  bool isCheckNewV() const { return isCheckNewV_; }
  void setIsCheckNewV(bool checked) { isCheckNewV_ = checked; }
  const std::string& download_url() const { return download_url_; }
  void setDownload_url(std::string address) { download_url_ = std::move(address); }
  const std::shared_ptr<UpdateViewController>& updateVC() const { return updateVC_; }
  void setUpdateVC(std::shared_ptr<UpdateViewController> dialog) { updateVC_ = std::move(dialog); }
  // Update opens the download address; any button then takes the dialog down.
  void updateView(const std::shared_ptr<UIView>& view, long buttonIndex) override;

 private:
  AppDelegate() = default;
  void uploadPass();
  void finishUpload();

  std::shared_ptr<UIWindow> window_;
  bool isUploading_ = false;
  long popType_ = 0;
  std::shared_ptr<UIViewController> feedBackVC_;
  bool isShowingFeedback_ = false;
  bool isShowActivity_ = false;
  bool isShowingScreenShare_ = false;
  std::shared_ptr<UIViewController> screenShareVC_;
  bool isNewVersion_ = false;
  bool isCheckNewV_ = false;
  std::string download_url_;
  std::shared_ptr<UpdateViewController> updateVC_;
};
