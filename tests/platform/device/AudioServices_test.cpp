/*
 * Plays a vibration and an ordinary sound and checks that just the vibration raises the count and
 * calls the presenter.
 */
#include <gtest/gtest.h>

#include "platform/device/AudioServices.h"

TEST(AudioServices, AVibrationIsCountedAndShownOtherSoundsAreNot) {
  AudioServices::resetVibrationCount();
  int shown = 0;
  AudioServices::setVibrationPresenter([&] { ++shown; });
  AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  AudioServicesPlaySystemSound(1000);
  AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  EXPECT_EQ(AudioServices::vibrationCount(), 2u);
  EXPECT_EQ(shown, 2);

  // Clearing the presenter also drops the lambda that refers to the local shown.
  AudioServices::setVibrationPresenter(nullptr);
  AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
  EXPECT_EQ(AudioServices::vibrationCount(), 3u) << "counted without a presenter";
  EXPECT_EQ(shown, 2);
}
