// The colour side of the registration: the YUYV frame as an RGB image of the output size,
// and the colour tables rebuilt for a new colour size.
#include <opencv2/imgproc.hpp>

#include "geometry/registration.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace registration {

namespace {

// a / b in double precision, rounded to float.
float FloatRatio(int a, int b) {
  return static_cast<float>(static_cast<double>(a) / static_cast<double>(b));
}

bool FitsFloatTable(const cv::Mat& m, int w, int h) {
  return m.type() == CV_32FC1 && m.cols == w && m.rows == h;
}

}  // namespace

const cv::Mat& ColourImage(const uint8_t* yuyv, int yuyvWidth, int yuyvHeight, int outWidth,
                           int outHeight, cv::Mat& rgb, cv::Mat& resized) {
  // The frame is read in place.
  const cv::Mat packed(yuyvHeight, yuyvWidth, CV_8UC2, const_cast<uint8_t*>(yuyv));
  cv::cvtColor(packed, rgb, cv::COLOR_YUV2RGB_YUY2);
  const bool resize = !(outWidth == 0 && outHeight == 0) &&
                      (outWidth != yuyvWidth || outHeight != yuyvHeight);
  if (!resize) return rgb;
  // The factors are rounded to float, as the cameras' software has always scaled.
  const double fx = FloatRatio(outWidth, yuyvWidth);
  const double fy = FloatRatio(outHeight, yuyvHeight);
  cv::resize(rgb, resized, cv::Size(), fx, fy, cv::INTER_LINEAR);
  // OpenCV rounds size x factor to the destination size; for sides of millions of pixels the
  // float factor could miss by one, and the size asked for wins.
  if (resized.cols != outWidth || resized.rows != outHeight)
    cv::resize(rgb, resized, cv::Size(outWidth, outHeight), 0.0, 0.0, cv::INTER_LINEAR);
  return resized;
}

bool ColourTablesFit(const ReconstructionImpl& impl, int cw, int ch) {
  return impl.colorTableWidth == cw && impl.colorTableHeight == ch &&
         FitsFloatTable(impl.colorUndistortMapX, cw, ch) &&
         FitsFloatTable(impl.colorUndistortMapY, cw, ch) &&
         impl.colorUndistortMapNearest.type() == CV_16SC2 &&
         impl.colorUndistortMapNearest.cols == cw && impl.colorUndistortMapNearest.rows == ch;
}

void RebuildColourTables(ReconstructionImpl& impl, int cw, int ch) {
  const float sx = FloatRatio(cw, impl.colorWidth);
  const float sy = FloatRatio(ch, impl.colorHeight);
  const Intrinsics& base = impl.calibrationA.colorIntrinsics;
  // The new values go into a copy first: the current calibration changes only once the
  // tables for it exist.
  CameraCalibrationParam scaled = impl.currentCalibration;
  Intrinsics& colour = scaled.colorIntrinsics;
  colour.width = cw;
  colour.height = ch;
  colour.fx = base.fx * sx;
  colour.fy = base.fy * sy;
  colour.cx = base.cx * sx;
  colour.cy = base.cy * sy;
  impl.GetRgbdRt(scaled);
  impl.currentCalibration.colorIntrinsics = colour;
}

}  // namespace registration
}  // namespace zqapi
