// Single-frequency depth path: one sub-frame, one modulation frequency (the first record),
// eight pixels per vector step in float and 32-bit integer lanes. Per depth row three stages
// run: a row kernel that picks the taps by the flip mode and takes the phase, the
// phase-to-distance step, and the correction that ends in Z depth. The exported kernels run
// one stage over a whole row each; the driver runs the stages chunk by chunk of a row, with
// the intermediate values in small buffers on the stack.
#include <algorithm>

#include "common/constants.h"
#include "common/image.h"
#include "common/parallel.h"
#include "depth/flip_mode.h"
#include "common/convert.h"
#include "depth/vector_math.h"
#include "simd/table_lookup.h"
#include "zqapi/depth_kernels.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

using namespace zqsimd;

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

// Per-pixel results of one step of eight pixels.
struct RowStep {
  uint16x8_t ir, sat, valid;
  Vec8F32 phase;
  Vec8I32 y, x;
};

// The tap-order logic, once for all four flip modes: H mirrors the block rows, V the block
// columns. Y = s(1^H, 0^V) - s(0^H, 1^V) and X = s(0^H, 0^V) - s(1^H, 1^V).
template <int H, int V>
inline RowStep ComputeStep(const Blocks& b) {
  RowStep out;
  // Every tap below the saturation code (as signed 16-bit values) is the largest one below it.
  const int16x8_t largest =
      vmaxq_s16(vmaxq_s16(vreinterpretq_s16_u16(b.s[0][0]), vreinterpretq_s16_u16(b.s[0][1])),
                vmaxq_s16(vreinterpretq_s16_u16(b.s[1][0]), vreinterpretq_s16_u16(b.s[1][1])));
  out.valid = vshrq_n_u16(vcltq_s16(largest, vdupq_n_s16(kSaturatedSample)), 15);
  out.sat = veorq_u16(out.valid, vdupq_n_u16(1));

  // Sum on 16 bits, then a rounding shift: halves round up, without overflow.
  const uint16x8_t sum =
      vaddq_u16(vaddq_u16(b.s[0][0], b.s[0][1]), vaddq_u16(b.s[1][0], b.s[1][1]));
  out.ir = vrshrq_n_u16(sum, 1);

  out.y = Sub(ZeroExtendToI32(b.s[1 ^ H][0 ^ V]), ZeroExtendToI32(b.s[0 ^ H][1 ^ V]));
  out.x = Sub(ZeroExtendToI32(b.s[0 ^ H][0 ^ V]), ZeroExtendToI32(b.s[1 ^ H][1 ^ V]));
  out.phase = detail::Atan2OfIntegers(ToF32(out.y), ToF32(out.x));
  return out;
}

template <int H, int V>
void SingleRowData(const unsigned short* rawRow, unsigned short* irRow, float* phase, int* iq,
                   unsigned short* sat, unsigned short* valid, int rawWidth) {
  const unsigned short* row0 = rawRow;
  const unsigned short* row1 = rawRow + rawWidth;
  const int pixels = rawWidth / 8 * 4;  // whole steps of four pixels
  int p = 0;
  for (; p + 8 <= pixels; p += 8) {
    const RowStep s = ComputeStep<H, V>(LoadBlocks8(row0 + 2 * p, row1 + 2 * p));
    vst1q_u16(irRow + p, s.ir);
    vst1q_u16(sat + p, s.sat);
    vst1q_u16(valid + p, s.valid);
    zqsimd::Store(phase + p, s.phase);
    zqsimd::StoreInterleaved2(iq + 2 * p, s.y, s.x);
  }
  if (p < pixels) {  // one last step of four pixels
    const RowStep s = ComputeStep<H, V>(LoadBlocks4(row0 + 2 * p, row1 + 2 * p));
    vst1_u16(irRow + p, vget_low_u16(s.ir));
    vst1_u16(sat + p, vget_low_u16(s.sat));
    vst1_u16(valid + p, vget_low_u16(s.valid));
    float phase8[8];
    int yx[16];
    zqsimd::Store(phase8, s.phase);
    zqsimd::StoreInterleaved2(yx, s.y, s.x);
    std::copy(phase8, phase8 + 4, phase + p);
    std::copy(yx, yx + 8, iq + 2 * p);
  }
}

// Phase to distance: d = phase * k + c (fused), wrapped once each way into [0, A], then
// divided by the distance divisor. F is four (float32x4_t) or eight (Vec8F32) lanes.
template <typename F>
struct DistanceStep {
  F c, k, range, zero, inv;
  DistanceStep(float phaseToDistance, float globalOffset, int unambiguousRange,
               float tempCorrection, float invDivisor) {
    // The half-range shift maps a phase in (-pi, pi] to (0, A] before the offsets.
    const float shift = static_cast<float>(static_cast<double>(unambiguousRange) * 0.5 -
                                           static_cast<double>(tempCorrection));
    c = detail::Splat<F>(globalOffset + shift);
    k = detail::Splat<F>(phaseToDistance);
    range = detail::Splat<F>(static_cast<float>(unambiguousRange));
    zero = detail::Splat<F>(0.0f);
    inv = detail::Splat<F>(invDivisor);
  }
  F operator()(F phase) const {
    F d = FusedMulAdd(c, phase, k);
    d = Select(Lt(d, zero), Add(d, range), d);
    d = Select(Lt(range, d), Sub(d, range), d);
    return Mul(d, inv);
  }
};

// Distance to depth for eight pixels: the wiggling and fixed-pattern correction, one wrap
// each way, Z depth, the amplitude test and the saturation code.
struct DepthStep {
  const float* table;
  Vec8F32 scale, one, zero, range, scaledRange, thr;
  Vec8I32 count, fold, oneS, lastPair;

  DepthStep(const float* correctionTable, float wigglingIndexScale, int wigglingCount,
            int unambiguousRange, int amplitudeLimit, float invDivisor)
      : table(correctionTable) {
    const float rangeF = static_cast<float>(unambiguousRange);
    // The upper wrap test uses the range scaled by the divisor; the wraps add and subtract
    // the unscaled range.
    scaledRange = Splat8F32(static_cast<float>(convert::TruncToInt32(rangeF * invDivisor)));
    const float limit = static_cast<float>(amplitudeLimit) * kTwoOverPi;
    thr = Splat8F32(limit * limit);
    scale = Splat8F32(wigglingIndexScale);
    one = Splat8F32(1.0f);
    zero = Splat8F32(0.0f);
    range = Splat8F32(rangeF);
    count = Splat8I32(wigglingCount);
    // Positions past the first copy of the wiggling table fold back by N - 1, not N.
    fold = Splat8I32(static_cast<int32_t>(static_cast<uint32_t>(wigglingCount) - 1u));
    oneS = Splat8I32(1);
    lastPair = Splat8I32(kLastTableEntry - 1);
  }

  // Table entries at positions i0 and i1, each clamped into the table. Almost always i1 is
  // i0 + 1 and both lie inside, and one 64-bit load per lane reads the pair; otherwise (a
  // position on an integer, at the fold or outside the table) each entry is read on its own.
  zqsimd::TablePairs Entries(Vec8I32 i0, Vec8I32 i1) const {
    const Vec8Mask pairs = And(Eq(i1, Add(i0, oneS)), LeUnsigned(i0, lastPair));
    if (zqsimd::AllLanes(pairs)) return zqsimd::LoadTablePairs(table, zqsimd::LowBitsToI16(i0));
    const Vec8I32 low = zqsimd::Splat8I32(0), high = zqsimd::Splat8I32(kLastTableEntry);
    int32_t at0[8], at1[8];
    zqsimd::Store(at0, Min(Max(i0, low), high));
    zqsimd::Store(at1, Min(Max(i1, low), high));
    float lower[8], upper[8];
    for (int l = 0; l < 8; ++l) {
      lower[l] = table[at0[l]];
      upper[l] = table[at1[l]];
    }
    return zqsimd::TablePairs{zqsimd::Load8F32(lower), zqsimd::Load8F32(upper)};
  }

  // Z depth before its conversion to an integer.
  Vec8F32 Depth(Vec8F32 d, const float* ray, const short* fppnShort) const {
    const Vec8F32 x = Mul(d, scale);
    const Vec8I32 j = TruncToI32(x);
    const Vec8F32 fr = Sub(x, ToF32(j));
    const Vec8I32 i0 = Select(Gt(j, count), Sub(j, fold), j);
    const Vec8I32 j1 = Select(Lt(zero, fr), Add(j, oneS), j);
    const Vec8I32 i1 = Select(Gt(j1, count), Sub(j1, fold), j1);
    const zqsimd::TablePairs l = Entries(i0, i1);

    const Vec8F32 fppn = zqsimd::ToF32(vld1q_s16(fppnShort));
    Vec8F32 r = Add(d, fppn);
    r = FusedMulSub(r, fr, l.upper);
    r = FusedMulSub(r, Sub(one, fr), l.lower);
    r = Select(Lt(r, zero), Add(r, range), r);
    r = Select(Lt(scaledRange, r), Sub(r, range), r);
    return Mul(r, zqsimd::Load8F32(ray));
  }

  // 1 where a pixel is valid and the float of Y^2 + X^2 (32-bit, wrapping) reaches the
  // amplitude threshold, else 0.
  uint16x8_t Keeps(Vec8I32 y, Vec8I32 x, uint16x8_t valid) const {
    const Vec8I32 power = MulAdd(Mul(y, y), x, x);
    return vandq_u16(valid, zqsimd::MaskToU16(Ge(ToF32(power), thr)));
  }

  // sat + z * keep on 16 bits: 1 for a saturated pixel, 0 for one that fails the amplitude
  // test, z otherwise.
  uint16x8_t operator()(Vec8F32 d, const float* ray, const short* fppnShort, uint16x8_t sat,
                        uint16x8_t keep) const {
    // Truncating to unsigned 32 bits and saturating to 0..65535 is the same as truncating to
    // signed 32 bits and narrowing with unsigned saturation: negative values and NaN give 0,
    // values of 65536 and above 65535.
    const uint16x8_t z = zqsimd::TruncSatToU16(Depth(d, ray, fppnShort));
    return vaddq_u16(sat, vmulq_u16(z, keep));
  }
};

// One depth row through all three stages, eight pixels at a time: the IR row and the depth
// row are written, nothing else. The row goes in chunks; per chunk the first loop takes the
// phase and the distance, the second the depth, so that each loop's steps are independent
// of each other and overlap in the processor. A last group of four pixels reads its ray and
// fixed-pattern values through padded copies, so that nothing past the row is read.
constexpr int kChunk = 64;

template <int H, int V>
void SingleDepthRow(const unsigned short* rawRow, unsigned short* irRow, unsigned short* depthRow,
                    const float* rayRow, const short* fppnRow, int w,
                    const DistanceStep<Vec8F32>& distance, const DepthStep& depth) {
  const unsigned short* row0 = rawRow;
  const unsigned short* row1 = rawRow + 2 * w;
  float dist[kChunk];
  unsigned short sat[kChunk], keep[kChunk];
  const int whole = w / 8 * 8;
  for (int c = 0; c < whole; c += kChunk) {
    const int n = std::min(kChunk, whole - c);
    for (int k = 0; k < n; k += 8) {
      const int p = c + k;
      const RowStep s = ComputeStep<H, V>(LoadBlocks8(row0 + 2 * p, row1 + 2 * p));
      vst1q_u16(irRow + p, s.ir);
      zqsimd::Store(dist + k, distance(s.phase));
      vst1q_u16(sat + k, s.sat);
      vst1q_u16(keep + k, depth.Keeps(s.y, s.x, s.valid));
    }
    for (int k = 0; k < n; k += 8) {
      const int p = c + k;
      vst1q_u16(depthRow + p, depth(zqsimd::Load8F32(dist + k), rayRow + p, fppnRow + p,
                                    vld1q_u16(sat + k), vld1q_u16(keep + k)));
    }
  }
  const int p = whole;
  if (p + 4 <= w) {
    const RowStep s = ComputeStep<H, V>(LoadBlocks4(row0 + 2 * p, row1 + 2 * p));
    vst1_u16(irRow + p, vget_low_u16(s.ir));
    float ray[8] = {};
    short fppn[8] = {};
    std::copy(rayRow + p, rayRow + p + 4, ray);
    std::copy(fppnRow + p, fppnRow + p + 4, fppn);
    const uint16x8_t z =
        depth(distance(s.phase), ray, fppn, s.sat, depth.Keeps(s.y, s.x, s.valid));
    vst1_u16(depthRow + p, vget_low_u16(z));
  }
}

// The depth row for a flip mode; a value outside the four modes is served as NOM.
using SingleDepthRowFn = void (*)(const unsigned short*, unsigned short*, unsigned short*,
                                  const float*, const short*, int, const DistanceStep<Vec8F32>&,
                                  const DepthStep&);
SingleDepthRowFn DepthRowForMode(FlipMode mode) {
  switch (mode) {
    case HM: return SingleDepthRow<1, 0>;
    case VM: return SingleDepthRow<0, 1>;
    case HVM: return SingleDepthRow<1, 1>;
    default: return SingleDepthRow<0, 0>;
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

void neon_single_dist_80(float* dist, float* phase, int n, float phaseToDistance,
                         float globalOffset, int unambiguousRange, float tempCorrection,
                         float invDivisor) {
  const DistanceStep<Vec8F32> step(phaseToDistance, globalOffset, unambiguousRange, tempCorrection,
                                   invDivisor);
  int i = 0;
  for (; i + 8 <= n; i += 8) zqsimd::Store(dist + i, step(zqsimd::Load8F32(phase + i)));
  if (i + 4 <= n) {
    const DistanceStep<float32x4_t> quad(phaseToDistance, globalOffset, unambiguousRange,
                                         tempCorrection, invDivisor);
    vst1q_f32(dist + i, quad(vld1q_f32(phase + i)));
  }
}

void neon_single_dist2depth(unsigned short* depth, float* dist, float* rayScale,
                            float* correctionTable, short* fppnShort, int* iq,
                            unsigned short* sat, unsigned short* valid,
                            float wigglingIndexScale, int wigglingCount, int n,
                            int unambiguousRange, int amplitudeLimit, float invDivisor) {
  const DepthStep step(correctionTable, wigglingIndexScale, wigglingCount, unambiguousRange,
                       amplitudeLimit, invDivisor);
  auto eight = [&](unsigned short* out, const float* d8, const float* ray, const short* fppn,
                   const int* yx, const unsigned short* s, const unsigned short* v) {
    Vec8I32 y, x;
    zqsimd::LoadInterleaved2(yx, y, x);
    vst1q_u16(out,
              step(zqsimd::Load8F32(d8), ray, fppn, vld1q_u16(s), step.Keeps(y, x, vld1q_u16(v))));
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
  if (!AllBuffers({raw, depth}) || !PrepareFrame(w, h)) return -1;
  // The divisor is taken from the records of the frame's own size, like every other
  // per-frequency value of the call.
  const float invDivisor = 1.0f / currentParam80.distanceDivisor;
  const int amplitudeLimit = FrameAmplitudeLimit();

  // The path has one frequency, the first record's: only the first correction applies.
  float temperature = 0.0f, tempCorrection = 0.0f, secondCorrection = 0.0f;
  GetTemperatureOffset(raw, temperature, tempCorrection, secondCorrection);

  const CalibrationParamTemp& param = currentParam80;

  const DistanceStep<Vec8F32> distance(param.phaseToDistance, param.globalOffset,
                                       param.unambiguousRange, tempCorrection, invDivisor);
  const DepthStep depthStep(param.correctionTable, param.wigglingIndexScale, param.wigglingCount,
                            param.unambiguousRange, amplitudeLimit, invDivisor);
  const SingleDepthRowFn depthRow = DepthRowForMode(ServedFlipMode(flipMode));
  const float* rayScale = currentRayScale.get();
  const short* fppnShort = currentFppnShort80.get();
  unsigned short* ir = irBuffer.get();

  ParallelRows(kHeaderRows, h, 0, [&](int first, int last) {
    for (int r = first; r < last; ++r) {
      const size_t pixel = static_cast<size_t>(r) * w;
      depthRow(raw + 4 * pixel, ir + pixel, depth + pixel, rayScale + pixel, fppnShort + pixel,
               w, distance, depthStep);
    }
  });
  return 0;
}

}  // namespace zqapi
