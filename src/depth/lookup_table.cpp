// Lookup-table cameras (Device5, Device6) deliver distances, not taps. Each distance is
// corrected through a per-millimetre table built at calibration time, kept only inside a
// valid range, and a near and a far measurement can be cross-faded into one map.
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "depth/scalar_convert.h"
#include "depth/vector_math.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// The static contiguous split of n items among the threads of the current team: thread t
// takes q + 1 items when t < m, else q, beginning at t*q + min(t, m).
struct Block {
  int64_t begin, end;
};
Block ThreadBlock(int64_t n) {
  const int64_t threads = omp_get_num_threads();
  const int64_t t = omp_get_thread_num();
  const int64_t q = n / threads, m = n % threads;
  const int64_t begin = t * q + std::min(t, m);
  return Block{begin, begin + q + (t < m ? 1 : 0)};
}

inline uint16_t Low16(uint32_t v) { return static_cast<uint16_t>(v); }

}  // namespace

void ReconstructionImpl::GetDepth_ZQ70(const unsigned short* raw, const unsigned short* raw2,
                                       int w, int h, unsigned short* out, int minD, int maxD,
                                       bool useA, float scale) {
  if (raw == nullptr || out == nullptr || !IsServableSize(w, h)) return;
  ResetParam(w, h);
  if (width != w || height != h || !currentFppn80) return;

  // The threads read one copy of the chosen record, made once per call.
  const std::unique_ptr<CalibrationParamTemp> param(
      new CalibrationParamTemp(useA ? currentParam80 : currentParam100));
  const float* table = param->correctionTable;
  const float offset = param->globalOffset;
  const float invDivisor = 1.0f / param->distanceDivisor;
  const float* fppn = currentFppn80.get();
  const unsigned amplitudeThreshold = filterModule->amplitudeThreshold;
  // Valid distances index the table directly: the range ends below its size whatever the
  // calibration's knots say.
  const int upper = std::min(maxD, kCorrectionTableSize);
  const int64_t n = static_cast<int64_t>(w) * h;

#pragma omp parallel num_threads(4)
  {
    const Block block = ThreadBlock(n);
    for (int64_t i = block.begin; i < block.end; ++i) {
      const int d = Low16(scalar::TruncToUint32(static_cast<float>(raw[i]) * scale));
      bool valid = minD < d && d < upper;
      if (raw2 != nullptr) valid = valid && (raw2[i] == 0 || raw2[i] >= amplitudeThreshold);
      const int at = valid ? d : 0;
      const float v = std::fma(static_cast<float>(d) - offset, invDivisor, fppn[i] - table[at]);
      out[i] = valid ? Low16(scalar::TruncToUint32(v)) : 0;
    }
  }
}

void ReconstructionImpl::MergeDistance(const unsigned short* nearMap,
                                       const unsigned short* farMap, int w, int h,
                                       unsigned short* out) {
  if (nearMap == nullptr || farMap == nullptr || out == nullptr || w <= 0 || h <= 0) return;
  const int64_t n = static_cast<int64_t>(w) * h;
  const int lo = mergeLow, hi = mergeHigh, top = maxDepth;
  const int span = lo <= hi ? hi - lo : 0;

#pragma omp parallel
  {
    // With span 0 the blend band is empty and the factor is never used.
    const double f = span != 0 ? 4096.0 / span : 0.0;
    const Block block = ThreadBlock(n);
    for (int64_t i = block.begin; i < block.end; ++i) {
      const int a = nearMap[i], b = farMap[i];
      const bool farValid = lo < b && b < top;
      if (a == 0 || a >= hi) {
        out[i] = farValid ? static_cast<unsigned short>(b) : 0;
      } else if (a <= lo || !farValid) {
        out[i] = static_cast<unsigned short>(a);
      } else {
        // The weight runs continuously from 0 at a = lo to 4096 at a = hi.
        const float t = static_cast<float>(static_cast<double>(a - lo) * f);
        const float s = std::fma(4096.0f - t, static_cast<float>(a), t * static_cast<float>(b));
        out[i] = Low16(scalar::TruncToUint32(s * 0.000244140625f));
      }
    }
  }
}

int ReconstructionImpl::GetDepthPTOF(const unsigned short* b0, const unsigned short* b1,
                                     const unsigned short* b2, const unsigned short* b3,
                                     const unsigned short* b4, const unsigned short* b5,
                                     const unsigned short* b6, const unsigned short* b7, int w,
                                     int h, unsigned short* depth) {
  (void)b1;
  (void)b5;
  if (deviceType != Device5 && deviceType != Device6) return 0;
  if (depth == nullptr || !IsServableSize(w, h)) return -1;
  ResetParam(w, h);
  if (width != w || height != h || !currentRayScale) return -1;
  maxDepth = deviceType == Device6 ? 11000 : 6500;

  const CameraCalibrationParam& cal = currentCalibration;
  const int nearCount = std::min(cal.fitting80OffsetCount, kFittingCapacity);
  const int farCount = std::min(cal.fitting80Count, kFittingCapacity);
  int nearLo = 200, nearHi = 4000, farLo = 200, farHi = maxDepth;
  if (nearCount > 7) {
    nearLo = std::max(0, scalar::TruncToInt32(cal.fitting80Offset[0]));
    nearHi = scalar::TruncToInt32(cal.fitting80Offset[nearCount - 1]);
  }
  if (farCount > 7) {
    farLo = std::max(0, scalar::TruncToInt32(cal.fitting80[0]));
    farHi = scalar::TruncToInt32(cal.fitting80[farCount - 1]);
  }

  // Amplitude maps: ten times the ratio of the second buffer of a pair to the first.
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<unsigned short> nearAmplitude(n, 0), farAmplitude(n, 0);
  if (b2 != nullptr && b3 != nullptr && b6 != nullptr && b7 != nullptr) {
    auto ratio = [](unsigned short num, unsigned short den) -> unsigned short {
      if (den == 0) return 0;
      const float q = static_cast<float>(static_cast<double>(num) / static_cast<double>(den));
      return Low16(scalar::TruncToUint32(q * 10.0f));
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

  const float* rayScale = currentRayScale.get();
  for (size_t i = 0; i < n; ++i)
    depth[i] = Low16(scalar::TruncToUint32(static_cast<float>(depth[i]) * rayScale[i]));
  return 0;
}

void ReconstructionImpl::GetDepth_ZQ70_neon(const unsigned short* raw, unsigned short* depth,
                                            int w, int h) {
  // This variant does not refresh the working buffers: it serves only a frame of exactly
  // their size.
  if (raw == nullptr || depth == nullptr || w <= 0 || h <= 0) return;
  if (width != w || height != h || !currentFppn80 || !currentRayScale) return;

  const float* table = currentParam80.correctionTable;
  const float* fppn = currentFppn80.get();
  const float* rayScale = currentRayScale.get();
  const float32x4_t scale = vdupq_n_f32(currentParam80.wigglingIndexScale);
  const float32x4_t o0 = vdupq_n_f32(currentCalibration.otherOffset4[0]);
  const float32x4_t o1 = vdupq_n_f32(currentCalibration.otherOffset4[1]);
  const float32x4_t o2 = vdupq_n_f32(currentCalibration.otherOffset4[2]);
  const float32x4_t one = vdupq_n_f32(1.0f);
  const int16x8_t nearLimit = vdupq_n_s16(50), farLimit = vdupq_n_s16(3000);
  // Positions k and k + 1 both stay inside the table.
  const int32x4_t lastPair = vdupq_n_s32(kCorrectionTableSize - 2);
  const int32x4_t zeroS32 = vdupq_n_s32(0);

  // Eight pixels: both table entries of each pixel's position, read lane by lane (the
  // architecture has no gather).
  auto correct = [&](size_t i) {
    const int16x8_t v = vreinterpretq_s16_u16(vld1q_u16(raw + i));
    const uint16x8_t inside = vandq_u16(vcgtq_s16(v, nearLimit), vcltq_s16(v, farLimit));
    const int16x8_t d16 = vandq_s16(v, vreinterpretq_s16_u16(inside));
    const int16x4x2_t halves = detail::split_s16x8(d16);
    float32x4_t d[2], x[2];
    for (int k = 0; k < 2; ++k) {
      d[k] = detail::f32_from_s16x4(halves.val[k]);
      x[k] = vmulq_f32(d[k], scale);
    }
    const int16x4x2_t pos = detail::split_s16x8(detail::s16_from_f32_pair(x[1], x[0]));
    float32x4_t out[2];
    for (int k = 0; k < 2; ++k) {
      const float32x4_t fr = vsubq_f32(x[k], detail::f32_from_s16x4(pos.val[k]));
      const int32x4_t at = vminq_s32(vmaxq_s32(vmovl_s16(pos.val[k]), zeroS32), lastPair);
      int32_t idx[4];
      vst1q_s32(idx, at);
      const float lo[4] = {table[idx[0]], table[idx[1]], table[idx[2]], table[idx[3]]};
      const float hi[4] = {table[idx[0] + 1], table[idx[1] + 1], table[idx[2] + 1],
                           table[idx[3] + 1]};
      float32x4_t z = vsubq_f32(d[k], vmulq_f32(vsubq_f32(one, fr), vld1q_f32(lo)));
      z = vsubq_f32(z, vmulq_f32(fr, vld1q_f32(hi)));
      z = vsubq_f32(z, vld1q_f32(fppn + i + 4 * k));
      z = vmulq_f32(z, vld1q_f32(rayScale + i + 4 * k));
      out[k] = vfmaq_f32(o2, z, vfmaq_f32(o1, o0, z));
    }
    const int16x8_t value = detail::s16_from_f32_pair(out[1], out[0]);
    vst1q_u16(depth + i, vreinterpretq_u16_s16(vmaxq_s16(value, vdupq_n_s16(0))));
  };

#pragma omp parallel
  {
    const Block rows = ThreadBlock(h);
    for (int64_t r = rows.begin; r < rows.end; ++r) {
      const size_t rowStart = static_cast<size_t>(r) * w;
      for (int step = 0; step < w / 8; ++step) correct(rowStart + 8 * static_cast<size_t>(step));
    }
  }
}

}  // namespace zqapi
