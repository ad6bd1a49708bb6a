/*
 * Keeps the state of the one audio session behind a single mutex and settles the microphone
 * permission. A permission that is already decided is reported inside the request call itself; an
 * undecided one travels through the main queue to a global queue, where the stored user answer
 * turns it into Granted or Denied. Callbacks and the deployment lookup run with the mutex
 * released, because std::mutex is not recursive and a callback may well call back into the
 * session.
 */
#include "platform/device/AVAudioSession.h"

#include <nlohmann/json.hpp>

#include <array>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"

namespace {

AVAudioSessionRecordPermission deployedPermission() {
  // A missing or non-object "device", a missing or non-string setting and an unknown word all end
  // in Granted, so a misspelt value such as "Denied" with a capital grants the microphone.
  const Value& deployment = NSBundle::mainBundle().deployment();
  const auto device = deployment.find("device");
  if (device == deployment.end() || !device->is_object()) return AVAudioSessionRecordPermission::Granted;
  const auto setting = device->find("record_permission");
  if (setting == device->end() || !setting->is_string()) return AVAudioSessionRecordPermission::Granted;
  const std::string text = setting->get<std::string>();
  if (text == "denied") return AVAudioSessionRecordPermission::Denied;
  if (text == "undetermined") return AVAudioSessionRecordPermission::Undetermined;
  return AVAudioSessionRecordPermission::Granted;
}

}  // namespace

AVAudioSession& AVAudioSession::sharedInstance() {
  static AVAudioSession session;
  return session;
}

AVAudioSession::AVAudioSession() { reset(); }

void AVAudioSession::reset() {
  // Read before locking, so the mutex covers just the assignments.
  const AVAudioSessionRecordPermission permission = deployedPermission();
  std::lock_guard lock(mutex_);
  permission_ = permission;
  userAnswer_ = true;
  category_ = AVAudioSessionCategorySoloAmbient;
  active_ = false;
}

AVAudioSessionRecordPermission AVAudioSession::recordPermission() const {
  std::lock_guard lock(mutex_);
  return permission_;
}

void AVAudioSession::requestRecordPermission(std::function<void(bool granted)> response) {
  AVAudioSessionRecordPermission permission;
  {
    std::lock_guard lock(mutex_);
    permission = permission_;
  }
  // Works on the copy taken under the lock, so the response may itself ask for recordPermission()
  // without deadlock.
  if (permission != AVAudioSessionRecordPermission::Undetermined) {
    if (response) response(permission == AVAudioSessionRecordPermission::Granted);
    return;
  }
  // A person answers a prompt only after the asking turn of the main loop has ended, so the caller
  // always returns first; the reply then comes on a worker and the first answer is the one kept.
  DispatchQueue::main().async([this, response = std::move(response)]() mutable {
    // The outer lambda is mutable so that the response can be moved on instead of copied.
    DispatchQueue::global().async([this, response = std::move(response)] {
      bool granted;
      {
        std::lock_guard lock(mutex_);
        // Checked again because the decision may have changed since the request. If two requests
        // overlap and the answer is switched from true to false between their replies, the first
        // stores Granted and the second finds it decided and reports Granted too.
        if (permission_ == AVAudioSessionRecordPermission::Undetermined) {
          permission_ = userAnswer_ ? AVAudioSessionRecordPermission::Granted : AVAudioSessionRecordPermission::Denied;
        }
        granted = permission_ == AVAudioSessionRecordPermission::Granted;
      }
      if (response) response(granted);
    });
  });
}

bool AVAudioSession::setCategory(const std::string& category) {
  // The count must match the list: with too few names the remaining entries would be null and the
  // comparison below would read through them.
  static const std::array<const char*, 5> known = {AVAudioSessionCategoryAmbient, AVAudioSessionCategorySoloAmbient,
                                                   AVAudioSessionCategoryPlayback, AVAudioSessionCategoryRecord,
                                                   AVAudioSessionCategoryPlayAndRecord};
  for (const char* name : known) {
    if (category == name) {
      std::lock_guard lock(mutex_);
      category_ = category;
      return true;
    }
  }
  return false;
}

std::string AVAudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

bool AVAudioSession::setActive(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
  return true;
}

bool AVAudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

void AVAudioSession::setDeviceRecordPermission(AVAudioSessionRecordPermission permission) {
  std::lock_guard lock(mutex_);
  permission_ = permission;
}

void AVAudioSession::setUserAnswer(bool grant) {
  std::lock_guard lock(mutex_);
  // Read when a pending reply runs, not when the request was made; a permission already decided is
  // not altered.
  userAnswer_ = grant;
}
