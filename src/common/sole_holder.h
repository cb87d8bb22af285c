// Whether a matrix is the only holder of its pixels: no other cv::Mat, in this object or
// elsewhere, refers to them, so they may be written over for something new instead of
// allocating fresh pages. Other holders may let go on other threads at any time: the count is
// read atomically. Nobody else can add a reference through `m` meanwhile, so a true answer
// stays true while the caller owns `m`.
#pragma once

#include <opencv2/core.hpp>

namespace zqapi {

inline bool SoleHolder(const cv::Mat& m) {
  return m.u != nullptr && CV_XADD(&m.u->refcount, 0) == 1;
}

}  // namespace zqapi
