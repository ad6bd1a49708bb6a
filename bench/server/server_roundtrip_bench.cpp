// What a user feels when signing in, when the shell refreshes the user record and when a light app
// uploads: the client's own request road (body, cipher, HTTP on loopback, answer on the main queue)
// against chengfan-server, with the server's own handling time (its Server-Timing header) reported
// apart in the same run.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/core/AliyunOssMng.h"
#include "bench/WallTime.h"
#include "app/core/BmrHost.h"
#include "app/core/HTTPRequestOperation.h"
#include "app/core/NSString_VTCategory.h"
#include "app/core/Utility.h"
#include "app/core/VTKeys.h"
#include "app/core/WebService.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/services/ObjectStorageSigner.h"
#include "tests/app/web/LocalObjectStorage.h"
#include "tests/support/foundation/AppSandbox.h"
#include "tests/support/localserver/LocalAppServer.h"

namespace {

struct World {
  AppSandbox sandbox;
  LocalAppServer server;
  World() {
    server.pointDeploymentHere();
    pointUploadsAt(server);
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


// A light app's upload as the container does it (the object-storage manager's second form: signed
// PUT to chengfan-server on loopback, the final result delivered on the main queue) beside a plain
// libcurl PUT of the same bytes with the same signed headers. Both keep their connection from one
// upload to the next (the manager's transfers share libcurl's connection cache), and the floor has
// the bytes in hand, where the manager reads the file. Both run in turns within one benchmark, each
// first every other time, so they see the same load; the sync upload has no designed wait (its interval only spaces the
// progress results).
// `bytes` of noise under the sandbox's home: the size of a shrunk picture or of a short voice note.
std::string sample(const std::string& name, std::size_t bytes) {
  const std::string path = world().sandbox.path(name);
  std::mt19937 noise(7);
  std::string data(bytes, '\0');
  for (char& c : data) c = static_cast<char>(noise());
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

std::string setting(const std::string& path) {
  return NSBundle::mainBundle().deploymentString("object_storage/" + path);
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The same PUT the manager sends, made by hand on one kept handle (and so one kept connection):
// path-style address, date, signature, body.
class PlainPut {
 public:
  // The deployment's settings read once, as the manager holds them in its client.
  PlainPut()
      : curl_(curl_easy_init()),
        bucket_(setting("environments/test/bucket")),
        keySecret_(setting("key_pairs/" + setting("environments/test/key_pair") + "/key_secret")),
        keyId_(setting("key_pairs/" + setting("environments/test/key_pair") + "/key_id")),
        scheme_(setting("signature_scheme").empty() ? "CFOS" : setting("signature_scheme")) {}
  ~PlainPut() { curl_easy_cleanup(curl_); }
  PlainPut(const PlainPut&) = delete;
  PlainPut& operator=(const PlainPut&) = delete;

  bool put(const std::string& body, const std::string& key) {
    const std::string date = ObjectStorageSigner::httpDate(Clock::current().now());
    const std::string resource = ObjectStorageSigner::canonicalizedResource(bucket_, key);
    const std::string signature =
        ObjectStorageSigner::signature(keySecret_, ObjectStorageSigner::stringToSign("PUT", "", "", date, resource));
    curl_slist* headers = curl_slist_append(nullptr, ("Date: " + date).c_str());
    headers = curl_slist_append(
        headers, ("Authorization: " + ObjectStorageSigner::authorization(scheme_, keyId_, signature)).c_str());
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Content-Type:");
    const std::string url = world().server.baseURL() + "/" + bucket_ + "/" + key;
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, discard);
    const CURLcode rc = curl_easy_perform(curl_);
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    return rc == CURLE_OK && status >= 200 && status < 300;
  }

 private:
  CURL* curl_;
  std::string bucket_, keySecret_, keyId_, scheme_;
};

// Argument 0: a 7 KB picture; 1: a voice note's MP3 of 40 KB.
void BM_LightAppUpload(benchmark::State& state) {
  const bool picture = state.range(0) == 0;
  const std::string tag = picture ? "picture" : "voice";
  const std::string file = sample(tag + (picture ? ".jpg" : ".mp3"), picture ? 7 * 1024 : 40 * 1024);
  AliyunOssMng& storage = AliyunOssMng::sharedInstance();
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PlainPut plain;
  std::vector<double> kitMs, floorMs;
  int n = 0;
  for (auto _ : state) {
    ++n;
    bool plainOk = false;
    const auto floor = [&] {
      const auto start = std::chrono::steady_clock::now();
      plainOk = plain.put(bytes, "0000/bmr/upload/bench/plain-" + tag + "-" + std::to_string(n));
      floorMs.push_back(WallTime::msSince(start));
    };
    int finalCode = 0;
    const auto upload = [&] {
      bool done = false;
      const auto start = std::chrono::steady_clock::now();
      storage.initOSSClient();
      storage.uploadObjectSyncV2(file, "bench", tag + "-" + std::to_string(n), 1000,
                                 [&](int, const Value& message, bool keepCallback) {
                                   if (message.value("code", 0) == 0 && keepCallback) return;  // progress
                                   finalCode = message.value("code", 0);
                                   done = true;
                                 });
      RunLoop::runUntil([&] { return done; }, 30);
      kitMs.push_back(WallTime::msSince(start));
    };
    // Each first every other time: neither always meets the other's leftovers (a connection just
    // used, the server's answer still being written).
    if (n % 2) {
      floor();
      upload();
    } else {
      upload();
      floor();
    }
    if (!plainOk || finalCode != 1) {
      state.SkipWithError(plainOk ? "the manager's upload failed" : "the plain PUT failed");
      return;
    }
  }
  state.counters["kit_ms"] = WallTime::median(kitMs);
  state.counters["floor_ms"] = WallTime::median(floorMs);
  WallTime::report("light-app " + tag + " upload by the storage manager", kitMs, "plain signed PUT on a kept connection",
                   floorMs, 1.5);
}

BENCHMARK(BM_LightAppUpload)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
