#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTKeys.h"
#include "app/core/VTSessionManager.h"
#include "app/shell/AppDelegate.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "platform/uikit/UIApplication.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/server/FakeAppServer.h"
#include "tests/support/ui/UIDriver.h"

// A signed-in user "42" of tenant "t1" on device "dev-1", a reachable network, the fake app server
// behind every host, and the shell's delegate as the application's.
class ShellTest : public AppSandboxTest {
 protected:
  void SetUp() override {
    Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
    server.pointDeploymentHere();
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
    setBmr_Host(NSString_VTCategory::getHostAddress());
    defaults().setString("42", kUserDefaultsBmrUserId);
    defaults().setString("dev-1", kCacheDeviceId);
    VTSessionManager::sharedInstance().setLoginUserInfo({{"tenant_id", "t1"}, {"tenant_code", "T-1"}, {"name", "王芳"}});
    VTSessionManager::sharedInstance().setLogined(true);
    delegate = AppDelegate::create();
    UIApplication::sharedApplication().setDelegate(delegate);
  }
  void TearDown() override {
    sandbox.runUntilIdle();
    Reachability::setOverride(std::nullopt);
    UIApplication::sharedApplication().reset();
  }

  static NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

  // Sends through `call` and waits until `action` has arrived and its answer has been handled.
  template <typename Call>
  void settle(const std::string& action, Call call) {
    const std::size_t before = server.requestsFor(action).size();
    call();
    ASSERT_TRUE(sandbox.runUntil([&] { return server.requestsFor(action).size() > before; })) << action;
    ASSERT_TRUE(sandbox.runUntilIdle());
  }
  void answer(const std::string& action, const FakeAppServer::Reply& reply) {
    server.on(action, [reply](const FakeAppServer::Request&) { return reply; });
  }

  FakeAppServer server;
  UIDriver driver;
  std::shared_ptr<AppDelegate> delegate;
};
