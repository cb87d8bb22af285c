// GetDepth: the single entry for depth maps. It picks the path by device and stream type;
// each path refuses null buffers and sizes no loaded calibration serves (PrepareFrame) before
// it reads or writes anything.
#include "common/device_table.h"
#include "common/fp_mode.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

int ReconstructionImpl::GetDepth(const unsigned short* raw, int w, int h,
                                 unsigned short* depth) {
  const ScopedLibraryFpMode fpMode;
  if (DeviceRowOf(deviceType).IsLookupTable()) {
    // ---- lookup-table family: distance frames -----------------------------------------
    return GetDepthLookupTable(raw, w, h, depth);
  }

  // ---- continuous-wave family ------------------------------------------------------------
  if (IsSingleFrequency(streamType)) return GetDepthSingleFreq_neon(raw, depth, w, h);
  return GetDepthFromDualFreqTagMode_neon(raw, depth, w, h);
}

int ReconstructionImpl::GetDepth(const unsigned short* b0, const unsigned short* b1,
                                 const unsigned short* b2, const unsigned short* b3, int w,
                                 int h, unsigned short* depth) {
  const ScopedLibraryFpMode fpMode;
  if (DeviceRowOf(deviceType).IsLookupTable()) {
    // ---- lookup-table family: distance frames in b0 and b2, either may be absent ----------
    return GetDepthLookupTable4(b0, b2, w, h, depth);
  }

  // ---- continuous-wave family: every stream type, there is no four-buffer single-frequency
  // path. All four sub-frames are read.
  return GetDepthFromDualFreqTagMode_neon4(b0, b1, b2, b3, depth, w, h);
}

// Only the four tap orders exist; any other value leaves the mode as it was.
void ReconstructionImpl::SetFlipMode(FlipMode mode) {
  if (mode < NOM || mode > HVM) return;
  flipMode = mode;
}

}  // namespace zqapi
