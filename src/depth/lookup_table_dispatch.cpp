// The lookup-table branches of GetDepth: valid distance ranges from the calibration's
// knots, the table correction of one or two distance frames (two are cross-faded), and the
// conversion of distance along each pixel's ray into Z depth.
#include <algorithm>
#include <memory>

#include "depth/scalar_convert.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

struct Range {
  int lower, upper;
};

// The last held value of a knot list; counts beyond the list's capacity are read as full.
float LastKnot(const float* knots, int count) {
  return knots[std::min(count, kFittingCapacity) - 1];
}

// Distance along the ray to Z depth, for every pixel (distance frames have no header rows).
void ScaleByRay(unsigned short* depth, const float* rayScale, size_t n) {
  for (size_t i = 0; i < n; ++i)
    depth[i] = static_cast<unsigned short>(
        scalar::TruncToUint32(static_cast<float>(depth[i]) * rayScale[i]));
}

}  // namespace

int ReconstructionImpl::GetDepthLookupTable(const unsigned short* raw, int w, int h,
                                            unsigned short* depth) {
  if (raw == nullptr || depth == nullptr || !IsServableSize(w, h)) return -1;
  ResetParam(w, h);
  if (width != w || height != h || !currentRayScale) return -1;
  maxDepth = deviceType == Device6 ? 11000 : 6500;

  const CameraCalibrationParam& cal = currentCalibration;
  const int c1 = cal.fitting80OffsetCount, c2 = cal.fitting100OffsetCount;
  const int c3 = cal.fitting80Count;
  // A margin of 50 mm on either side of the knots; the sums are formed in float.
  Range rangeA{200, maxDepth};
  if (c1 >= 8) {
    rangeA.lower = std::max(50, scalar::TruncToInt32(cal.fitting80Offset[0] - 50.0f));
    rangeA.upper = scalar::TruncToInt32(LastKnot(cal.fitting80Offset, c1) + 50.0f);
  }
  Range rangeB{200, maxDepth};
  if (c3 >= 8) {
    rangeB.lower = std::max(100, scalar::TruncToInt32(cal.fitting80[0] - 50.0f));
    rangeB.upper = std::min<int>(maxDepth, scalar::TruncToInt32(LastKnot(cal.fitting80, c3) + 50.0f));
  }
  // The first table wins ties.
  const bool useA = c1 >= c2;
  const Range& range = useA ? rangeA : rangeB;
  GetDepth_ZQ70(raw, nullptr, w, h, depth, range.lower, range.upper, useA, 1.0f);
  ScaleByRay(depth, currentRayScale.get(), static_cast<size_t>(w) * h);
  return 0;
}

int ReconstructionImpl::GetDepthLookupTable4(const unsigned short* b0, const unsigned short* b2,
                                             int w, int h, unsigned short* depth) {
  if (depth == nullptr || !IsServableSize(w, h)) return -1;
  ResetParam(w, h);
  if (width != w || height != h || !currentRayScale) return -1;
  maxDepth = deviceType == Device6 ? 11000 : 6500;

  const CameraCalibrationParam& cal = currentCalibration;
  const int c1 = cal.fitting80OffsetCount, c3 = cal.fitting80Count;
  // No margin here: the knots bound the ranges themselves.
  Range rangeA{200, 4000};
  if (c1 >= 8) {
    rangeA.lower = std::max(0, scalar::TruncToInt32(cal.fitting80Offset[0]));
    rangeA.upper = scalar::TruncToInt32(LastKnot(cal.fitting80Offset, c1));
  }
  Range rangeB{200, maxDepth};
  if (c3 >= 8) {
    rangeB.lower = std::max(0, scalar::TruncToInt32(cal.fitting80[0]));
    rangeB.upper = scalar::TruncToInt32(LastKnot(cal.fitting80, c3));
  }

  const size_t n = static_cast<size_t>(w) * h;
  if (b0 != nullptr && b2 != nullptr) {
    const std::unique_ptr<unsigned short[]> nearMap(new unsigned short[n]);
    const std::unique_ptr<unsigned short[]> farMap(new unsigned short[n]);
    GetDepth_ZQ70(b0, nullptr, w, h, nearMap.get(), rangeA.lower, rangeA.upper, true, 1.0f);
    GetDepth_ZQ70(b2, nullptr, w, h, farMap.get(), rangeB.lower, rangeB.upper, false, 1.0f);
    MergeDistance(nearMap.get(), farMap.get(), w, h, depth);
  } else if (b0 != nullptr) {
    GetDepth_ZQ70(b0, nullptr, w, h, depth, rangeA.lower, rangeA.upper, true, 1.0f);
  } else if (b2 != nullptr) {
    GetDepth_ZQ70(b2, nullptr, w, h, depth, rangeB.lower, rangeB.upper, false, 1.0f);
  }
  // With neither frame given the caller's buffer is still scaled.
  ScaleByRay(depth, currentRayScale.get(), n);
  return 0;
}

}  // namespace zqapi
