// Whether a matrix is the only holder of its pixels: no other cv::Mat, in this object or
// elsewhere, refers to them, so they may be written over for something new instead of
// allocating fresh pages. Other holders may let go on other threads at any time: the count is
// read atomically. Nobody else can add a reference through `m` meanwhile, so a true answer
// stays true while the caller owns `m`.
#pragma once

#include <opencv2/core.hpp>

namespace zqapi {

// The number of cv::Mat headers that refer to u's pixels. An acquire load: OpenCV lets go of a
// reference with an acquire-release decrement, so whatever the last other holder did with the
// pixels happens before a count of 1 is seen here, and the pixels may then be written.
// ThreadSanitizer does not see OpenCV's own counting (the library is not instrumented), only
// this read: tests/tsan/suppressions.txt names this function for that reason.
inline int MatHolderCount(const cv::UMatData* u) {
  return __atomic_load_n(&u->refcount, __ATOMIC_ACQUIRE);
}

inline bool SoleHolder(const cv::Mat& m) { return m.u != nullptr && MatHolderCount(m.u) == 1; }

}  // namespace zqapi
