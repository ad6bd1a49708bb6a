#pragma once

// A live tone to record from in place of the machine's microphone, which a build machine does not
// have (and probing for one leaves the sound servers' files behind): AudioDevices::setInputDescription.
inline constexpr const char* kTestToneInput = "audiotestsrc is-live=true wave=sine freq=300 volume=0.4";
