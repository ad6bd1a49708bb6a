#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Wall time of operations that wait on other processes (uploads, round trips), where CPU time says
// nothing: each measured beside its floor in turns within one benchmark, compared by median.
namespace WallTime {

inline double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One line: both medians, their ratio and whether it meets `goal`.
inline void report(const std::string& what, const std::vector<double>& measured, const std::string& floorName,
                   const std::vector<double>& floor, double goal) {
  const double ratio = median(measured) / std::max(0.001, median(floor));
  std::printf("%s (median of %zu): %.2f ms, %s %.2f ms, ratio %.3f  goal <= %.2f: %s\n", what.c_str(), measured.size(),
              median(measured), floorName.c_str(), median(floor), ratio, goal, ratio <= goal ? "met" : "MISSED");
}

}  // namespace WallTime
