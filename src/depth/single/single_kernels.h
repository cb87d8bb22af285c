// The single-frequency kernels as the driver calls them: the phase-to-distance and the
// distance-to-depth steps with their constants broadcast once, and the per-row kernels of each
// flip mode. The exported neon_single_* kernels are shims over these (single_exports.cpp).
// Internal to the library.
#pragma once

#include <cstdint>

#include "common/convert.h"
#include "depth/vector_math.h"
#include "simd/table_lookup.h"
#include "zqapi/calibration_types.h"
#include "zqapi/reconstruction.h"

namespace zqapi {
namespace single {

using namespace zqsimd;

constexpr float kTwoOverPi = 0.63661975f;
constexpr int kLastTableEntry = kCorrectionTableSize - 1;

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

// One stage over a row of rawWidth raw columns: the taps of the flip mode's order to IR values,
// phases, (Y, X) pairs and saturation and validity flags.
using RowData = void (*)(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                         int* iq, unsigned short* sat, unsigned short* valid, int rawWidth);
RowData RowDataFor(FlipMode mode);

// One depth row of width w through all three stages; writes the IR row and the depth row.
using DepthRow = void (*)(const unsigned short* rawRow, unsigned short* irRow,
                          unsigned short* depthRow, const float* rayRow, const short* fppnRow,
                          int w, const DistanceStep<Vec8F32>& distance, const DepthStep& depth);
// The depth row of a flip mode; a value outside the four modes is served as NOM.
DepthRow DepthRowFor(FlipMode mode);

// The distance step over n phases, eight at a time, and a last group of four.
void Distances(const DistanceStep<Vec8F32>& eight, const DistanceStep<float32x4_t>& four,
               const float* phase, int n, float* dist);
// The depth step over n pixels of separate stage outputs.
void Depths(const DepthStep& step, const float* dist, const float* rayScale,
            const short* fppnShort, const int* iq, const unsigned short* sat,
            const unsigned short* valid, int n, unsigned short* depth);

}  // namespace single
}  // namespace zqapi
