#include "app/shell/AppDelegate.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <utility>

#include "app/core/BmrHost.h"
#include "app/core/ConsoleLog.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/VTNetworkManager.h"
#include "app/core/WebService.h"
#include "app/scan/ActivityController.h"
#include "app/settings/UpdateViewController.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/services/ImageLoader.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"

namespace {

constexpr std::size_t kEventBatchSize = 50;
constexpr double kEventPauseSeconds = 5.0;

constexpr const char* kActivityOpenUrlKey = "activity_open_url";
constexpr const char* kActivityConfigKey = "activity_config";
constexpr const char* kDeadlineKey = "deadline";
constexpr const char* kActiveTimeKey = "active_time";

bool accepted(const Value& envelope) {
  return std::trunc(envelope["success"].get<double>()) == 1 && std::trunc(envelope["code"].get<double>()) == 1;
}

bool delivered(const std::string& answer) { return accepted(Utility::parseHttpResponse(answer)); }

void storeActivityConfig(const Value& config) {
  NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
  const std::string picture = Utility::noneNullString(config.value("pic_url", Value()));
  const std::string activityId = Utility::noneNullString(config.value("activity_id", Value()));
  const Value deadline = Utility::numberWithObject(config.value(kDeadlineKey, Value()), 0);
  defaults.setObject(picture, ActivityController::kPictureKey);
  defaults.setObject(activityId, ActivityController::kActivityIdKey);
  defaults.setObject(deadline, kDeadlineKey);
  defaults.setObject(Utility::numberWithObject(config.value(kActiveTimeKey, Value()), 0), kActiveTimeKey);
  defaults.setObject(Utility::noneNullString(config.value("open_url", Value())), kActivityOpenUrlKey);
  defaults.setObject(config, kActivityConfigKey);
  defaults.synchronize();
  // Only a poster that has not ended is worth its download; the start is the poster's own test.
  const double now = std::trunc(NSDate::timeIntervalSince1970(NSDate::date())) * 1000.0;
  if (!picture.empty() && !activityId.empty() && deadline.get<double>() > now) {
    ImageLoader::sharedLoader().prefetchURLs({picture});
  }
}

}  // namespace

// Every answer, failures included, is to be followed by the poster check, which comes with the
// shell's side of the poster.
void AppDelegate::getActivityConfig() {
  if (!VTNetworkManager::sharedInstance().isReachable()) return;
  WebService::request_server(
      Bmr_Host() + "/api/bmr/get-activity-config", Value(), "text",
      [](const WebService::Operation& operation, const Data& answer) {
        const std::string text(answer.begin(), answer.end());
        ConsoleLog::write(ConsoleLog::maskSecrets(text));
        if (!operation || operation->statusCode() != 200) return;
        const Value envelope = Utility::parseHttpResponse(text);
        if (!accepted(envelope)) return;
        const Value config = envelope["data"].value("config", Value());
        if (config.is_object()) {
          storeActivityConfig(config);
          return;
        }
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject("", ActivityController::kPictureKey);
        defaults.setObject("", kActivityOpenUrlKey);
        defaults.synchronize();
      },
      [](const WebService::Operation&, const NSError&) {});
}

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
