// The page's actions about the device: its identity, network and position, the other applications
// it has, the usage events a page records and a screenshot of the screen.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "app/core/LocalImageMng.h"
#include "app/core/ValueFields.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIScreen.h"
#include "platform/webkit/UIWebView.h"

namespace {

using ValueFields::member;

// Nothing for a number out of range: the parameter error.
std::optional<std::int64_t> integerOf(const Value& value, std::int64_t defaultValue) {
  // An empty optional means the number was refused, so callers test it before dereferencing; a 0
  // inside it is an ordinary value.
  return ValueFields::pageNumber<std::int64_t>(value, defaultValue);
}

// The location failures share this shape, so a page can test for code -1 and show the message.
Value locationFailure(const std::string& message) { return Value{{"code", -1}, {"message", message}}; }

}  // namespace

void MainViewController::getDeviceInfo_callback(const BridgeCommand& command) {
  const NSBundle& bundle = NSBundle::mainBundle();
  const UIScreen& screen = UIScreen::mainScreen();
  CGSize size = screen.bounds().size;
  const UIInterfaceOrientation orientation = UIApplication::sharedApplication().statusBarOrientation();
  // The status bar orientation tells how the screen is turned. Swapping the sides in landscape
  // makes the resolution read the same however the device is held: bounds of 667 by 375 at scale 2
  // become 375 by 667 and are reported as "750*1334".
  if (orientation == UIInterfaceOrientationLandscapeLeft || orientation == UIInterfaceOrientationLandscapeRight) {
    std::swap(size.width, size.height);
  }
  char resolution[64];
  // Bounds are in points, so each side is multiplied by the scale to give pixels; %.0f rounds away
  // any fraction.
  std::snprintf(resolution, sizeof resolution, "%.0f*%.0f", size.width * screen.scale(), size.height * screen.scale());
  const Value info = {
      {"deviceId", Utility::noneNullString(NSUserDefaults::standardUserDefaults().objectForKey(kCacheDeviceId))},
      {"osVersion", UIDevice::currentDevice().systemVersion()},
      {"appId", bundle.bundleIdentifier()},
      {"phoneType", "ios"},
      {"deviceName", Utility::getDeviceName()},
      {"appVersion", Utility::noneNullString(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"))},
      {"resolution", resolution},
      {"brand", "Apple"},
      {"manufacturer", "Apple"}};
  answer(command, BridgeCommandStatus::OK, info);
}

void MainViewController::getNetType_callback(const BridgeCommand& command) {
  // Stays in place if the status matches none of the cases, so the page always gets a result
  // string.
  std::string type = "unknown";
  switch (Reachability::reachabilityForInternetConnection().currentReachabilityStatus()) {
    case Reachability::Status::NotReachable:
      type = "none";
      break;
    case Reachability::Status::ReachableViaWiFi:
      type = "wifi";
      break;
    case Reachability::Status::ReachableViaWWAN:
      // This machine tells no radio technology.
      type = "unknown";
      break;
  }
  answer(command, BridgeCommandStatus::OK, Value{{"result", type}});
}

// --- Location

void MainViewController::getDeviceLocation_callback(const BridgeCommand& command) {
  // Both parameter checks come before any member is touched, so a malformed request leaves one
  // that is already waiting undisturbed.
  const Value options = command.argumentAtIndex(0);
  if (!options.is_object()) {
    sendParamErrorToCordova(command);
    return;
  }
  const auto accuracy = integerOf(member(options, "targetAccuracy"), 100);
  if (!accuracy) {
    sendParamErrorToCordova(command);
    return;
  }
  // The request still waiting is given up; its page hears so rather than waiting on.
  if (cmd_device_location_) {
    answer(*cmd_device_location_, BridgeCommandStatus::Error, locationFailure("定位失败"));
  }
  // One slot holds the waiting request, and the delegate methods answer whatever is in it. From
  // here on, each early exit has to empty the slot before returning, or a later request would
  // answer this command a second time.
  cmd_device_location_ = command;
  // Kept in a member because it is used twice: as the accuracy asked of the location manager and
  // as the accuracy reported by getPostion.
  actualAccuracy_ = static_cast<double>(*accuracy);

  if (!CLLocationManager::locationServicesEnabled()) {
    auto alert = UIAlertView::create("", "请在设置里面开启应用程序的定位服务", {}, "OK");
    alert->show();
    cmd_device_location_.reset();
    answer(command, BridgeCommandStatus::Error, locationFailure("定位服务未开启"));
    return;
  }
  const CLAuthorizationStatus status = CLLocationManager::authorizationStatus();
  // Only an outright refusal ends here. An undecided status goes on, since the authorization
  // request below is what prompts the user.
  if (status == kCLAuthorizationStatusDenied || status == kCLAuthorizationStatusRestricted) {
    cmd_device_location_.reset();
    answer(command, BridgeCommandStatus::Error, locationFailure("定位失败"));
    return;
  }
  // The old manager is stopped before it is replaced, so it doesn't go on updating for a request
  // that was already answered.
  if (locManager_) locManager_->stopUpdatingLocation();
  locManager_ = CLLocationManager::create();
  // The delegate must be set before updates start, because the position or the error arrives only
  // through the two delegate methods below.
  locManager_->setDelegate(std::static_pointer_cast<CLLocationManagerDelegate>(sharedMain()));
  locManager_->setDistanceFilter(10.0);
  locManager_->setDesiredAccuracy(actualAccuracy_);
  locManager_->requestAlwaysAuthorization();
  locManager_->startUpdatingLocation();
}

// Builds the page's answer from the coordinates alone; the last two parameters are ignored. The
// accuracy is the one the page requested, cut to a whole number, not a measured one: a
// targetAccuracy of 100 comes back as 100.
Value MainViewController::getPostion(double longitude, double latitude, const std::string&, int) const {
  return Value{{"longitude", longitude},
               {"latitude", latitude},
               {"accuracy", static_cast<std::int64_t>(actualAccuracy_)},
               {"isFromMock", true},
               {"provider", "gps"}};
}

void MainViewController::locationManagerDidUpdateLocations(CLLocationManager& manager,
                                                           const std::vector<CLLocation>& locations) {
  // One position is enough for a request, so updates stop at the first delivery, even when nobody
  // is waiting any more.
  manager.stopUpdatingLocation();
  if (!cmd_device_location_) return;
  // Copied out and the slot emptied before answering, so a further delivery finds nothing to
  // answer and a new request can take the slot.
  const BridgeCommand command = *cmd_device_location_;
  cmd_device_location_.reset();
  // These stand when the list is empty; the page then gets an OK answer with -1 for both.
  double longitude = -1;
  double latitude = -1;
  if (!locations.empty()) {
    // The newest position is last in the list.
    longitude = locations.back().coordinate.longitude;
    latitude = locations.back().coordinate.latitude;
  }
  answer(command, BridgeCommandStatus::OK, getPostion(longitude, latitude, "", 0));
}

void MainViewController::locationManagerDidFailWithError(CLLocationManager& manager, const NSError& error) {
  manager.stopUpdatingLocation();
  if (!cmd_device_location_) return;
  const BridgeCommand command = *cmd_device_location_;
  cmd_device_location_.reset();
  answer(command, BridgeCommandStatus::Error, locationFailure(error.localizedDescription));
}

// --- Other applications

void MainViewController::checkInstalledApps_callback(const BridgeCommand& command) {
  // A missing or non-dictionary argument gives null here, so the array test below covers it too.
  const Value apps = member(command.argumentAtIndex(0), "apps");
  if (!apps.is_array() || apps.empty()) {
    sendParamErrorToCordova(command);
    return;
  }
  Value installed = Value::array();
  for (const Value& app : apps) {
    // An entry that is no string is skipped rather than failing the whole request. The answer
    // holds the entries as the page wrote them, without "://", and may be an empty list.
    if (!app.is_string()) continue;
    if (UIApplication::sharedApplication().canOpenURL(app.get<std::string>() + "://")) installed.push_back(app);
  }
  answer(command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}, {"data", installed}});
}

void MainViewController::launchApp_callback(const BridgeCommand& command) {
  const std::string scheme = Utility::noneNullString(member(command.argumentAtIndex(0), "app"));
  if (scheme.empty()) {
    sendParamErrorToCordova(command);
    return;
  }
  const std::string address = scheme + "://";
  // Used twice: answered directly when nothing can open the address, and handed to openOutside
  // along with the question for the user.
  const Value failure = {{"code", -2}, {"message", "打开应用失败"}};
  if (!UIApplication::sharedApplication().canOpenURL(address)) {
    answer(command, BridgeCommandStatus::Error, failure);
    return;
  }
  openOutside(command, address, "是否离开应用，打开“" + scheme + "”？", failure);
}

// --- Usage events and the screenshot

void MainViewController::buryingPoint_callback(const BridgeCommand& command) {
  const Value options = command.argumentAtIndex(0);
  const std::string eventId = Utility::noneNullString(member(options, "eventId"));
  const auto eventType = integerOf(member(options, "eventType"), 0);
  const Value value = member(options, "value");
  const auto startTime = integerOf(member(options, "startTime"), 0);
  const auto endTime = integerOf(member(options, "endTime"), 0);
  // The three optionals are tested first, so the dereferences after them are sound. An end time is
  // required only for type 1: with startTime 1000 and endTime 0, type 0 passes and type 1 is
  // refused.
  const bool valid = eventType && startTime && endTime && !eventId.empty() && (*eventType == 0 || *eventType == 1) &&
                     value.is_object() && !Utility::noneNullString(member(value, "appcode")).empty() && *startTime > 0 &&
                     (*eventType != 1 || *endTime > 0);
  if (!valid) {
    sendParamErrorToCordova(command);
    return;
  }
  answer(command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}});
  // The check above limits the type to 0 or 1, so narrowing it to int loses nothing.
  Utility::saveEvens(eventId, value, *startTime, *endTime, static_cast<int>(*eventType));
}

void MainViewController::screenShot_callback(const BridgeCommand& command) {
  const Value options = command.argumentAtIndex(0);
  if (!options.is_object()) {
    sendParamErrorToCordova(command);
    return;
  }
  // Recorded before the capture, so the event counts attempts, including those that fail below.
  // With no web view the url is empty.
  Utility::saveEvens("20000_05_04",
                     Value{{"url", webView() ? webView()->request().url : ""}, {"title", navigationItem().title()}}, 0,
                     0, 0);
  std::shared_ptr<UIImage> picture = Utility::screenshot();
  if (picture && Utility::boolWithObject(member(options, "watermark"), false)) {
    picture = Utility::watermarkImage(picture, 16);
  }
  // An empty id covers both a failed capture and a failed save, so one test below handles the two.
  const std::string localId = picture ? LocalImageMng::saveImage(picture) : std::string();
  if (localId.empty()) {
    // No stored picture: an id would lead the page nowhere.
    answer(command, BridgeCommandStatus::Error, Value{{"code", -1}, {"message", "截屏失败"}});
    return;
  }
  // Granted before the answer goes out, so the page's scope already holds the id when the page
  // first uses it.
  PickedPictures::sharedInstance().grant(pictureScope(), localId);
  answer(command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}, {"localResourceId", localId}});
}
