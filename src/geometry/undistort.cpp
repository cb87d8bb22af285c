// Undistortion of depth and colour images through the remap tables built at calibration
// time: each output pixel takes the source pixel nearest to the distorted position its
// tables give, and 0 where that position lies outside the image.
#include <cstdint>

#include <opencv2/imgproc.hpp>

#include "common/constants.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

int ReconstructionImpl::Undistort(const unsigned short* src, int w, int h, bool isDepth,
                                  unsigned short* dst) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidImage(w, h, {src, dst})) return -1;
  const bool qvga = isDepth && w == kQvgaWidth && h == kQvgaHeight;
  const cv::Mat& mapX = !isDepth ? colorUndistortMapX : (qvga ? undistortMapQvgaX : undistortMapX);
  const cv::Mat& mapY = !isDepth ? colorUndistortMapY : (qvga ? undistortMapQvgaY : undistortMapY);
  // The output has the tables' size: only tables of exactly this image's size serve it.
  const cv::Size size(w, h);
  if (mapX.size() != size || mapY.size() != size || mapX.type() != CV_32FC1 ||
      mapY.type() != CV_32FC1) {
    return -1;
  }
  const int type = isDepth ? CV_16UC1 : CV_16UC3;
  const cv::Mat in(size, type, const_cast<unsigned short*>(src));
  cv::Mat out(size, type, dst);
  const int64_t bytes = ImageSize{w, h}.Elements(isDepth ? 1 : 3) * 2;
  if (Overlaps(src, bytes, dst, bytes)) {
    // In place (or overlapping): remap from a copy, so that no output overwrites a source
    // pixel still to be read.
    cv::remap(in.clone(), out, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT,
              cv::Scalar(0));
  } else {
    cv::remap(in, out, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  }
  return 0;
}

}  // namespace zqapi
