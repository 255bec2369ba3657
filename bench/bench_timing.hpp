#pragma once
// Wall-clock timing for the benchmarks that run a peer tool beside the launcher's own code and
// report the two against each other.
#include <algorithm>
#include <chrono>
#include <vector>

namespace pm::bench {

inline double seconds_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// The median of the iterations' times: one slow iteration on a busy machine moves it little.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace pm::bench
