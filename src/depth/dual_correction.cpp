// Per-frequency correction and unwrapping of the dual-frequency depth path.
//
// neon_half_double_dist corrects the two raw phase distances of a chunk in place (wrap into the
// unambiguous range, division by the distance divisor, interpolated wiggling error, fixed
// pattern, wrap again). The combines unwrap the corrected pair onto the combined range, reject
// disagreeing pairs, turn the mean into Z depth and apply the amplitude test, the saturation
// code and, in the general combine, the trail flags. Every condition is a lane mask added to or
// multiplied into the values, never a branch per pixel.
#include <cstddef>
#include <cstdint>

#include "depth/dual_lane_ops.h"
#include "zqapi/calibration_types.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {
namespace {

using namespace dual;

// Wraps v into [0, n]: if v < 0, v += n; then, if v > n, v -= n.
inline int16x8_t WrapInto(int16x8_t v, int16x8_t n, int16x8_t negN) {
  return AddWhereAbove(AddWhereNegative(v, n), n, negN);
}

// Exact float values of the low and high four lanes.
inline float32x4_t LowF32(int16x8_t v) { return detail::f32_from_s16x4(vget_low_s16(v)); }
inline float32x4_t HighF32(int16x8_t v) { return detail::f32_from_s16x4(vget_high_s16(v)); }

// ---- per-frequency correction ------------------------------------------------------------

// The last table position whose successor still lies inside the wiggling table.
constexpr int kLastTablePosition = kCorrectionTableSize - 2;

struct Frequency {
  const float* table;
  int16x8_t range;        // r
  int16x8_t negRange;     // -r
  int16x8_t scaled;       // q = trunc(r / divisor)
  int16x8_t negScaled;    // -q
  float32x4_t invDivisor;
  float32x4_t indexScale;
};

inline Frequency MakeFrequency(const float* table, int range, float invDivisor,
                               float indexScale) {
  const int scaled = TruncToInt32(static_cast<float>(range) * invDivisor);
  return Frequency{table,         Lanes(range),          NegatedLanes(range),
                   Lanes(scaled), NegatedLanes(scaled),  vdupq_n_f32(invDivisor),
                   vdupq_n_f32(indexScale)};
}

inline int16x8_t Correct(int16x8_t dist, int16x8_t fppn, const Frequency& fr) {
  // Three wrap steps take any value of [-2r, 2r] into [0, r].
  int16x8_t v = AddWhereNegative(dist, fr.range);
  v = AddWhereAbove(v, fr.range, fr.negRange);
  v = AddWhereNegative(v, fr.range);

  const float32x4_t sLow = vmulq_f32(LowF32(v), fr.invDivisor);
  const float32x4_t sHigh = vmulq_f32(HighF32(v), fr.invDivisor);
  const float32x4_t xLow = vmulq_f32(sLow, fr.indexScale);
  const float32x4_t xHigh = vmulq_f32(sHigh, fr.indexScale);
  const int16x8_t n = detail::s16_from_f32_pair(xHigh, xLow);
  const float32x4_t fLow = vsubq_f32(xLow, LowF32(n));
  const float32x4_t fHigh = vsubq_f32(xHigh, HighF32(n));

  // The pair T[n], T[n + 1] is read per pixel. The position is clamped to the table so that no
  // distance or calibration can reach outside it; in range the clamp changes nothing.
  const int16x8_t position =
      vminq_s16(vmaxq_s16(n, vdupq_n_s16(0)), vdupq_n_s16(kLastTablePosition));
  const zqsimd::TablePairs t = zqsimd::load_table_pairs(fr.table, position);
  const float32x4_t one = vdupq_n_f32(1.0f);
  const int16x8_t eUpper = detail::s16_from_f32_pair(vmulq_f32(fHigh, t.upper.val[1]),
                                                     vmulq_f32(fLow, t.upper.val[0]));
  const int16x8_t eLower =
      detail::s16_from_f32_pair(vmulq_f32(vsubq_f32(one, fHigh), t.lower.val[1]),
                                vmulq_f32(vsubq_f32(one, fLow), t.lower.val[0]));
  const int16x8_t e = vaddq_s16(eUpper, eLower);

  const int16x8_t d = detail::s16_from_f32_pair(sHigh, sLow);
  int16x8_t c = vaddq_s16(vsubq_s16(d, e), fppn);
  // The test compares with the unscaled range, the correction moves by the scaled one.
  c = AddWhereNegative(c, fr.scaled);
  c = AddWhereAbove(c, fr.range, fr.negScaled);
  return c;
}

// ---- combines ----------------------------------------------------------------------------

enum class Combine { kGeneral, kNoTrail, kTwenty };

struct CombineArgs {
  unsigned short* depthOut;
  const short* distA;
  const short* distB;
  const unsigned short* trailFlagJump;
  const short* trailFlagA;
  const short* trailFlagB;
  const unsigned short* validA;
  const unsigned short* validB;
  const unsigned short* satA;
  const unsigned short* satB;
  const short* iqA;
  const short* iqB;
  const float* rayFactors;
  float unwrapFactorA;
  float unwrapFactorB;
  float invRangeA;
  float invRangeB;
  int rangeA;
  int rangeB;
  int combinedRange;
  int amplitudeLimit;
  int depthOffset;
  int count;
  float invDivisorA;
  float invDivisorB;
};

// 32-bit lane masks of four pixels narrowed to 16 bits.
inline uint16x8_t NarrowMasks(uint32x4_t low, uint32x4_t high) {
  return vcombine_u16(vmovn_u32(low), vmovn_u32(high));
}

// All ones where g1 * g1 + g2 * g2 (formed exactly, then converted to float) reaches limit2.
inline uint16x8_t AmplitudePasses(const short* iq, float32x4_t limit2) {
  const int16x8x2_t g = vld2q_s16(iq);
  const uint32x4_t low = vaddq_u32(
      vreinterpretq_u32_s32(vmull_s16(vget_low_s16(g.val[0]), vget_low_s16(g.val[0]))),
      vreinterpretq_u32_s32(vmull_s16(vget_low_s16(g.val[1]), vget_low_s16(g.val[1]))));
  const uint32x4_t high = vaddq_u32(
      vreinterpretq_u32_s32(vmull_s16(vget_high_s16(g.val[0]), vget_high_s16(g.val[0]))),
      vreinterpretq_u32_s32(vmull_s16(vget_high_s16(g.val[1]), vget_high_s16(g.val[1]))));
  return NarrowMasks(vcgeq_f32(vcvtq_f32_u32(low), limit2),
                     vcgeq_f32(vcvtq_f32_u32(high), limit2));
}

// Period count trunc(0.5 + (c - d) * inv) with one rounding for the multiply-add.
inline int16x8_t PeriodCount(int16x8_t c, int16x8_t d, float32x4_t inv) {
  const float32x4_t half = vdupq_n_f32(0.5f);
  const float32x4_t low = vfmaq_f32(half, vsubq_f32(LowF32(c), LowF32(d)), inv);
  const float32x4_t high = vfmaq_f32(half, vsubq_f32(HighF32(c), HighF32(d)), inv);
  return detail::s16_from_f32_pair(high, low);
}

template <Combine kMode>
void CombineBody(const CombineArgs& a) {
  const int16x8_t scaledA = Lanes(TruncToInt32(static_cast<float>(a.rangeA) * a.invDivisorA));
  const int16x8_t scaledB = Lanes(TruncToInt32(static_cast<float>(a.rangeB) * a.invDivisorB));
  const int16x8_t range = Lanes(a.combinedRange);
  const int16x8_t negRange = NegatedLanes(a.combinedRange);
  const int16x8_t factorA = Lanes(TruncToInt32(a.unwrapFactorA));
  const int16x8_t factorB = Lanes(TruncToInt32(a.unwrapFactorB));
  const float32x4_t invRangeA = vdupq_n_f32(a.invRangeA);
  // The 20 MHz combine derives its own 1 / rB.
  const float32x4_t invRangeB = vdupq_n_f32(
      kMode == Combine::kTwenty ? static_cast<float>(1.0 / a.rangeB) : a.invRangeB);
  const float32x4_t offset = vdupq_n_f32(static_cast<float>(a.depthOffset));
  const float32x4_t halfScale = vdupq_n_f32(0.5f);
  const float limit = static_cast<float>(a.amplitudeLimit) * 0.63661975f;
  const float32x4_t limit2 = vdupq_n_f32(limit * limit);
  const int16x8_t agreement = vdupq_n_s16(200);
  const uint16x8_t one = vdupq_n_u16(1);

  // Groups of sixteen pixels, handled as two halves of eight.
  const std::ptrdiff_t pixels = std::ptrdiff_t(a.count / 16) * 16;
  for (std::ptrdiff_t px = 0; px < pixels; px += 8) {
    const int16x8_t dA = vld1q_s16(a.distA + px);
    const int16x8_t dB = vld1q_s16(a.distB + px);
    int16x8_t DA;
    int16x8_t DB;
    if constexpr (kMode == Combine::kTwenty) {
      DA = dA;
      const float32x4_t low = vmulq_f32(vsubq_f32(LowF32(dA), LowF32(dB)), invRangeB);
      const float32x4_t high = vmulq_f32(vsubq_f32(HighF32(dA), HighF32(dB)), invRangeB);
      DB = vmlaq_s16(dB, detail::s16_from_f32_pair(high, low), scaledB);
      // One more period of the second frequency when the pair still disagrees.
      const uint16x8_t apart = vcgeq_s16(vabsq_s16(vsubq_s16(DA, DB)), agreement);
      DB = vaddq_s16(DB, vandq_s16(vreinterpretq_s16_u16(apart), scaledB));
      DA = WrapInto(DA, range, negRange);
      DB = WrapInto(DB, range, negRange);
    } else {
      const int16x8_t c =
          WrapInto(vmlsq_s16(vmulq_s16(factorA, dA), factorB, dB), range, negRange);
      DA = WrapInto(vmlaq_s16(dA, PeriodCount(c, dA, invRangeA), scaledA), range, negRange);
      DB = WrapInto(vmlaq_s16(dB, PeriodCount(c, dB, invRangeB), scaledB), range, negRange);
    }

    // Z depth: the mean of the two distances along the ray plus the depth offset.
    const float32x4_t rayLow = vmulq_f32(vld1q_f32(a.rayFactors + px), halfScale);
    const float32x4_t rayHigh = vmulq_f32(vld1q_f32(a.rayFactors + px + 4), halfScale);
    const float32x4_t zLow = vfmaq_f32(offset, vaddq_f32(LowF32(DA), LowF32(DB)), rayLow);
    const float32x4_t zHigh = vfmaq_f32(offset, vaddq_f32(HighF32(DA), HighF32(DB)), rayHigh);
    uint16x8_t z = vreinterpretq_u16_s16(detail::s16_from_f32_pair(zHigh, zLow));

    const uint16x8_t consistent = vcleq_s16(vabsq_s16(vsubq_s16(DA, DB)), agreement);
    const uint16x8_t bright =
        vandq_u16(AmplitudePasses(a.iqA + 2 * px, limit2), AmplitudePasses(a.iqB + 2 * px, limit2));
    z = vandq_u16(z, vandq_u16(consistent, bright));

    // Saturated pixels read 1 whatever z is.
    const uint16x8_t validA = vld1q_u16(a.validA + px);
    const uint16x8_t validB = vld1q_u16(a.validB + px);
    const uint16x8_t satA = vld1q_u16(a.satA + px);
    const uint16x8_t satB = vld1q_u16(a.satB + px);
    uint16x8_t out = vmlaq_u16(satB, vmlaq_u16(satA, z, validA), validB);

    if constexpr (kMode == Combine::kGeneral) {
      out = vmulq_u16(out, vsubq_u16(one, vld1q_u16(a.trailFlagJump + px)));
      out = vmulq_u16(
          out, vsubq_u16(one, vreinterpretq_u16_s16(vld1q_s16(a.trailFlagA + px))));
      out = vmulq_u16(
          out, vsubq_u16(one, vreinterpretq_u16_s16(vld1q_s16(a.trailFlagB + px))));
    }
    vst1q_u16(a.depthOut + px, out);
  }
}

}  // namespace

void neon_half_double_dist(short* distA, short* distB, const float* tableA, const float* tableB,
                           const short* fppnA, const short* fppnB, int count, float indexScaleA,
                           float indexScaleB, int rangeA, int rangeB, float invDivisorA,
                           float invDivisorB) {
  const Frequency a = MakeFrequency(tableA, rangeA, invDivisorA, indexScaleA);
  const Frequency b = MakeFrequency(tableB, rangeB, invDivisorB, indexScaleB);
  const std::ptrdiff_t pixels = std::ptrdiff_t(count / 8) * 8;
  for (std::ptrdiff_t px = 0; px < pixels; px += 8) {
    vst1q_s16(distA + px, Correct(vld1q_s16(distA + px), vld1q_s16(fppnA + px), a));
    vst1q_s16(distB + px, Correct(vld1q_s16(distB + px), vld1q_s16(fppnB + px), b));
  }
}

void neon_half_double_dist2depth_80(
    unsigned short* depthOut, const short* distA, const short* distB,
    const unsigned short* trailFlagJump, const short* trailFlagA, const short* trailFlagB,
    const unsigned short* validA, const unsigned short* validB, const unsigned short* satA,
    const unsigned short* satB, const short* iqA, const short* iqB, const float* rayFactors,
    float unwrapFactorA, float unwrapFactorB, float invRangeA, float invRangeB, int rangeA,
    int rangeB, int combinedRange, int amplitudeLimit, int depthOffset, int count,
    float invDivisorA, float invDivisorB) {
  CombineBody<Combine::kGeneral>(CombineArgs{
      depthOut, distA, distB, trailFlagJump, trailFlagA, trailFlagB, validA, validB, satA, satB,
      iqA, iqB, rayFactors, unwrapFactorA, unwrapFactorB, invRangeA, invRangeB, rangeA, rangeB,
      combinedRange, amplitudeLimit, depthOffset, count, invDivisorA, invDivisorB});
}

#define ZQ_COMBINE_NO_TRAIL(name, mode)                                                       \
  void name(unsigned short* depthOut, const short* distA, const short* distB,                 \
            const unsigned short* validA, const unsigned short* validB,                       \
            const unsigned short* satA, const unsigned short* satB, const short* iqA,         \
            const short* iqB, const float* rayFactors, float unwrapFactorA,                   \
            float unwrapFactorB, float invRangeA, float invRangeB, int rangeA, int rangeB,    \
            int combinedRange, int amplitudeLimit, int depthOffset, int count,                \
            float invDivisorA, float invDivisorB) {                                           \
    CombineBody<mode>(CombineArgs{depthOut, distA, distB, nullptr, nullptr, nullptr, validA,   \
                                  validB, satA, satB, iqA, iqB, rayFactors, unwrapFactorA,     \
                                  unwrapFactorB, invRangeA, invRangeB, rangeA, rangeB,         \
                                  combinedRange, amplitudeLimit, depthOffset, count,           \
                                  invDivisorA, invDivisorB});                                  \
  }
ZQ_COMBINE_NO_TRAIL(neon_half_double_dist2depth_20, Combine::kTwenty)
ZQ_COMBINE_NO_TRAIL(neon_half_double_dist2depth_80_old, Combine::kNoTrail)
#undef ZQ_COMBINE_NO_TRAIL

}  // namespace zqapi
