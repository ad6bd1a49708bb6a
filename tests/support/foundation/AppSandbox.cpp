#include "tests/support/foundation/AppSandbox.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"

namespace {

std::string makeTemporaryHome() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/chengfan-test-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("AppSandbox: cannot create a temporary home");
  return pattern;
}

}  // namespace

AppSandbox::AppSandbox()
    : home_(makeTemporaryHome()), bundlePath_(NSBundle::mainBundle().bundlePath()) {
  // Whatever an earlier test left behind is written to its own home before this one starts.
  NSUserDefaults::resetStandardUserDefaults();
  Sandbox::setHome(home_);
}

AppSandbox::~AppSandbox() {
  // Let queued work settle so nothing writes into the home after it is gone; timers still pending
  // belong to this test's clock and must not fire in the next one.
  RunLoop::runUntilIdle(10);
  RunLoop::cancelAllTimers();
  NSUserDefaults::resetStandardUserDefaults();
  NSBundle::mainBundle().clearDeploymentOverrides();
  if (NSBundle::mainBundle().bundlePath() != bundlePath_) NSBundle::setMainBundlePath(bundlePath_);
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

bool AppSandbox::runUntilIdle(double guardSeconds) { return RunLoop::runUntilIdle(guardSeconds); }

bool AppSandbox::runUntil(const std::function<bool()>& done, double guardSeconds) {
  return RunLoop::runUntil(done, guardSeconds);
}

void AppSandbox::advance(double seconds) { RunLoop::advance(seconds); }

void AppSandbox::restartUserDefaults() { NSUserDefaults::resetStandardUserDefaults(); }
