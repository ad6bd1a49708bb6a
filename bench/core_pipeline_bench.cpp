// The request-body pipeline (common fields, JSON, app cipher, Base64) beside raw AES-256-ECB on the
// same bytes: the ratio is what the pipeline adds to the cipher itself.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/core/Utility.h"
#include "app/core/WebService.h"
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

void ensureSandbox() {
  static const bool ready = [] {
    const auto home = std::filesystem::temp_directory_path() / ("chengfan-bench-" + std::to_string(::getpid()));
    Sandbox::setHome(home.string());
    static const std::filesystem::path kept = home;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(kept, ignored);
    });
    return true;
  }();
  (void)ready;
}

void BM_BodyPipeline(benchmark::State& state) {
  ensureSandbox();
  const Value body = bodyOfSize(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(WebService::makeAES(body, kUrl));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_RawAES256ECB(benchmark::State& state) {
  ensureSandbox();
  const std::string json = Utility::idToJsonString(bodyOfSize(static_cast<std::size_t>(state.range(0)))).value_or("");
  const unsigned char key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::string out(json.size() + 16, '\0');
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int produced = 0;
    int last = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &produced,
                      reinterpret_cast<const unsigned char*>(json.data()), static_cast<int>(json.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + produced, &last);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_BodyPipeline)->Arg(1 << 10)->Arg(64 << 10);
BENCHMARK(BM_RawAES256ECB)->Arg(1 << 10)->Arg(64 << 10);
