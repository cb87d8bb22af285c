// Single-frequency depth path: one sub-frame, one modulation frequency (the first record),
// four pixels per vector step in float lanes. Per depth row three stages run: a row kernel
// that picks the taps by the flip mode and takes the phase, the phase-to-distance step, and
// the correction that ends in Z depth.
#include <omp.h>

#include <algorithm>
#include <memory>

#include "depth/flip_mode.h"
#include "depth/scalar_convert.h"
#include "depth/vector_math.h"
#include "zqapi/depth_kernels.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

constexpr int kSaturationCode = 1023;
constexpr float kTwoOverPi = 0.63661975f;
constexpr int kLastTableEntry = kCorrectionTableSize - 1;

// Eight pixels of one pair of raw rows: the four taps s(i, j) of each block, j = 0 from the
// even raw columns and j = 1 from the odd ones.
struct Blocks {
  uint16x8_t s[2][2];
};

inline Blocks LoadBlocks8(const unsigned short* row0, const unsigned short* row1) {
  const uint16x8x2_t top = vld2q_u16(row0);
  const uint16x8x2_t bottom = vld2q_u16(row1);
  return Blocks{{{top.val[0], top.val[1]}, {bottom.val[0], bottom.val[1]}}};
}

// Four pixels, placed in the low half of each vector (the high half repeats them).
inline Blocks LoadBlocks4(const unsigned short* row0, const unsigned short* row1) {
  const uint16x4x2_t top = vld2_u16(row0);
  const uint16x4x2_t bottom = vld2_u16(row1);
  return Blocks{{{vcombine_u16(top.val[0], top.val[0]), vcombine_u16(top.val[1], top.val[1])},
                 {vcombine_u16(bottom.val[0], bottom.val[0]),
                  vcombine_u16(bottom.val[1], bottom.val[1])}}};
}

inline int32x4_t WidenLow(uint16x8_t v) { return vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v))); }
inline int32x4_t WidenHigh(uint16x8_t v) {
  return vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(v)));
}

// Per-pixel results of one step of eight pixels.
struct RowStep {
  uint16x8_t ir, sat, valid;
  float32x4_t phase[2];
  int32x4_t y[2], x[2];
};

// The tap-order logic, once for all four flip modes: H mirrors the block rows, V the block
// columns. Y = s(1^H, 0^V) - s(0^H, 1^V) and X = s(0^H, 0^V) - s(1^H, 1^V).
template <int H, int V>
inline RowStep ComputeStep(const Blocks& b) {
  RowStep out;
  const int16x8_t limit = vdupq_n_s16(kSaturationCode);
  uint16x8_t below = vcltq_s16(vreinterpretq_s16_u16(b.s[0][0]), limit);
  below = vandq_u16(below, vcltq_s16(vreinterpretq_s16_u16(b.s[0][1]), limit));
  below = vandq_u16(below, vcltq_s16(vreinterpretq_s16_u16(b.s[1][0]), limit));
  below = vandq_u16(below, vcltq_s16(vreinterpretq_s16_u16(b.s[1][1]), limit));
  out.valid = vshrq_n_u16(below, 15);
  out.sat = veorq_u16(out.valid, vdupq_n_u16(1));

  // Sum on 16 bits, then a rounding shift: halves round up, without overflow.
  const uint16x8_t sum =
      vaddq_u16(vaddq_u16(b.s[0][0], b.s[0][1]), vaddq_u16(b.s[1][0], b.s[1][1]));
  out.ir = vrshrq_n_u16(sum, 1);

  const uint16x8_t yPlus = b.s[1 ^ H][0 ^ V], yMinus = b.s[0 ^ H][1 ^ V];
  const uint16x8_t xPlus = b.s[0 ^ H][0 ^ V], xMinus = b.s[1 ^ H][1 ^ V];
  out.y[0] = vsubq_s32(WidenLow(yPlus), WidenLow(yMinus));
  out.y[1] = vsubq_s32(WidenHigh(yPlus), WidenHigh(yMinus));
  out.x[0] = vsubq_s32(WidenLow(xPlus), WidenLow(xMinus));
  out.x[1] = vsubq_s32(WidenHigh(xPlus), WidenHigh(xMinus));
  for (int half = 0; half < 2; ++half)
    out.phase[half] = detail::atan2f_q(vcvtq_f32_s32(out.y[half]), vcvtq_f32_s32(out.x[half]));
  return out;
}

template <int H, int V>
void SingleRowData(const unsigned short* rawRow, unsigned short* irRow, float* phase, int* iq,
                   unsigned short* sat, unsigned short* valid, int rawWidth) {
  const unsigned short* row0 = rawRow;
  const unsigned short* row1 = rawRow + rawWidth;
  const int steps = rawWidth / 8;  // four pixels each
  int step = 0;
  for (; step + 2 <= steps; step += 2) {
    const int p = step * 4;
    const RowStep s = ComputeStep<H, V>(LoadBlocks8(row0 + 2 * p, row1 + 2 * p));
    vst1q_u16(irRow + p, s.ir);
    vst1q_u16(sat + p, s.sat);
    vst1q_u16(valid + p, s.valid);
    vst1q_f32(phase + p, s.phase[0]);
    vst1q_f32(phase + p + 4, s.phase[1]);
    vst2q_s32(iq + 2 * p, (int32x4x2_t{{s.y[0], s.x[0]}}));
    vst2q_s32(iq + 2 * p + 8, (int32x4x2_t{{s.y[1], s.x[1]}}));
  }
  if (step < steps) {  // one last step of four pixels
    const int p = step * 4;
    const RowStep s = ComputeStep<H, V>(LoadBlocks4(row0 + 2 * p, row1 + 2 * p));
    vst1_u16(irRow + p, vget_low_u16(s.ir));
    vst1_u16(sat + p, vget_low_u16(s.sat));
    vst1_u16(valid + p, vget_low_u16(s.valid));
    vst1q_f32(phase + p, s.phase[0]);
    vst2q_s32(iq + 2 * p, (int32x4x2_t{{s.y[0], s.x[0]}}));
  }
}

// Reads entries idx[0..3] of a table into four float lanes. The positions have been clamped
// into the table; NEON has no gather, so each lane is loaded on its own.
inline float32x4_t TableLanes(const float* table, int32x4_t idx) {
  int32_t at[4];
  vst1q_s32(at, idx);
  const float v[4] = {table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
  return vld1q_f32(v);
}

inline int32x4_t ClampToTable(int32x4_t idx) {
  return vminq_s32(vmaxq_s32(idx, vdupq_n_s32(0)), vdupq_n_s32(kLastTableEntry));
}

// Phase to distance: d = phase * k + c (fused), wrapped once each way into [0, A], then
// divided by the distance divisor.
struct DistanceStep {
  float32x4_t c, k, range, zero, inv;
  DistanceStep(float phaseToDistance, float globalOffset, int unambiguousRange,
               float tempCorrection, float invDivisor) {
    // The half-range shift maps a phase in (-pi, pi] to (0, A] before the offsets.
    const float shift = static_cast<float>(static_cast<double>(unambiguousRange) * 0.5 -
                                           static_cast<double>(tempCorrection));
    c = vdupq_n_f32(globalOffset + shift);
    k = vdupq_n_f32(phaseToDistance);
    range = vdupq_n_f32(static_cast<float>(unambiguousRange));
    zero = vdupq_n_f32(0.0f);
    inv = vdupq_n_f32(invDivisor);
  }
  float32x4_t operator()(float32x4_t phase) const {
    float32x4_t d = vfmaq_f32(c, phase, k);
    d = vbslq_f32(vcltq_f32(d, zero), vaddq_f32(d, range), d);
    d = vbslq_f32(vcgtq_f32(d, range), vsubq_f32(d, range), d);
    return vmulq_f32(d, inv);
  }
};

// Distance to depth for eight pixels: the wiggling and fixed-pattern correction, one wrap
// each way, Z depth, the amplitude test and the saturation code.
struct DepthStep {
  const float* table;
  float32x4_t scale, one, zero, range, scaledRange, thr;
  int32x4_t count, fold, oneS;

  DepthStep(const float* correctionTable, float wigglingIndexScale, int wigglingCount,
            int unambiguousRange, int amplitudeLimit, float invDivisor)
      : table(correctionTable) {
    const float rangeF = static_cast<float>(unambiguousRange);
    // The upper wrap test uses the range scaled by the divisor; the wraps add and subtract
    // the unscaled range.
    scaledRange = vdupq_n_f32(static_cast<float>(scalar::TruncToInt32(rangeF * invDivisor)));
    const float limit = static_cast<float>(amplitudeLimit) * kTwoOverPi;
    thr = vdupq_n_f32(limit * limit);
    scale = vdupq_n_f32(wigglingIndexScale);
    one = vdupq_n_f32(1.0f);
    zero = vdupq_n_f32(0.0f);
    range = vdupq_n_f32(rangeF);
    count = vdupq_n_s32(wigglingCount);
    // Positions past the first copy of the wiggling table fold back by N - 1, not N.
    fold = vdupq_n_s32(static_cast<int32_t>(static_cast<uint32_t>(wigglingCount) - 1u));
    oneS = vdupq_n_s32(1);
  }

  // Z depth of four pixels truncated toward zero, as signed 32-bit lanes (saturating).
  int32x4_t Depth(float32x4_t d, const float* ray, const short* fppnShort) const {
    const float32x4_t x = vmulq_f32(d, scale);
    const int32x4_t j = vcvtq_s32_f32(x);
    const float32x4_t fr = vsubq_f32(x, vcvtq_f32_s32(j));
    const int32x4_t i0 = vbslq_s32(vcgtq_s32(j, count), vsubq_s32(j, fold), j);
    const int32x4_t j1 = vbslq_s32(vcgtq_f32(fr, zero), vaddq_s32(j, oneS), j);
    const int32x4_t i1 = vbslq_s32(vcgtq_s32(j1, count), vsubq_s32(j1, fold), j1);
    const float32x4_t l0 = TableLanes(table, ClampToTable(i0));
    const float32x4_t l1 = TableLanes(table, ClampToTable(i1));

    const float32x4_t fppn = vcvtq_f32_s32(vmovl_s16(vld1_s16(fppnShort)));
    float32x4_t r = vaddq_f32(d, fppn);
    r = vfmsq_f32(r, fr, l1);
    r = vfmsq_f32(r, vsubq_f32(one, fr), l0);
    r = vbslq_f32(vcltq_f32(r, zero), vaddq_f32(r, range), r);
    r = vbslq_f32(vcgtq_f32(r, scaledRange), vsubq_f32(r, range), r);
    return vcvtq_s32_f32(vmulq_f32(r, vld1q_f32(ray)));
  }

  // All ones where the float of Y^2 + X^2 (32-bit, wrapping) reaches the threshold.
  uint32x4_t Passes(int32x4_t y, int32x4_t x) const {
    const int32x4_t power = vmlaq_s32(vmulq_s32(y, y), x, x);
    return vcgeq_f32(vcvtq_f32_s32(power), thr);
  }

  // sat + z * pass * valid on 16 bits: 1 for a saturated pixel, 0 for one that fails the
  // amplitude test, z otherwise.
  uint16x8_t operator()(const float32x4_t d[2], const float* ray, const short* fppnShort,
                        const int32x4_t y[2], const int32x4_t x[2], uint16x8_t sat,
                        uint16x8_t valid) const {
    // Truncating to unsigned 32 bits and saturating to 0..65535 is the same as truncating to
    // signed 32 bits and narrowing with unsigned saturation: negative values and NaN give 0,
    // values of 65536 and above 65535.
    const uint16x8_t z = vcombine_u16(vqmovun_s32(Depth(d[0], ray, fppnShort)),
                                      vqmovun_s32(Depth(d[1], ray + 4, fppnShort + 4)));
    const uint16x8_t pass =
        vcombine_u16(vmovn_u32(Passes(y[0], x[0])), vmovn_u32(Passes(y[1], x[1])));
    return vaddq_u16(sat, vmulq_u16(vandq_u16(z, pass), valid));
  }
};

// The row kernel for a flip mode; a value outside the four modes is served as NOM.
using SingleRowKernel = void (*)(const unsigned short*, unsigned short*, float*, int*,
                                 unsigned short*, unsigned short*, int);
SingleRowKernel KernelForMode(FlipMode mode) {
  switch (mode) {
    case HM: return neon_single_row_data_hm;
    case VM: return neon_single_row_data_vm;
    case HVM: return neon_single_row_data_hvm;
    default: return neon_single_row_data_nom;
  }
}

}  // namespace

void neon_single_row_data_nom(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                              int* iq, unsigned short* sat, unsigned short* valid,
                              int rawWidth) {
  SingleRowData<0, 0>(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

void neon_single_row_data_hm(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                             int* iq, unsigned short* sat, unsigned short* valid, int rawWidth) {
  SingleRowData<1, 0>(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

void neon_single_row_data_vm(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                             int* iq, unsigned short* sat, unsigned short* valid, int rawWidth) {
  SingleRowData<0, 1>(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

void neon_single_row_data_hvm(const unsigned short* rawRow, unsigned short* irRow,
                              float* phase, int* iq, unsigned short* sat, unsigned short* valid,
                              int rawWidth) {
  SingleRowData<1, 1>(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

void neon_single_dist_80(float* dist, const float* phase, int n, float phaseToDistance,
                         float globalOffset, int unambiguousRange, float tempCorrection,
                         float invDivisor) {
  const DistanceStep step(phaseToDistance, globalOffset, unambiguousRange, tempCorrection,
                          invDivisor);
  for (int i = 0; i + 4 <= n; i += 4) vst1q_f32(dist + i, step(vld1q_f32(phase + i)));
}

void neon_single_dist2depth(unsigned short* depth, const float* dist, const float* rayScale,
                            const float* correctionTable, const short* fppnShort, const int* iq,
                            const unsigned short* sat, const unsigned short* valid,
                            float wigglingIndexScale, int wigglingCount, int n,
                            int unambiguousRange, int amplitudeLimit, float invDivisor) {
  const DepthStep step(correctionTable, wigglingIndexScale, wigglingCount, unambiguousRange,
                       amplitudeLimit, invDivisor);
  auto eight = [&](unsigned short* out, const float* d8, const float* ray, const short* fppn,
                   const int* yx, const unsigned short* s, const unsigned short* v) {
    const int32x4x2_t low = vld2q_s32(yx), high = vld2q_s32(yx + 8);
    const float32x4_t d[2] = {vld1q_f32(d8), vld1q_f32(d8 + 4)};
    const int32x4_t y[2] = {low.val[0], high.val[0]}, x[2] = {low.val[1], high.val[1]};
    vst1q_u16(out, step(d, ray, fppn, y, x, vld1q_u16(s), vld1q_u16(v)));
  };
  int i = 0;
  for (; i + 8 <= n; i += 8)
    eight(depth + i, dist + i, rayScale + i, fppnShort + i, iq + 2 * i, sat + i, valid + i);
  if (i + 4 <= n) {  // a last step of four pixels, run through padded copies
    float d[8] = {}, ray[8] = {};
    short fppn[8] = {};
    int yx[16] = {};
    unsigned short s[8] = {}, v[8] = {}, out[8];
    for (int k = 0; k < 4; ++k) {
      d[k] = dist[i + k];
      ray[k] = rayScale[i + k];
      fppn[k] = fppnShort[i + k];
      yx[2 * k] = iq[2 * (i + k)];
      yx[2 * k + 1] = iq[2 * (i + k) + 1];
      s[k] = sat[i + k];
      v[k] = valid[i + k];
    }
    eight(out, d, ray, fppn, yx, s, v);
    for (int k = 0; k < 4; ++k) depth[i + k] = out[k];
  }
}

int ReconstructionImpl::GetDepthSingleFreq_neon(const unsigned short* raw, unsigned short* depth,
                                                int w, int h) {
  if (raw == nullptr || depth == nullptr || !IsServableSize(w, h)) return -1;
  unsigned threshold = filterModule->amplitudeThreshold;
  ResetParam(w, h);
  if (width != w || height != h || !currentRayScale || !currentFppnShort80 || !irBuffer)
    return -1;
  // The divisor is taken from the records of the frame's own size, like every other
  // per-frequency value of the call.
  const float invDivisorA = 1.0f / currentParam80.distanceDivisor;
  if (width == 320) threshold >>= 1;
  const int amplitudeLimit = amplitudeFilterOn ? static_cast<int>(threshold) : 0;

  float temperature = 0.0f, tempCorrectionA = 0.0f, tempCorrectionB = 0.0f;
  GetTemperatureOffset(raw, temperature, tempCorrectionA, tempCorrectionB);

  const CalibrationParamTemp& param = currentParam80;
  const int rowCount = h - 2;
  if (rowCount <= 0) return 0;

#pragma omp parallel
  {
    const int threads = omp_get_num_threads();
    const int t = omp_get_thread_num();
    const int q = rowCount / threads, m = rowCount % threads;
    const int first = 2 + t * q + std::min(t, m);
    const int count = q + (t < m ? 1 : 0);
    if (count > 0) {
      // The row temporaries serve every row of this thread.
      std::unique_ptr<float[]> phaseRow(new float[w]);
      std::unique_ptr<int[]> iqRow(new int[2 * static_cast<size_t>(w)]);
      std::unique_ptr<unsigned short[]> satRow(new unsigned short[w]);
      std::unique_ptr<unsigned short[]> validRow(new unsigned short[w]);
      std::unique_ptr<float[]> distRow(new float[w]);
      for (int r = first; r < first + count; ++r) {
        const size_t pixel = static_cast<size_t>(r) * w;
        const SingleRowKernel rowKernel = KernelForMode(ServedFlipMode(flipMode));
        rowKernel(raw + 4 * pixel, irBuffer.get() + pixel, phaseRow.get(), iqRow.get(),
                  satRow.get(), validRow.get(), 2 * w);
        neon_single_dist_80(distRow.get(), phaseRow.get(), w, param.phaseToDistance,
                            param.globalOffset, param.unambiguousRange, tempCorrectionA,
                            invDivisorA);
        neon_single_dist2depth(depth + pixel, distRow.get(), currentRayScale.get() + pixel,
                               param.correctionTable, currentFppnShort80.get() + pixel,
                               iqRow.get(), satRow.get(), validRow.get(),
                               param.wigglingIndexScale, param.wigglingCount, w,
                               param.unambiguousRange, amplitudeLimit, invDivisorA);
      }
    }
  }
  return 0;
}

}  // namespace zqapi
