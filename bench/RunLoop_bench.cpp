#include <benchmark/benchmark.h>

#include <atomic>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

// Time from a worker's post to the task running on the main thread.
static void BM_PostToMainFromWorker(benchmark::State& state) {
  for (auto _ : state) {
    std::atomic<bool> ran{false};
    DispatchQueue::global().async([&] { DispatchQueue::main().async([&] { ran = true; }); });
    RunLoop::runUntil([&] { return ran.load(); });
  }
}
BENCHMARK(BM_PostToMainFromWorker)->UseRealTime();

// A post from the main thread itself, drained by one pass of the loop.
static void BM_PostToMainFromMain(benchmark::State& state) {
  for (auto _ : state) {
    bool ran = false;
    DispatchQueue::main().async([&] { ran = true; });
    while (!ran) RunLoop::runOnce();
  }
}
BENCHMARK(BM_PostToMainFromMain);
