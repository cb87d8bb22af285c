// What the fuzz harnesses share beyond the test fixtures (the frame operations they run on an
// object are those of support/frame_operations.h): integers drawn outside the enumerations, and
// the team size of a fuzzing run.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <omp.h>

#include <climits>

namespace zqfuzz {

// An integer outside an enumeration whose values are 0..end-1: the k-th (modulo 8) of one past
// either end, the extremes and a few further ones. The harnesses convert such values to the
// enumeration the interface names, as a caller may.
inline int OutsideEnumeration(unsigned k, int end) {
  const int values[] = {-1, end, INT_MIN, INT_MAX, end + 1, -end, 0x10000, INT_MIN + 1};
  return values[k % 8];
}

// One of the first `count` values of an enumeration whose values are 0..end-1, or one time in
// count + 1 one of the first four values outside it; one byte of input either way.
inline int DrawEnumValue(FuzzedDataProvider& in, int count, int end) {
  const int k = in.ConsumeIntegralInRange(0, 4 * count + 3);
  return k < 4 * count ? k % count : OutsideEnumeration(k - 4 * count, end);
}

// Fuzzing runs one input at a time: two threads keep the parallel paths parallel without
// spending the machine on thread start-up.
inline void SetFuzzThreads() { omp_set_num_threads(2); }

}  // namespace zqfuzz
