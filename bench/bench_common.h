// Helpers shared by the benchmarks: every figure is reported beside a baseline measured in
// the same run, because the machines are shared and absolute times drift.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

namespace zqbench {

// Median of a non-empty list of values (the upper one of the middle two for an even count).
inline double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Median wall time of `reps` calls of f, in seconds.
template <typename F>
double MedianSeconds(F&& f, int reps) {
  std::vector<double> times;
  times.reserve(reps);
  for (int i = 0; i < reps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                        .count());
  }
  return Median(std::move(times));
}

// Median time of one memcpy of `bytes` bytes between two buffers that are already paged in.
inline double MemcpySeconds(size_t bytes, int reps = 21) {
  std::vector<char> from(bytes, 1), to(bytes, 0);
  std::memcpy(to.data(), from.data(), bytes);
  return MedianSeconds([&] { std::memcpy(to.data(), from.data(), bytes); }, reps);
}

}  // namespace zqbench
