// The lookup-table path's driver: the lookup-table branches of GetDepth (valid distance ranges
// from the calibration's knots, the table correction of one or two distance frames, two
// cross-faded, and the conversion of distance along each pixel's ray into Z depth) and the
// path's other members.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/convert.h"
#include "common/device_table.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "depth/lookup/lookup_kernels.h"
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
  const ScopedLibraryFpMode fpMode;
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
  const ScopedLibraryFpMode fpMode;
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

void ReconstructionImpl::GetDepth_ZQ70(const unsigned short* raw, const unsigned short* raw2,
                                       int w, int h, unsigned short* out, int minD, int maxD,
                                       bool useA, float scale) {
  const ScopedLibraryFpMode fpMode;
  if (!AllBuffers({raw, out}) || !PrepareFrame(w, h)) return;
  // The threads read the chosen record in place: nothing writes it during the call.
  const CalibrationParamTemp& param = useA ? currentParam80 : currentParam100;
  // Valid distances index the table directly: the range ends below its size whatever the
  // calibration's knots say.
  const lookup::Correction c{param.correctionTable, currentFppn80.get(), param.globalOffset,
                             1.0f / param.distanceDivisor, scale, minD,
                             std::min(maxD, kCorrectionTableSize),
                             filterModule->amplitudeThreshold};
  lookup::Correct(c, raw, raw2, static_cast<int64_t>(w) * h, nullptr, out);
}

void ReconstructionImpl::MergeDistance(const unsigned short* nearMap,
                                       const unsigned short* farMap, int w, int h,
                                       unsigned short* out) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidImage(w, h, {nearMap, farMap, out})) return;
  lookup::Merge(mergeLow, mergeHigh, maxDepth, nearMap, farMap, static_cast<int64_t>(w) * h,
                nullptr, out);
}

int ReconstructionImpl::GetDepthPTOF(const unsigned short* b0, const unsigned short* b1,
                                     const unsigned short* b2, const unsigned short* b3,
                                     const unsigned short* b4, const unsigned short* b5,
                                     const unsigned short* b6, const unsigned short* b7, int w,
                                     int h, unsigned short* depth) {
  const ScopedLibraryFpMode fpMode;
  (void)b1;
  (void)b5;
  const DeviceRow& device = DeviceRowOf(deviceType);
  if (!device.IsLookupTable()) return 0;
  if (depth == nullptr || !PrepareFrame(w, h)) return -1;
  maxDepth = device.lookup.maxDepth;

  const CameraCalibrationParam& cal = currentCalibration;
  const int nearCount = std::min(cal.fitting80OffsetCount, kFittingCapacity);
  const int farCount = std::min(cal.fitting80Count, kFittingCapacity);
  int nearLo = 200, nearHi = 4000, farLo = 200, farHi = maxDepth;
  if (nearCount > 7) {
    nearLo = std::max(0, convert::TruncToInt32(cal.fitting80Offset[0]));
    nearHi = convert::TruncToInt32(cal.fitting80Offset[nearCount - 1]);
  }
  if (farCount > 7) {
    farLo = std::max(0, convert::TruncToInt32(cal.fitting80[0]));
    farHi = convert::TruncToInt32(cal.fitting80[farCount - 1]);
  }

  // Amplitude maps: ten times the ratio of the second buffer of a pair to the first.
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<unsigned short> nearAmplitude(n, 0), farAmplitude(n, 0);
  if (b2 != nullptr && b3 != nullptr && b6 != nullptr && b7 != nullptr) {
    auto ratio = [](unsigned short num, unsigned short den) -> unsigned short {
      if (den == 0) return 0;
      const float q = static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
      return static_cast<unsigned short>(convert::TruncToUint32(q * 10.0f));
    };
    for (size_t i = 0; i < n; ++i) {
      nearAmplitude[i] = ratio(b3[i], b2[i]);
      farAmplitude[i] = ratio(b7[i], b6[i]);
    }
  }

  if (b0 != nullptr && b4 != nullptr) {
    std::vector<unsigned short> nearMap(n), farMap(n);
    GetDepth_ZQ70(b0, nearAmplitude.data(), w, h, nearMap.data(), nearLo, nearHi, true, 1.0f);
    GetDepth_ZQ70(b4, farAmplitude.data(), w, h, farMap.data(), farLo, farHi, false, 1.0f);
    MergeDistance(nearMap.data(), farMap.data(), w, h, depth);
  } else if (b0 != nullptr) {
    GetDepth_ZQ70(b0, nullptr, w, h, depth, nearLo, nearHi, true, 1.0f);
  } else if (b4 != nullptr) {
    GetDepth_ZQ70(b4, nullptr, w, h, depth, farLo, farHi, false, 1.0f);
  }

  lookup::ScaleByRay(depth, currentRayScale.get(), static_cast<int64_t>(n));
  return 0;
}

void ReconstructionImpl::GetDepth_ZQ70_neon(const unsigned short* raw, unsigned short* depth,
                                            int w, int h) {
  const ScopedLibraryFpMode fpMode;
  // Like every reader of the working buffers, this variant makes them fit the frame first: a
  // caller's earlier call of another size, or a load since, cannot leave them too small.
  if (!AllBuffers({raw, depth}) || !PrepareFrame(w, h)) return;
  const float* o = currentCalibration.otherOffset4;
  lookup::CorrectPolynomial(lookup::Polynomial{currentParam80.correctionTable, currentFppn80.get(),
                                               currentRayScale.get(),
                                               currentParam80.wigglingIndexScale,
                                               {o[0], o[1], o[2]}},
                            raw, w, h, depth);
}

}  // namespace zqapi
