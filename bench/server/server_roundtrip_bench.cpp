// What a user feels when signing in and when the shell refreshes the user record: the client's own
// request road (body, cipher, HTTP on loopback, answer on the main queue) against chengfan-server,
// with the server's own handling time (its Server-Timing header) reported apart in the same run.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>

#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

struct World {
  AppSandbox sandbox;
  LocalAppServer server;
  World() {
    server.pointDeploymentHere();
    NSUserDefaults::standardUserDefaults().setString("device-bench", kCacheDeviceId);
    setBmr_public_host(NSString_VTCategory::getPublicCloudHost());
  }
};

World& world() {
  static World instance;
  return instance;
}

// One round trip; the server's handling time in milliseconds, or a negative number on failure.
double roundTrip(const std::string& action, const Value& body) {
  struct Outcome {
    bool done = false;
    bool ok = false;
    double serverMs = -1;
  };
  auto outcome = std::make_shared<Outcome>();
  WebService::request_server(
      bmr_public_host() + "/api/bmr/" + action, body, "text",
      [outcome](const WebService::Operation& operation, const Data& answer) {
        const Value envelope = Utility::parseHttpResponse(std::string(answer.begin(), answer.end()));
        outcome->ok = envelope["code"] == 1;
        const std::string timing = operation->response().valueForHTTPHeaderField("Server-Timing");
        const auto at = timing.find("dur=");
        if (at != std::string::npos) outcome->serverMs = std::atof(timing.c_str() + at + 4);
        outcome->done = true;
      },
      [outcome](const WebService::Operation&, const NSError&) { outcome->done = true; });
  world().sandbox.runUntil([outcome] { return outcome->done; });
  return outcome->ok ? outcome->serverMs : -1;
}

// Times one action over and over; the server's share goes to the "server_ms" counter.
void measure(benchmark::State& state, const std::string& action, const Value& body) {
  double serverMs = 0;
  for (auto _ : state) {
    const double ms = roundTrip(action, body);
    if (ms < 0) {
      state.SkipWithError((action + " failed").c_str());
      return;
    }
    serverMs += ms;
  }
  state.counters["server_ms"] = benchmark::Counter(serverMs, benchmark::Counter::kAvgIterations);
}

Value signInBody() {
  return Utility::makeLoginRequestBody(LocalAppServer::kDemoAccount, world().server.demoPassword(), 2,
                                       LocalAppServer::kDemoEnterprise);
}

void BM_SignIn(benchmark::State& state) { measure(state, "login", signInBody()); }
BENCHMARK(BM_SignIn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetUserInfo(benchmark::State& state) {
  if (roundTrip("login", signInBody()) < 0) {
    state.SkipWithError("sign-in failed");
    return;
  }
  measure(state, "get-user-info",
          {{"device_id", "device-bench"}, {"bmr_user_id", LocalAppServer::kDemoUserId},
           {"tenant_code", LocalAppServer::kDemoEnterprise}, {"app_cache_host", ""}});
}
BENCHMARK(BM_GetUserInfo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
