#pragma once

#include "app/core/BmrHost.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/VTKeys.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Reachability.h"
#include "tests/support/server/FakeAppServer.h"

// A reachable network, the fake app server behind the tenant host and the signed-in user "42".
inline void signInAgainst(const FakeAppServer& server) {
  Reachability::setOverride(Reachability::Status::ReachableViaWiFi);
  server.pointDeploymentHere();
  setBmr_Host(NSString_VTCategory::getHostAddress());
  NSUserDefaults::standardUserDefaults().setString("42", kUserDefaultsBmrUserId);
}
