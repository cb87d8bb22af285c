// The lookup-table branches of GetDepth: valid distance ranges from the calibration's
// knots, the table correction of one or two distance frames (two are cross-faded), and the
// conversion of distance along each pixel's ray into Z depth.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "common/convert.h"
#include "common/device_table.h"
#include "common/image.h"
#include "depth/lookup/lookup_table_internal.h"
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

// The correction GetDepth_ZQ70 applies with the first (useA) or second table and a range,
// for the working buffers as they stand; GetDepth passes no amplitude map and the scale 1.
lookup::Correction CorrectionFor(const ReconstructionImpl& impl, bool useA, const Range& range) {
  const CalibrationParamTemp& param = useA ? impl.currentParam80 : impl.currentParam100;
  return lookup::Correction{param.correctionTable,
                            impl.currentFppn80.get(),
                            param.globalOffset,
                            1.0f / param.distanceDivisor,
                            1.0f,
                            range.lower,
                            std::min(range.upper, kCorrectionTableSize),
                            impl.filterModule->amplitudeThreshold};
}

}  // namespace

int ReconstructionImpl::GetDepthLookupTable(const unsigned short* raw, int w, int h,
                                            unsigned short* depth) {
  if (!AllBuffers({raw, depth}) || !PrepareFrame(w, h)) return -1;
  maxDepth = DeviceRowOf(deviceType).lookup.maxDepth;

  const CameraCalibrationParam& cal = currentCalibration;
  const int c1 = cal.fitting80OffsetCount, c2 = cal.fitting100OffsetCount;
  const int c3 = cal.fitting80Count;
  // A margin of 50 mm on either side of the knots; the sums are formed in float.
  Range rangeA{200, maxDepth};
  if (c1 >= 8) {
    rangeA.lower = std::max(50, convert::TruncToInt32(cal.fitting80Offset[0] - 50.0f));
    rangeA.upper = convert::TruncToInt32(LastKnot(cal.fitting80Offset, c1) + 50.0f);
  }
  Range rangeB{200, maxDepth};
  if (c3 >= 8) {
    rangeB.lower = std::max(100, convert::TruncToInt32(cal.fitting80[0] - 50.0f));
    rangeB.upper =
        std::min<int>(maxDepth, convert::TruncToInt32(LastKnot(cal.fitting80, c3) + 50.0f));
  }
  // The first table wins ties.
  const bool useA = c1 >= c2;
  const Range& range = useA ? rangeA : rangeB;
  // The correction of GetDepth_ZQ70, followed by the ray factor while each value is at hand.
  lookup::Correct(CorrectionFor(*this, useA, range), raw, nullptr, static_cast<int64_t>(w) * h,
                  currentRayScale.get(), depth);
  return 0;
}

int ReconstructionImpl::GetDepthLookupTable4(const unsigned short* b0, const unsigned short* b2,
                                             int w, int h, unsigned short* depth) {
  if (depth == nullptr || !PrepareFrame(w, h)) return -1;
  maxDepth = DeviceRowOf(deviceType).lookup.maxDepth;

  const CameraCalibrationParam& cal = currentCalibration;
  const int c1 = cal.fitting80OffsetCount, c3 = cal.fitting80Count;
  // No margin here: the knots bound the ranges themselves.
  Range rangeA{200, 4000};
  if (c1 >= 8) {
    rangeA.lower = std::max(0, convert::TruncToInt32(cal.fitting80Offset[0]));
    rangeA.upper = convert::TruncToInt32(LastKnot(cal.fitting80Offset, c1));
  }
  Range rangeB{200, maxDepth};
  if (c3 >= 8) {
    rangeB.lower = std::max(0, convert::TruncToInt32(cal.fitting80[0]));
    rangeB.upper = convert::TruncToInt32(LastKnot(cal.fitting80, c3));
  }

  const int64_t n = static_cast<int64_t>(w) * h;
  const float* ray = currentRayScale.get();
  if (b0 != nullptr && b2 != nullptr) {
    const std::unique_ptr<uint16_t[]> nearMap(new uint16_t[n]);
    const std::unique_ptr<uint16_t[]> farMap(new uint16_t[n]);
    lookup::Correct(CorrectionFor(*this, true, rangeA), b0, nullptr, n, nullptr, nearMap.get());
    lookup::Correct(CorrectionFor(*this, false, rangeB), b2, nullptr, n, nullptr, farMap.get());
    lookup::Merge(mergeLow, mergeHigh, maxDepth, nearMap.get(), farMap.get(), n, ray, depth);
  } else if (b0 != nullptr) {
    lookup::Correct(CorrectionFor(*this, true, rangeA), b0, nullptr, n, ray, depth);
  } else if (b2 != nullptr) {
    lookup::Correct(CorrectionFor(*this, false, rangeB), b2, nullptr, n, ray, depth);
  } else {
    // With neither frame given the caller's buffer is still scaled.
    lookup::ScaleByRay(depth, ray, n);
  }
  return 0;
}

}  // namespace zqapi
