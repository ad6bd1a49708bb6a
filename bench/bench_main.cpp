// The benchmarks' main: Google Benchmark's console report, then the registered ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/DefaultFlags.h"
#include "bench/Ratios.h"

namespace {

struct Comparison {
  std::string numerator;
  std::string denominator;
  double goal;
  double seconds = 0;  // a fixed denominator, when set
  bool sideBySide = false;  // the numerator's own "floor_ratio"
  std::string counter;      // a counter against `goal` as its limit, when set
};

std::vector<Comparison>& comparisons() {
  static std::vector<Comparison> list;
  return list;
}

// The console report, keeping each run's CPU time per iteration by name.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With repetitions the median stands for the benchmark; without, the single run does.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      if (run.error_occurred) {
        errors[run.run_name.str()] = run.error_message;
        continue;
      }
      times[run.run_name.str()] = run.GetAdjustedCPUTime();
      seconds[run.run_name.str()] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const auto ratio = run.counters.find("floor_ratio");
      if (ratio != run.counters.end()) floorRatios[run.run_name.str()] = ratio->second.value;
      for (const auto& [counter, value] : run.counters) counters[run.run_name.str()][counter] = value.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  std::map<std::string, double> times;
  std::map<std::string, std::string> errors;  // runs that ended without a figure, by name
  std::map<std::string, double> seconds;
  std::map<std::string, double> floorRatios;
  std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace

namespace BenchRatios {

void compare(std::string numerator, std::string denominator, double goal) {
  comparisons().push_back({std::move(numerator), std::move(denominator), goal});
}

void compareSideBySide(std::string numerator, std::string floorLabel, double goal) {
  comparisons().push_back({std::move(numerator), std::move(floorLabel), goal, 0, true});
}

void compareToSeconds(std::string numerator, double seconds, std::string label, double goal) {
  comparisons().push_back({std::move(numerator), std::move(label), goal, seconds});
}

void compareCounter(std::string numerator, std::string counter, double limit, std::string label) {
  comparisons().push_back({std::move(numerator), std::move(label), limit, 0, false, std::move(counter)});
}

}  // namespace BenchRatios

// Unless told otherwise, each benchmark runs five times with the repetitions of all benchmarks shuffled
// together, so a figure and its floor are measured under the same load; the median stands for each.
int main(int argc, char** argv) {
  static std::vector<std::string> defaults = {"--benchmark_enable_random_interleaving=true",
                                              "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"};
  std::vector<char*> args = withDefaultFlags(argc, argv, defaults);
  argc = static_cast<int>(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  bool printed = false;
  const auto heading = [&printed] {
    if (!printed)
      std::printf(
          "\nRatios (CPU time, steadier than wall time on a shared machine; \"in turns\": the "
          "medians of calls timed in turns with the floor)\n");
    printed = true;
  };
  for (const Comparison& c : comparisons()) {
    const std::string prefix = c.numerator + "/";
    // A goal is judged whether or not its benchmark measured: one that ended without a figure missed.
    for (const auto& [name, error] : reporter.errors) {
      if (name.compare(0, prefix.size(), prefix) != 0 || reporter.times.count(name) || c.goal <= 0) continue;
      heading();
      std::printf("%-28s %-28s %8s  goal <= %.2f (%s): MISSED (no figure: %s)\n", name.c_str(),
                  c.counter.empty() ? "" : c.counter.c_str(), "-", c.goal, c.denominator.c_str(),
                  error.c_str());
    }
    for (const auto& [name, time] : reporter.times) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string argument = name.substr(prefix.size());
      double ratio = 0;
      std::string denominator;
      if (!c.counter.empty()) {
        const auto measured = reporter.counters[name].find(c.counter);
        if (measured == reporter.counters[name].end()) continue;
        heading();
        std::printf("%-28s %-28s %8.3f  goal <= %.2f (%s): %s\n", name.c_str(), c.counter.c_str(), measured->second,
                    c.goal, c.denominator.c_str(), measured->second <= c.goal ? "met" : "MISSED");
        continue;
      }
      if (c.sideBySide) {
        const auto measured = reporter.floorRatios.find(name);
        if (measured == reporter.floorRatios.end()) continue;
        ratio = measured->second;
        denominator = c.denominator + " in turns";
      } else if (c.seconds > 0) {
        ratio = reporter.seconds[name] / c.seconds;
        denominator = c.denominator;
      } else {
        const auto other = reporter.times.find(c.denominator + "/" + argument);
        if (other == reporter.times.end() || other->second <= 0) continue;
        ratio = time / other->second;
        denominator = c.denominator + "/" + argument;
      }
      heading();
      if (c.goal > 0) {
        std::printf("%-28s / %-28s %8.3f  goal <= %.2f: %s\n", name.c_str(), denominator.c_str(), ratio, c.goal,
                    ratio <= c.goal ? "met" : "MISSED");
      } else {
        std::printf("%-28s / %-28s %8.3f\n", name.c_str(), denominator.c_str(), ratio);
      }
    }
  }
  return 0;
}
