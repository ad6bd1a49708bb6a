#pragma once

#include <string>

// Benchmark families compared after the run, argument by argument: the numerator's time over the
// denominator's, printed beside the goal.
namespace BenchRatios {

// Family names as registered ("BM_BodyPipeline"); a goal of 0 prints the ratio alone.
void compare(std::string numerator, std::string denominator, double goal = 0);

// The ratio a benchmark measured itself, its work and its floor timed in turns (bench/SideBySide.h),
// printed beside the goal with `floorLabel` naming the floor.
void compareSideBySide(std::string numerator, std::string floorLabel, double goal);

// The numerator's CPU time per iteration over a fixed time, such as a frame's budget.
void compareToSeconds(std::string numerator, double seconds, std::string label, double goal = 0);

// A counter the benchmark measured itself (its median over the repetitions), against a limit in the
// counter's own unit: "met" when it is at most the limit.
void compareCounter(std::string numerator, std::string counter, double limit, std::string label);

}  // namespace BenchRatios
