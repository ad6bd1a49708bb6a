#include "app/shell/AppDelegate.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

#include "app/core/BmrHost.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "app/settings/UpdateViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"

namespace {

constexpr std::size_t kEventBatchSize = 50;
constexpr double kEventPauseSeconds = 5.0;

bool delivered(const std::string& answer) {
  const Value envelope = Utility::parseHttpResponse(answer);
  return std::trunc(envelope["success"].get<double>()) == 1 && std::trunc(envelope["code"].get<double>()) == 1;
}

}  // namespace

void AppDelegate::request_logoff() {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  Value body = Value::object();
  // A value that is not stored stays out of the body.
  const std::pair<const char*, const char*> fields[] = {{"device_id", kCacheDeviceId},
                                                        {"bmr_user_id", kUserDefaultsBmrUserId}};
  for (const auto& [field, key] : fields) {
    const Value stored = defaults.objectForKey(key);
    if (stored.is_string() || stored.is_number()) body[field] = stored;
  }
  WebService::request_server(
      Bmr_Host() + "/api/bmr/logoff", body, "text", [](const WebService::Operation&, const Data&) {},
      [](const WebService::Operation&, const NSError&) {});
}

std::shared_ptr<AppDelegate> AppDelegate::create() { return std::shared_ptr<AppDelegate>(new AppDelegate()); }

std::shared_ptr<AppDelegate> AppDelegate::shared() {
  return std::dynamic_pointer_cast<AppDelegate>(UIApplication::sharedApplication().delegate());
}

bool AppDelegate::canChangeBadge() const {
  // This platform asks no permission for the badge: it is always allowed.
  return true;
}

void AppDelegate::changeApplicationBadge(unsigned long number) {
  UIApplication& application = UIApplication::sharedApplication();
  if (!canChangeBadge() || static_cast<long>(number) == application.applicationIconBadgeNumber()) return;
  application.setApplicationIconBadgeNumber(static_cast<long>(number));
}

bool AppDelegate::isFeedbackView(const std::shared_ptr<UIView>& popupView) {
  return popupView && feedBackVC_ && feedBackVC_->viewIfLoaded() == popupView;
}

void AppDelegate::onPopViewRemove(const std::shared_ptr<UIView>& popupView) {
  if (!isFeedbackView(popupView)) return;
  feedBackVC_.reset();
  isShowingFeedback_ = false;
}

void AppDelegate::closeScreenShot() {
  if (!screenShareVC_) return;
  isShowingScreenShare_ = false;
  // Dropped only after its view is off the window, as the popup may be the caller.
  const std::shared_ptr<UIViewController> popup = std::move(screenShareVC_);
  if (auto view = popup->viewIfLoaded()) view->removeFromSuperview();
}

void AppDelegate::startUploadEvent(bool wait) {
  if (isUploading_) return;
  isUploading_ = true;
  uploadEvents(wait);
}

void AppDelegate::uploadEvents(bool wait) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto pass = [weak] {
    if (auto self = weak.lock()) self->uploadPass();
  };
  if (wait) {
    DispatchQueue::global().after(kEventPauseSeconds, pass);
  } else {
    DispatchQueue::global().async(pass);
  }
}

// One batch, on a global queue. The delivered records are removed from the log as it stands after
// the answer, so events recorded while the batch was on its way stay for the next pass.
void AppDelegate::uploadPass() {
  const Value batch = Utility::oldestEvents(kEventBatchSize);
  if (batch.empty()) return finishUpload();
  Value body = {{"events", batch}};
  body["bmr_user_id"] = Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kUserDefaultsBmrUserId));
  if (!delivered(WebService::requestSync(bmr_public_host() + "/api/bmr/upload-events", body))) return finishUpload();
  Utility::removeOldestEvents(batch.size());
  uploadEvents(true);
}

void AppDelegate::finishUpload() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  DispatchQueue::main().async([weak] {
    if (auto self = weak.lock()) self->isUploading_ = false;
  });
}

void AppDelegate::updateView(const std::shared_ptr<UIView>& view, long buttonIndex) {
  if (view && view->tag() == kUpdateViewTag && buttonIndex == UpdateViewController::kUpdateIndex) {
    UIApplication::sharedApplication().openURL(download_url_);
  }
  if (updateVC_) updateVC_->view()->removeFromSuperview();
}
