// Confidence-weighted Gaussian smoothing of a depth image: each tap of the window weighs its
// Gaussian coefficient times the neighbour's confidence, so unreliable pixels contribute
// little and a pixel without confident neighbours keeps its own depth.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "common/fp_mode.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// Raises what a failed CV_Assert raises (code -215), naming this function and the condition.
void Require(bool condition, const char* text, int line) {
  if (!condition) cv::error(cv::Error::StsAssert, text, "confidenceAwareFilter", __FILE__, line);
}

// One output row: tap by tap (dy outer, dx inner) over the whole row, so every pixel adds its
// taps in that order, then the weighted mean where the weights carry enough confidence.
void FilterRow(const cv::Mat& dm, const cv::Mat& dp, const cv::Mat& cp, const cv::Mat& kernel,
               int r, int y, float* num, float* den, float* out) {
  const int cols = dm.cols;
  std::fill(num, num + cols, 0.0f);
  std::fill(den, den + cols, 0.0f);
  for (int dy = -r; dy <= r; ++dy) {
    const float* krow = kernel.ptr<float>(dy + r);
    const float* drow = dp.ptr<float>(y + dy + r);
    const float* crow = cp.ptr<float>(y + dy + r);
    for (int dx = -r; dx <= r; ++dx) {
      const float k = krow[dx + r];
      const float* d = drow + dx + r;
      const float* c = crow + dx + r;
      for (int x = 0; x < cols; ++x) {
        const float wt = k * c[x];
        num[x] = std::fma(wt, d[x], num[x]);
        den[x] = den[x] + wt;
      }
    }
  }
  const float* own = dm.ptr<float>(y);
  for (int x = 0; x < cols; ++x) out[x] = den[x] > 1e-6f ? num[x] / den[x] : own[x];
}

}  // namespace

cv::Mat confidenceAwareFilter(const cv::Mat& depth_map, const cv::Mat& confidence_map,
                              int kernel_size, float sigma) {
  const ScopedLibraryFpMode fpMode;
  Require(depth_map.size() == confidence_map.size(), "depth_map.size() == confidence_map.size()",
          __LINE__);
  Require(depth_map.type() == CV_16U || depth_map.type() == CV_32F,
          "depth_map.type() == CV_16U || depth_map.type() == CV_32F", __LINE__);
  Require(confidence_map.type() == CV_8U, "confidence_map.type() == CV_8U", __LINE__);
  // The window spans 2 * (kernel_size / 2) + 1 taps a side, which matches the kernel only for
  // an odd size.
  Require(kernel_size > 0 && kernel_size % 2 == 1, "kernel_size > 0 && kernel_size % 2 == 1",
          __LINE__);
  if (depth_map.empty()) return cv::Mat(depth_map.size(), depth_map.type());

  cv::Mat dm, cm;
  if (depth_map.type() == CV_16U) {
    depth_map.convertTo(dm, CV_32F, 1.0, 0.0);
  } else {
    dm = depth_map.clone();
  }
  confidence_map.convertTo(cm, CV_32F, 0.00392156862745098, 0.0);

  const int r = kernel_size / 2;
  const cv::Mat g = cv::getGaussianKernel(kernel_size, static_cast<double>(sigma), CV_32F);
  // The outer product g * g^T: each entry a single float product.
  cv::Mat kernel(kernel_size, kernel_size, CV_32F);
  for (int i = 0; i < kernel_size; ++i)
    for (int j = 0; j < kernel_size; ++j) kernel.at<float>(i, j) = g.at<float>(i) * g.at<float>(j);

  cv::Mat dp, cp;
  cv::copyMakeBorder(dm, dp, r, r, r, r, cv::BORDER_REFLECT);
  cv::copyMakeBorder(cm, cp, r, r, r, r, cv::BORDER_REFLECT);

  cv::Mat result(dm.size(), CV_32F);
  // The stripes run on OpenCV's workers, not on the library's pool: this routine belongs with
  // OpenCV's image functions, and cv::setNumThreads governs it as it governs them. Every pixel
  // adds its taps in one fixed order, so the result is the same on any number of threads; each
  // stripe computes in the library's floating-point mode whatever thread runs it.
  cv::parallel_for_(cv::Range(0, dm.rows), [&](const cv::Range& stripe) {
    const ScopedLibraryFpMode fpMode;
    std::vector<float> num(dm.cols), den(dm.cols);
    for (int y = stripe.start; y < stripe.end; ++y)
      FilterRow(dm, dp, cp, kernel, r, y, num.data(), den.data(), result.ptr<float>(y));
  }, -1);

  if (depth_map.type() == CV_16U) {
    cv::Mat out;
    result.convertTo(out, CV_16U, 1.0, 0.0);
    return out;
  }
  return result;
}

}  // namespace zqapi
