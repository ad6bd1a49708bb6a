/*
 * Counts vibration requests and passes them to an optional presenter, both kept in function-local
 * statics that have no lock.
 */
#include "platform/device/AudioServices.h"

namespace {

std::size_t& vibrations() {
  static std::size_t count = 0;
  return count;
}

std::function<void()>& presenter() {
  static std::function<void()> shown;
  return shown;
}

}  // namespace

void AudioServicesPlaySystemSound(SystemSoundID soundId) {
  if (soundId != kSystemSoundID_Vibrate) return;
  ++vibrations();
  // The count is raised first, so a presenter that reads vibrationCount() finds this vibration
  // included.
  if (presenter()) presenter()();
}

namespace AudioServices {

std::size_t vibrationCount() { return vibrations(); }
void setVibrationPresenter(std::function<void()> shown) { presenter() = std::move(shown); }
void resetVibrationCount() { vibrations() = 0; }

}  // namespace AudioServices
