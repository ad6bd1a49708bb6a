#pragma once

#include <cstddef>
#include <functional>

using SystemSoundID = unsigned;
// The system sound that makes the device vibrate.
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;

// Plays a system sound; only the vibration exists here. Each vibration is counted, and shown by
// the presenter the desktop window installs (a short shake of the window). Main thread.
void AudioServicesPlaySystemSound(SystemSoundID soundId);

namespace AudioServices {

// How many times the device vibrated since the process started (or the last reset).
std::size_t vibrationCount();
// How a vibration is shown; none: only counted.
void setVibrationPresenter(std::function<void()> presenter);
void resetVibrationCount();

}  // namespace AudioServices
