// ReconstructionImpl::MapDepthToRGB: registers a 640x480 depth map with one colour frame,
// into the colour camera's view (depth at every colour pixel) or into the depth camera's view
// (colour at every depth pixel).
//
// Every argument and the object's state are checked before anything is written or changed;
// a call that cannot be served returns -1. param_mutex is held, through a scope guard, from
// the checks until the projection begins. The outputs are written only once the depth map has
// been read whole.
#include <cstdint>
#include <cstring>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "common/constants.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "geometry/registration.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

using registration::kDepthHeight;
using registration::kDepthWidth;

bool ColourSideOk(int w, int h) {
  return ImageSize{w, h}.Valid() && w <= registration::kMaxColourSide &&
         h <= registration::kMaxColourSide;
}

bool FitsDepthTable(const cv::Mat& m) {
  return m.type() == CV_32FC1 && m.cols == kDepthWidth && m.rows == kDepthHeight;
}

}  // namespace

int ReconstructionImpl::MapDepthToRGB(unsigned short* depth, unsigned char* yuyv, int yuyvWidth,
                                      int yuyvHeight, int outWidth, int outHeight,
                                      unsigned char* outColor, unsigned short* outDepth,
                                      bool toColorView) {
  const ScopedLibraryFpMode fpMode;
  // ---- arguments: buffers, the frame size (YUYV packs pixel pairs) and the output size,
  // either 0x0 (the frame's own size) or positive in both dimensions.
  if (!AllBuffers({depth, yuyv, outColor, outDepth})) return -1;
  if (!ColourSideOk(yuyvWidth, yuyvHeight) || yuyvWidth % 2 != 0) return -1;
  const bool frameSize = outWidth == 0 && outHeight == 0;
  if (!frameSize && !ColourSideOk(outWidth, outHeight)) return -1;
  // The colour size (cw, ch) after resizing, and the output size, agree.
  const int cw = frameSize ? yuyvWidth : outWidth;
  const int ch = frameSize ? yuyvHeight : outHeight;

  registration::Geometry geometry;
  RegistrationBuffers& b = registrationBuffers;
  const cv::Mat* colourImage = nullptr;
  cv::Mat colourMap, depthMapX, depthMapY;
  {
    std::lock_guard<std::mutex> lock(param_mutex);
    // ---- state: slot A's rays, the depth remap tables for the depth view, and a colour
    // size to scale from when the colour tables must be rebuilt.
    if (!IsServableSize(kDepthWidth, kDepthHeight) || !slotA.rayX || !slotA.rayY) return -1;
    if (!toColorView && (!FitsDepthTable(undistortMapX) || !FitsDepthTable(undistortMapY)))
      return -1;
    const bool rebuild = !registration::ColourTablesFit(*this, cw, ch);
    if (rebuild && (colorWidth <= 0 || colorHeight <= 0)) return -1;

    colourImage = &registration::ColourImage(yuyv, yuyvWidth, yuyvHeight, outWidth, outHeight,
                                             b.rgb, b.resized);
    // The switch to 640x480: the working buffers and current records now serve that size
    // (served: slot A was checked above).
    PrepareFrame(kDepthWidth, kDepthHeight);
    if (rebuild) registration::RebuildColourTables(*this, cw, ch);

    const CameraCalibrationParam& calibration = currentCalibration;
    geometry.rayX = slotA.rayX.get();
    geometry.rayY = slotA.rayY.get();
    geometry.depthFx = calibration.depthIntrinsics.fx;
    geometry.fx = calibration.colorIntrinsics.fx;
    geometry.fy = calibration.colorIntrinsics.fy;
    geometry.cx = calibration.colorIntrinsics.cx;
    geometry.cy = calibration.colorIntrinsics.cy;
    geometry.colorWidth = cw;
    geometry.colorHeight = ch;
    registration::ChooseTransform(calibration.otherOffset2, calibration.otherOffset3, geometry);

    // The remap tables are read after the lock is released: keep them referenced.
    colourMap = colorUndistortMapNearest;
    depthMapX = undistortMapX;
    depthMapY = undistortMapY;
  }

  // Nothing goes into the caller's outputs before the depth map has been read whole: an
  // output may share memory with it, and a call that fails on the way leaves them as they were.
  if (toColorView) {
    b.registered.create(ch, cw, CV_16UC1);
    b.registered.setTo(0);
    // The colour view takes no colour at depth pixels: the projection reads no colour image.
    const bool holeFilling = cw != kDepthWidth && ch != kDepthHeight;
    registration::ProjectDepth(depth, geometry, cv::Mat(), true, holeFilling, &b.registered,
                               &b.targets, nullptr, registration::kThreads);
    cv::Mat out(ch, cw, CV_16UC1, outDepth);
    if (cw == kDepthWidth && ch == kDepthHeight) {
      cv::medianBlur(b.registered, out, 5);
    } else if (cw == 1920 && ch == 1080) {
      cv::medianBlur(b.registered, out, 3);
    } else {
      b.registered.copyTo(out);
    }
    // The undistorted colour frame is the colour output itself.
    cv::Mat colourOut(ch, cw, CV_8UC3, outColor);
    cv::remap(*colourImage, colourOut, colourMap, cv::noArray(), cv::INTER_NEAREST,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    registeredToColorView = true;
  } else {
    cv::remap(*colourImage, b.undistorted, colourMap, cv::noArray(), cv::INTER_NEAREST,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    b.viewColour.create(kDepthHeight, kDepthWidth, CV_8UC3);
    b.viewColour.setTo(cv::Scalar(0, 0, 0));
    registration::ProjectDepth(depth, geometry, b.undistorted, false, false, nullptr, nullptr,
                               &b.viewColour, registration::kThreads);
    const cv::Mat depthImage(kDepthHeight, kDepthWidth, CV_16UC1, depth);
    cv::Mat out(kDepthHeight, kDepthWidth, CV_16UC1, outDepth);
    // The remap reads the depth map while it writes outDepth: an output laid over any part of
    // it is remapped from a copy, so that no write reaches a pixel still to be read.
    const int64_t depthBytes = int64_t{kDepthWidth} * kDepthHeight * sizeof(uint16_t);
    const bool overlaid = Overlaps(depth, depthBytes, outDepth, depthBytes);
    cv::remap(overlaid ? depthImage.clone() : depthImage, out, depthMapX, depthMapY,
              cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::remap(b.viewColour, b.viewRemapped, depthMapX, depthMapY, cv::INTER_NEAREST,
              cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat colourOut(kDepthHeight, kDepthWidth, CV_8UC3, outColor);
    cv::medianBlur(b.viewRemapped, colourOut, 3);
    registeredToColorView = false;
  }
  registrationPending = true;
  return 0;
}

}  // namespace zqapi
