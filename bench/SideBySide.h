#pragma once

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <vector>

// A piece of work and its floor timed in turns within one benchmark, call by call, so that both meet
// the same heap, caches and load: with the repetitions of every benchmark shuffled, a neighbour that
// freed a large store or filled the caches moves whichever of two separate benchmarks runs next.
// Each call is timed on the steady clock, which costs next to nothing to read (a thread's CPU clock is
// a system call, as long as a small call itself); the medians leave out the calls that the scheduler
// interrupted. The benchmark's counter "floor_ratio" is the work's median call over the floor's,
// which `BenchRatios::compareSideBySide` prints (with the two medians as "work_ms" and "floor_ms");
// its own time covers both and says nothing.
namespace SideBySide {

inline double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double>& values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

template <class Call>
void timed(Call& call, std::vector<double>& spent) {
  const double start = SideBySide::seconds();
  call();
  spent.push_back(SideBySide::seconds() - start);
}

// `untimed` runs before each call of `work` (fresh inputs, the last output removed). The two go in
// alternating order, so neither always finds the other's data in the caches.
template <class Work, class Floor, class Untimed>
void time(benchmark::State& state, Work&& work, Floor&& floor, Untimed&& untimed) {
  std::vector<double> workSeconds;
  std::vector<double> floorSeconds;
  bool floorFirst = false;
  for (auto _ : state) {
    if (floorFirst) timed(floor, floorSeconds);
    untimed();
    timed(work, workSeconds);
    if (!floorFirst) timed(floor, floorSeconds);
    floorFirst = !floorFirst;
  }
  const double floorMedian = median(floorSeconds);
  const double workMedian = median(workSeconds);
  state.counters["work_ms"] = workMedian * 1000;
  state.counters["floor_ms"] = floorMedian * 1000;
  if (floorMedian > 0) state.counters["floor_ratio"] = workMedian / floorMedian;
}

template <class Work, class Floor>
void time(benchmark::State& state, Work&& work, Floor&& floor) {
  time(state, work, floor, [] {});
}

}  // namespace SideBySide
