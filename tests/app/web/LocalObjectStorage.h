#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "app/core/AppDeployment.h"
#include "app/core/BmrHost.h"
#include "platform/foundation/NSBundle.h"
#include "tests/support/localserver/LocalAppServer.h"

// The client's uploads go to the local app server's object storage (path style, the test
// environment's bucket) and its public addresses are the server's "/objects/<bucket>".
inline constexpr const char* kLocalObjectBucket = "cfn-test";

inline void pointUploadsAt(const LocalAppServer& server) {
  NSBundle::mainBundle().overrideDeployment(
      {{"object_storage",
        {{"endpoint", server.baseURL()},
         {"addressing", "path"},
         {"environments", {{"test", {{"public_url", server.baseURL() + "/objects/" + kLocalObjectBucket}}}}}}}});
  setBmr_public_host("http://" + AppDeployment::publicHost(AppDeployment::Environment::Test));
}
