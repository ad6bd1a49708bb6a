// Shake watching (accelerometer samples measured against the page's sensitivity, at most one result
// per callback delay) and the doodle screen opened on a page's picture.
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/core/ConsoleLog.h"
#include "app/core/ValueFields.h"
#include "app/core/LocalImageMng.h"
#include "app/core/Utility.h"
#include "app/scan/DrawViewController.h"
#include "app/signin/QNNavController.h"
#include "app/web/BridgeCommandDelegate.h"
#include "app/web/BridgeResult.h"
#include "app/web/MainViewController.h"
#include "app/web/PickedPictures.h"
#include "platform/device/AudioServices.h"
#include "platform/device/CMMotionManager.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UINavigationItem.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/webkit/UIWebView.h"

namespace {

// Turns accelerometer samples into results on one kept callback, and hands a page's picture to the
// drawing screen and back. Samples are measured on a serial queue, then judged on the main queue,
// where the watch number, the kept command and the time of the last shake live. Starting or
// stopping a watch raises that number, so samples still queued from an earlier watch are refused.
// The drawing side keeps just a callback id between opening the screen and storing the finished
// picture.
constexpr int kDefaultSensitivity = 18;
constexpr double kLeastInterval = 1000;
constexpr double kLeastDelay = 3000;

using ValueFields::member;

// The fallback 0 lies below both lower bounds, so a field that yields it ends up at 1000 ms for
// the interval or 3000 ms for the delay.
double numberOf(const Value& object, const char* key) {
  return Utility::numberWithObject(member(object, key), 0).get<double>();
}

}  // namespace

void MainViewController::watchShake_callback(const BridgeCommand& command) {
  const Value argument = command.argumentAtIndex(0);
  if (!argument.is_object()) return sendParamErrorToCordova(command);
  if (!motionManager_) motionManager_ = CMMotionManager::create();
  // The old updates stop and the number rises before the availability test, so even a refused
  // request ends the watch before it. An argument that is no object returns earlier and leaves a
  // running watch alone.
  motionManager_->stopAccelerometerUpdates();
  ++shakeWatch_;
  if (!motionManager_->isAccelerometerAvailable()) return sendParamErrorToCordova(command);

  // Out of an int's range is out of bounds like any other.
  int sensitivity = ValueFields::pageNumber<int>(member(argument, "sensitivity"), 0).value_or(kDefaultSensitivity);
  // Values outside 1 to 18 become 18 rather than the nearest bound: 0 and 25 both give 18.
  if (sensitivity > kDefaultSensitivity || sensitivity < 1) sensitivity = kDefaultSensitivity;
  double interval = numberOf(argument, "frequency");
  if (interval <= kLeastInterval) interval = kLeastInterval;
  double delay = numberOf(argument, "callbackDelay");
  if (delay < kLeastDelay) delay = kLeastDelay;
  const bool vibrating = Utility::boolWithObject(member(argument, "vibrating"), true);

  cmd_shake_ = command;
  // Zero lies far more than any usual delay before the present, so the first shake need not wait.
  last_callback_timestamp_ = 0;
  // The page counts in milliseconds and the motion manager in seconds: a requested 200 is raised
  // to 1000 and set as 1.
  motionManager_->setAccelerometerUpdateInterval(interval / 1000);
  BridgeResult started = BridgeResult::resultWithStatus(BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}});
  // Each later shake answers on this same callback id, so the first result must not close it.
  started.setKeepCallback(true);
  sendPluginResult(command, started);

  // The handler holds the container weakly, so a running watch does not keep a closed screen
  // alive.
  std::weak_ptr<MainViewController> weak = sharedMain();
  const unsigned long watch = shakeWatch_;
  motionManager_->startAccelerometerUpdatesToQueue(
      DispatchQueue::createSerial("watchShake"),
      [weak, watch, sensitivity, delay, vibrating](const CMAccelerometerData* data, const NSError* error) {
        if (error) ConsoleLog::write("motion error:" + error->localizedDescription);
        // Missing data counts as zero on each axis; the magnitude is then 0 and cannot exceed a
        // sensitivity of at least 1.
        const CMAcceleration a = data ? data->acceleration : CMAcceleration{};
        // An odd power of a negative axis can make the sum negative: its root is no number and never counts.
        const double magnitude =
            std::sqrt(std::pow(a.x, sensitivity) + std::pow(a.y, sensitivity) + std::pow(a.z, sensitivity));
        // The screen's state is the main thread's; samples reach it in arrival order.
        DispatchQueue::main().async([weak, watch, magnitude, sensitivity, delay, vibrating] {
          if (auto self = weak.lock()) self->shakeSample(watch, magnitude, sensitivity, delay, vibrating);
        });
      });
}

// Runs on the main queue for each sample. With sensitivity 18, 1.4 on one axis and 0 on the others
// gives about 20.7 and counts, while 1.3 gives about 10.6 and does not.
void MainViewController::shakeSample(unsigned long watch, double magnitude, int sensitivity, double delay,
                                     bool vibrating) {
  if (watch != shakeWatch_ || !cmd_shake_) return;
  const double now = static_cast<double>(NSDate::millisecondsSince1970(NSDate::date()));
  // Written as a negated "greater than" so that a magnitude that is no number is refused too; "<="
  // would let it through. With a delay of 3000, a shake 2999 ms after the last is dropped and one
  // at 3000 passes.
  if (!(magnitude > sensitivity) || now - last_callback_timestamp_ < delay) return;
  if (UIApplication::sharedApplication().applicationState() != UIApplicationStateActive) return;
  // Noted before the visibility test, so a shake on a hidden page still starts the delay, whereas
  // one in an inactive application does not.
  last_callback_timestamp_ = now;
  if (!isVisible_ || !isForeground_) return;
  if (vibrating) AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  BridgeResult shaken = BridgeResult::resultWithStatus(BridgeCommandStatus::OK, Value{{"code", 1}, {"message", ""}});
  shaken.setKeepCallback(true);
  sendPluginResult(*cmd_shake_, shaken);
}

void MainViewController::clearShake_callback(const BridgeCommand& command) {
  answer(command, BridgeCommandStatus::OK, Value{{"code", 0}, {"message", ""}});
  stopShakeWatching();
}

// Works with no watch running as well. Raising the number refuses samples already on their way to
// the main queue, which stopping the updates alone would not do.
void MainViewController::stopShakeWatching() {
  ++shakeWatch_;
  cmd_shake_.reset();
  if (motionManager_) motionManager_->stopAccelerometerUpdates();
  motionManager_.reset();
}

void MainViewController::graffiti_callback(const BridgeCommand& command) {
  const Value argument = command.argumentAtIndex(0);
  if (!argument.is_object()) return sendParamErrorToCordova(command);
  Value event = Value::object();
  event["url"] = webView() ? webView()->request().url : "";
  event["title"] = navigationItem().title();
  Utility::saveEvens("20000_05_03", event, 0, 0, 0);
  // The drawing ends long after this call returns, so the id is kept for draw_done; an empty one
  // means nobody is to be answered.
  drawCallbackId_ = command.callbackId().value_or("");

  const std::string url = Utility::noneNullString(member(argument, "url"));
  if (url.empty()) return sendParamErrorToCordova(command);
  const std::string rightBtn = Utility::noneNullString(member(argument, "rightBtn"));
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
    // A web picture is not loaded here: the drawing screen gets a null image and the address in
    // place of a local id.
    openDrawVC(nullptr, url, rightBtn);
    return;
  }
  // Only a stored picture's own id is looked up; any other text is refused, never a path.
  if (!LocalImageMng::isLocalId(url)) return sendParamErrorToCordova(command);
  // Another container's picture is as missing as one never stored.
  const bool mine = PickedPictures::sharedInstance().isGranted(pictureScope(), url);
  if (auto image = mine ? LocalImageMng::loadImage(url) : nullptr) {
    openDrawVC(image, url, rightBtn);
    return;
  }
  // Code -2 tells a well-formed id with no picture for this page from the -1 of a bad argument.
  answer(command, BridgeCommandStatus::Error, Value{{"code", -2}, {"message", "找不到localId对应的图片"}});
}

void MainViewController::openDrawVC(const std::shared_ptr<UIImage>& image, const std::string& localId,
                                    const std::string& rightBtn) {
  auto board = UIStoryboard::storyboardWithName(DrawViewController::kStoryboard);
  auto draw = board ? std::dynamic_pointer_cast<DrawViewController>(board->instantiateInitialViewController()) : nullptr;
  if (!draw) return;
  draw->setImage_result(image);
  draw->setLocalResourceId(localId);
  // Through this delegate the finished drawing comes back to draw_done.
  draw->setDelegate_draw(std::static_pointer_cast<DrawViewDelegate>(sharedMain()));
  draw->setNav_right_title(rightBtn);
  presentViewController(QNNavController::create(draw), true);
}

bool MainViewController::respondsToDrawOperation(DrawViewDelegate::Operation) const { return true; }

void MainViewController::draw_done(const std::shared_ptr<UIImage>& image) {
  // A null image leaves the id empty; nothing is granted then, and the answer carries the empty
  // id.
  const std::string localId = image ? LocalImageMng::saveImage(image) : std::string();
  // The drawing is this page's own picture, to read back and upload like a picked one.
  if (!localId.empty()) PickedPictures::sharedInstance().grant(pictureScope(), localId);
  if (drawCallbackId_.empty()) return;
  if (auto answers = commandDelegate()) {
    answers->sendPluginResult(
        BridgeResult::resultWithStatus(BridgeCommandStatus::OK,
                                       Value{{"code", 0}, {"message", ""}, {"localResourceId", localId}}),
        drawCallbackId_);
  }
}
