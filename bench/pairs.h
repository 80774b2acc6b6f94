// Timing in pairs on a shared machine: each round renders the same stretch
// two ways in turn on the thread's CPU clock, so that a ratio taken within a
// round compares two renders a few milliseconds apart, which the machine's
// changing load slows alike. The fastest rounds are the least disturbed.
#ifndef KELVOR_BENCH_PAIRS_H
#define KELVOR_BENCH_PAIRS_H

#include <time.h>

#include <algorithm>
#include <vector>

namespace bench {

inline double ThreadNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

inline double Fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

inline double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace bench

#endif  // KELVOR_BENCH_PAIRS_H
