// The one way the library splits work over a parallel team: [0, n) in one contiguous block
// per thread, in thread order (thread t takes q + 1 items when t < n % threads, else q, from
// t * q + min(t, n % threads)). Every parallel loop of the library goes through ParallelBlocks,
// so the threading backend is chosen here alone. Results never depend on the team size: a
// body must write only what its own block owns.
#pragma once

#include <algorithm>
#include <cstdint>

#include <omp.h>

namespace zqapi {

struct Block {
  int64_t begin = 0;
  int64_t end = 0;
};

// Block t of n items split among `threads` threads.
inline Block SplitBlock(int64_t n, int64_t threads, int64_t t) {
  if (n <= 0 || threads <= 0) return Block{};
  const int64_t q = n / threads, m = n % threads;
  const int64_t begin = t * q + std::min(t, m);
  return Block{begin, begin + q + (t < m ? 1 : 0)};
}

// Runs body(begin, end) once per thread of a team over [0, n), each thread its own contiguous
// block. `threads` 0 takes the runtime's default team size; a fixed size (the lookup-table
// correction and the registration use four) is a maximum, as with num_threads.
template <typename Body>
void ParallelBlocks(int64_t n, int threads, const Body& body) {
  if (n <= 0) return;
  if (threads == 1) {
    body(int64_t{0}, n);
    return;
  }
  const int team = threads > 0 ? threads : omp_get_max_threads();
#pragma omp parallel num_threads(team)
  {
    const Block b = SplitBlock(n, omp_get_num_threads(), omp_get_thread_num());
    if (b.begin < b.end) body(b.begin, b.end);
  }
}

// Rows [first, last) split among the team as ParallelBlocks does.
template <typename Body>
void ParallelRows(int first, int last, int threads, const Body& body) {
  ParallelBlocks(int64_t{last} - first, threads, [&](int64_t b, int64_t e) {
    body(static_cast<int>(first + b), static_cast<int>(first + e));
  });
}

}  // namespace zqapi
