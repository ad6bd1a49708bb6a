#pragma once

#include <string>

// Benchmark families compared after the run, argument by argument: the numerator's time over the
// denominator's, printed beside the goal.
namespace BenchRatios {

// Family names as registered ("BM_BodyPipeline"); a goal of 0 prints the ratio alone.
void compare(std::string numerator, std::string denominator, double goal = 0);

}  // namespace BenchRatios
