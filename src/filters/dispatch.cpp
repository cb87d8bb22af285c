// The one entry that filters a depth map by FilterType, and the filter that invalidates depth
// from the IR image of the same frame.
#include <cstdint>
#include <cstring>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// `passes` runs of an OpenCV smoothing step, each on the result of the one before, ending in
// the caller's buffer. An OpenCV filter cannot work in place without a copy of its own, so the
// steps alternate between the map and `scratch`, and the map is copied at most once. With
// `copyFirst`, an odd count starts from a copy of the map in the scratch image, so that the
// last step writes the map directly; without it the steps start from the map and an odd count
// copies the result back at the end. An even count copies nothing. A null map with a positive
// size raises OpenCV's check on laying a matrix over it; a step that refuses its arguments
// does so on its first run, before the map changes.
template <typename Step>
void RunPasses(unsigned short* depth, int w, int h, unsigned passes, cv::Mat& scratch,
               bool copyFirst, const Step& step) {
  if (passes == 0) return;
  cv::Mat map(h, w, CV_16UC1, depth);
  scratch.create(h, w, CV_16UC1);
  cv::Mat* from = &map;
  cv::Mat* to = &scratch;
  if (copyFirst && passes % 2 != 0) {
    map.copyTo(scratch);
    std::swap(from, to);
  }
  for (unsigned pass = 0; pass < passes; ++pass) {
    step(*from, *to);
    std::swap(from, to);
  }
  if (from != &map) from->copyTo(map);
}

// Bright-spot detection: the IR image scaled to 8 bits (a sixth of each value), less its 9x9
// local mean, above 20; the spots closed and then grown by a 9x9 square.
cv::Mat BrightSpotMask(const cv::Mat& ir) {
  cv::Mat ir8, localMean, excess, spots, closed, mask;
  ir.convertTo(ir8, CV_8U, 0.16666666666666666, 0.0);
  cv::blur(ir8, localMean, cv::Size(9, 9), cv::Point(-1, -1), cv::BORDER_DEFAULT);
  cv::subtract(ir8, localMean, excess, cv::noArray(), -1);
  cv::threshold(excess, spots, 20, 255, cv::THRESH_BINARY);
  const cv::Mat kernel =
      cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9), cv::Point(-1, -1));
  cv::morphologyEx(spots, closed, cv::MORPH_CLOSE, kernel, cv::Point(-1, -1), 1,
                   cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::dilate(closed, mask, kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
             cv::morphologyDefaultBorderValue());
  return mask;
}

}  // namespace

void ReconstructionImpl::DepthFilter(unsigned short* depth, FilterType type, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (w <= 0 || h <= 0) return;
  FilterModule& m = *filterModule;
  switch (type) {
    case FilterMedian:
      // OpenCV's median runs on this thread: the copy into the kept scratch image, the
      // median's reads of it and its writes to the map all stay in this core's cache.
      RunPasses(depth, w, h, m.medianRepeat, smoothingScratch, true,
                [&](const cv::Mat& in, cv::Mat& out) {
                  cv::medianBlur(in, out, m.medianKernelSize);
                });
      break;
    case FilterGauss: {
      // OpenCV spreads the Gaussian over its workers. Their writes into a fresh image, copied
      // back by this thread, measured faster than either order through the kept scratch
      // image, whose lines this thread read last.
      cv::Mat fresh;
      RunPasses(depth, w, h, m.gaussRepeat, fresh, false, [&](const cv::Mat& in, cv::Mat& out) {
        cv::GaussianBlur(in, out, cv::Size(m.gaussKernelSize, m.gaussKernelSize), 0, 0,
                         cv::BORDER_DEFAULT);
      });
      break;
    }
    case FilterEdge: m.EdgeFilter_neon(depth, w, h); break;
    case FilterEdgeMad: m.EdgeFilterMad(depth, w, h); break;
    case FilterSobel: m.SobelFilter(depth, w, h); break;
    case FilterSpeckle: m.SpeckleFilter(depth, w, h); break;
    case FilterOkada: m.OkadaFilter(depth, w, h); break;
    case FilterExtra: m.ExtraFilter(depth, w, h); break;
    case FilterExtra2: m.Extra2Filter(depth, w, h); break;
    default:
      break;  // FilterAmplitude acts inside the depth paths; FilterReserved and combinations
              // of bits run nothing
  }
}

void ReconstructionImpl::IRFilter(unsigned short* depth, unsigned short* ir, int w, int h,
                                  int irThreshold) {
  const ScopedLibraryFpMode fpMode;
  // Both images are laid out first, so that a null buffer raises OpenCV's check before
  // anything is written. A size that is not positive gives empty images, which the spot
  // detection refuses with OpenCV's exception for an empty source.
  const bool sized = w > 0 && h > 0;
  cv::Mat depthMap(sized ? h : 0, sized ? w : 0, CV_16UC1, sized ? depth : nullptr);
  const cv::Mat irMap(sized ? h : 0, sized ? w : 0, CV_16UC1, sized ? ir : nullptr);

  const int64_t pixels = sized ? int64_t{w} * h : 0;
  for (int64_t i = 0; i < pixels; ++i)
    if (static_cast<int>(ir[i]) >= irThreshold) depth[i] = 0;

  depthMap.setTo(0, BrightSpotMask(irMap));
  DepthFilter(depth, FilterSpeckle, w, h);
}

}  // namespace zqapi
