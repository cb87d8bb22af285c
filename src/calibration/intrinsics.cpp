// Lens intrinsics of the depth camera at either depth size and of the colour camera, as the
// loads stored them.
#include <algorithm>

#include "calibration/calibration_internal.h"
#include "common/convert.h"
#include "common/device_table.h"
#include "common/fp_mode.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Scales focal lengths, principal point and image size; the distortion is size-free.
void ScaleColour(Intrinsics& in, float s) {
  in.fx *= s;
  in.fy *= s;
  in.cx *= s;
  in.cy *= s;
  in.width = convert::TruncToInt32(static_cast<float>(in.width) * s);
  in.height = convert::TruncToInt32(static_cast<float>(in.height) * s);
}

}  // namespace

int ReconstructionImpl::GetIntric(ResolutionType resolution, Intrinsics& intrinsics) {
  const ScopedLibraryFpMode fpMode;
  const DeviceRow& device = DeviceRowOf(deviceType);
  switch (resolution) {
    case ResolutionDepthVga:
      intrinsics = calibrationA.depthIntrinsics;
      intrinsics.width = 640;
      intrinsics.height = 480;
      break;
    case ResolutionDepthQvga:
      if (IsSingleFrequency(streamType) && device.single.ownQvga) {
        // A 320x240 stream calibrated at its own size has a lens of its own.
        intrinsics = calibrationB.depthIntrinsics;
      } else {
        intrinsics = calibrationA.depthIntrinsics;
        intrinsics.fx *= 0.5f;
        intrinsics.fy *= 0.5f;
        intrinsics.cx *= 0.5f;
        intrinsics.cy *= 0.5f;
      }
      intrinsics.width = calibrationA.depthIntrinsics.width / 2;
      intrinsics.height = calibrationA.depthIntrinsics.height / 2;
      break;
    case ResolutionColorFull:
    case ResolutionColorFullAlt:
      intrinsics = calibrationA.colorIntrinsics;
      break;
    case ResolutionColorHalf:
    case ResolutionColorHalfAlt:
      intrinsics = calibrationA.colorIntrinsics;
      ScaleColour(intrinsics, 0.5f);
      break;
    case ResolutionColorScaled:
      intrinsics = calibrationA.colorIntrinsics;
      ScaleColour(intrinsics, device.colourScaledFactor);
      break;
    default:
      break;
  }
  // Negated tests: a focal length that is not a number is not positive either.
  if (!(intrinsics.fx > 0.0f) || !(intrinsics.fy > 0.0f)) return -1;
  std::copy_n(calibrationA.otherOffset2, 9, intrinsics.rotation);
  std::copy_n(calibrationA.otherOffset3, 3, intrinsics.translation);
  return 0;
}

}  // namespace zqapi
