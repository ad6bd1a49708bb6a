// The request-body pipeline (common fields, pretty JSON, app cipher, Base64) beside its floor, the
// same stages done with one library call each into buffers made beforehand (pretty JSON dump,
// AES-256-ECB, Base64 block encoding), and beside raw AES-256-ECB of the same JSON text.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <string>

#include "app/core/AppDeployment.h"
#include "app/core/Utility.h"
#include "app/core/VTSessionManager.h"
#include "app/core/WebService.h"
#include "bench/Ratios.h"
#include "bench/RunFolder.h"
#include "bench/SideBySide.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Sandbox.h"

namespace {

constexpr const char* kUrl = "https://app.example/api/bmr/upload-events";

// A body whose JSON text is about `bytes` long, shaped like an event upload.
Value bodyOfSize(std::size_t bytes) {
  Value events = Value::array();
  const Value event = {{"event_id", "20000_02_02_7001"}, {"event_type", 0}, {"start_time", 1767225600000LL},
                       {"bmr_user_id", "42"}, {"device_id", "d41d8cd98f00b204e9800998ecf8427e"}};
  const std::size_t eventBytes = event.dump(2).size() + 4;
  for (std::size_t total = 0; total + eventBytes <= bytes; total += eventBytes) events.push_back(event);
  return {{"events", events}};
}

// Set on every run: the run's other benchmarks move the home between repetitions.
void ensureSandbox() {
  static const std::string home = runFolder("chengfan-bench");
  Sandbox::setHome(home);
}

// The floor's fixed inputs: the body as the pipeline extends it (with the tenant of whoever another
// benchmark of the run left signed in), the key buffer of the deployment key and the fetched cipher.
struct Floor {
  explicit Floor(std::size_t bytes) : body(bodyOfSize(bytes)) {
    body["platform"] = "1";
    const Value session = VTSessionManager::sharedInstance().loginUserInfo();
    const auto tenant = session.find("tenant_id");
    if (tenant != session.end() && tenant->is_string() && !tenant->get_ref<const std::string&>().empty()) {
      body["tenant_id"] = *tenant;
    }
    body["version_name"] =
        Utility::noneNullString(NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleShortVersionString"));
    const std::string keyText = AppDeployment::appKeyText();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(keyText.data(), keyText.size(), digest, &length, EVP_md5(), nullptr);
    for (int i = 0; i < 15; ++i) key[i] = digest[i];
    for (int i = 0; i < 16; ++i) key[15 + i] = digest[i];
    const std::size_t textBytes = body.dump(2).size();
    cipher.resize(textBytes + 16);
    base64.resize((textBytes + 16) / 3 * 4 + 8);
  }
  ~Floor() { EVP_CIPHER_free(aes); }

  int encrypt(const std::string& json) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int produced = 0;
    int last = 0;
    EVP_EncryptInit_ex2(ctx, aes, key.data(), nullptr, nullptr);
    EVP_EncryptUpdate(ctx, cipher.data(), &produced, reinterpret_cast<const unsigned char*>(json.data()),
                      static_cast<int>(json.size()));
    EVP_EncryptFinal_ex(ctx, cipher.data() + produced, &last);
    EVP_CIPHER_CTX_free(ctx);
    return produced + last;
  }

  // The three library calls, the text left in `base64`; its length.
  int encode() {
    const std::string json = body.dump(2, ' ', false, Value::error_handler_t::replace);
    const int cipherBytes = encrypt(json);
    return EVP_EncodeBlock(base64.data(), cipher.data(), cipherBytes);
  }

  std::string run() {
    const int textBytes = encode();
    return std::string(reinterpret_cast<const char*>(base64.data()), static_cast<std::size_t>(textBytes));
  }

  Value body;
  std::array<unsigned char, 32> key{};
  EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-ECB", nullptr);
  std::vector<unsigned char> cipher;
  std::vector<unsigned char> base64;
};

void BM_BodyPipeline(benchmark::State& state) {
  ensureSandbox();
  const Value body = bodyOfSize(static_cast<std::size_t>(state.range(0)));
  // Both sides must produce the same wire text, or the floor measures other work.
  if (WebService::makeAES(body, kUrl) != Floor(static_cast<std::size_t>(state.range(0))).run()) {
    state.SkipWithError("the pipeline and its floor disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(WebService::makeAES(body, kUrl));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// The pipeline and its floor in turns, for their ratio.
void BM_BodyPipelineInTurns(benchmark::State& state) {
  ensureSandbox();
  const Value body = bodyOfSize(static_cast<std::size_t>(state.range(0)));
  Floor floor(static_cast<std::size_t>(state.range(0)));
  if (WebService::makeAES(body, kUrl) != floor.run()) {
    state.SkipWithError("the pipeline and its floor disagree");
    return;
  }
  SideBySide::time(state, [&] { benchmark::DoNotOptimize(WebService::makeAES(body, kUrl)); },
                   [&] { benchmark::DoNotOptimize(floor.encode()); });
}

// Only the library calls: their outputs go into the buffers made beforehand (the string returned by
// run() is left out of the timing by encoding in place).
void BM_BodyFloor(benchmark::State& state) {
  ensureSandbox();
  Floor floor(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(floor.encode());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_RawAES256ECB(benchmark::State& state) {
  ensureSandbox();
  Floor floor(static_cast<std::size_t>(state.range(0)));
  const std::string json = floor.body.dump(2);
  for (auto _ : state) benchmark::DoNotOptimize(floor.encrypt(json));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

[[maybe_unused]] const bool kCompared = [] {
  BenchRatios::compareSideBySide("BM_BodyPipelineInTurns", "BM_BodyFloor", 1.25);
  BenchRatios::compare("BM_BodyPipeline", "BM_RawAES256ECB");
  return true;
}();

}  // namespace

BENCHMARK(BM_BodyPipeline)->Arg(1 << 10)->Arg(64 << 10);
BENCHMARK(BM_BodyFloor)->Arg(1 << 10)->Arg(64 << 10);
BENCHMARK(BM_BodyPipelineInTurns)->Arg(1 << 10)->Arg(64 << 10);
BENCHMARK(BM_RawAES256ECB)->Arg(1 << 10)->Arg(64 << 10);
