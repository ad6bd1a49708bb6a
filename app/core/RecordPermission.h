#pragma once

#include <atomic>
#include <memory>

#include "platform/device/AVAudioSession.h"

// Whether recording may start. Only an answer given before the request returns counts: an undecided
// permission asks the user and the answer stays YES. That answer comes later on a worker, so the flag
// it writes is shared, never the caller's own.
inline bool recordPermittedNow() {
  auto answer = std::make_shared<std::atomic<bool>>(true);
  AVAudioSession::sharedInstance().requestRecordPermission([answer](bool granted) { *answer = granted; });
  return *answer;
}
