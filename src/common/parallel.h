// The one way the library splits work over a parallel team: [0, n) in contiguous blocks, each
// block handed to body(begin, end) once. Every parallel loop of the library goes through
// ParallelBlocks, so the threading backend is chosen here alone. Results never depend on the
// team size or on the split: a body must write only what its own block owns.
//
// The backend is a library-owned pool of worker threads that sleep while they have nothing to
// do (after a bounded spin that yields the core to anyone else), and the calling thread works
// too. The range is cut into a few blocks per team member, claimed one at a time by whichever
// thread is free: on a busy machine a worker that the system does not schedule leaves its share
// to the others (at worst the caller does it all, as on one thread). OpenMP regions, whose
// idle threads spin without yielding and split the rows statically, made an all-thread call
// many times slower than a one-thread call under load.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/fp_mode.h"

namespace zqapi {

// The items [begin, end) of a range of indices.
struct IndexRange {
  int64_t begin = 0;
  int64_t end = 0;
};

// Block t of n items split into `parts` blocks: block t takes q + 1 items when t < n % parts,
// else q, from t * q + min(t, n % parts).
inline IndexRange SplitBlock(int64_t n, int64_t parts, int64_t t) {
  if (n <= 0 || parts <= 0) return IndexRange{};
  const int64_t q = n / parts, m = n % parts;
  const int64_t begin = t * q + std::min(t, m);
  return IndexRange{begin, begin + q + (t < m ? 1 : 0)};
}

namespace parallel {

// The default team: OpenMP's setting for the calling thread (OMP_NUM_THREADS,
// omp_set_num_threads), so that callers keep the control they know.
int DefaultTeam();

// Starts pool workers until there are `helpers` of them, so that the first parallel call does
// not pay for starting threads; idle workers sleep after their spin. Best effort: a worker
// that cannot be started now is started by the first call that needs it.
void StartWorkers(int helpers);

// Runs task(context, k) once for every k in [0, blocks) on the calling thread and at most
// `helpers` pool workers, and returns when all have run. The first exception a task throws is
// rethrown here once every block has finished.
void Run(int64_t blocks, int helpers, void (*task)(const void* context, int64_t k),
         const void* context);

// Blocks per team member: enough that a descheduled worker's share is small.
constexpr int kBlocksPerThread = 4;

}  // namespace parallel

// Runs body(begin, end) over [0, n) in contiguous blocks on a team of threads. `threads` 0
// takes the default team size (see parallel::DefaultTeam); a fixed size (the lookup-table
// correction and the registration use four) is a maximum. Every block runs in the library's
// floating-point mode (common/fp_mode.h), whatever the calling thread's mode.
template <typename Body>
void ParallelBlocks(int64_t n, int threads, const Body& body) {
  if (n <= 0) return;
  // The caller's share of the blocks runs in the library's mode too (workers are always in it).
  const ScopedLibraryFpMode mode;
  const int team = threads > 0 ? threads : parallel::DefaultTeam();
  if (team <= 1 || n == 1) {
    body(int64_t{0}, n);
    return;
  }
  const int64_t blocks = std::min<int64_t>(n, int64_t{team} * parallel::kBlocksPerThread);
  struct Context {
    const Body* body;
    int64_t n, blocks;
  } const context{&body, n, blocks};
  parallel::Run(
      blocks, team - 1,
      [](const void* p, int64_t k) {
        const Context& c = *static_cast<const Context*>(p);
        const IndexRange b = SplitBlock(c.n, c.blocks, k);
        if (b.begin < b.end) (*c.body)(b.begin, b.end);
      },
      &context);
}

// Rows [first, last) split among the team as ParallelBlocks does.
template <typename Body>
void ParallelRows(int first, int last, int threads, const Body& body) {
  ParallelBlocks(int64_t{last} - first, threads, [&](int64_t b, int64_t e) {
    body(static_cast<int>(first + b), static_cast<int>(first + e));
  });
}

}  // namespace zqapi
