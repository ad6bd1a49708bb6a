#pragma once

// The directory's screens against a FakeAppServer (the faults the real server never makes): a
// reachable network, every host pointed at the fake, a signed-in user "u1".
#include <gtest/gtest.h>

#include "app/core/BmrHost.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

class FakeDirectoryTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_Host(server.baseURL());
    NSUserDefaults::standardUserDefaults().setObject(Value("u1"), kUserDefaultsBmrUserId);
  }
  void TearDown() override {
    UIApplication::sharedApplication().reset();
    Reachability::setOverride(std::nullopt);
  }

  FakeAppServer server;
  UIDriver driver;
};
