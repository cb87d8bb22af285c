// Per-frequency correction and unwrapping of the dual-frequency depth path.
//
// neon_half_double_dist corrects the two raw phase distances of a chunk in place (wrap into the
// unambiguous range, division by the distance divisor, interpolated wiggling error, fixed
// pattern, wrap again). The combines unwrap the corrected pair onto the combined range, reject
// disagreeing pairs, turn the mean into Z depth and apply the amplitude test, the saturation
// code and, in the general combine, the trail flags. Every condition is a lane mask added to or
// multiplied into the values, never a branch per pixel.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "depth/dual/dual_lane_ops.h"
#include "simd/table_lookup.h"
#include "zqapi/calibration_types.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {
namespace {

using namespace dual;

// Wraps v into [0, n]: if v < 0, v += n; then, if v > n, v -= n.
template <typename V>
inline V WrapInto(V v, V n, V negN) {
  return AddWhereAbove(AddWhereNegative(v, n), n, negN);
}

// ---- per-frequency correction ------------------------------------------------------------

// The last table position whose successor still lies inside the wiggling table.
constexpr int kLastTablePosition = kCorrectionTableSize - 2;

inline CorrectionLanes MakeCorrectionLanes(const float* table, int range, float invDivisor,
                                           float indexScale) {
  const int scaled = TruncToInt32(static_cast<float>(range) * invDivisor);
  return CorrectionLanes{table,
                         {Lanes(range), NegatedLanes(range), Lanes(scaled), NegatedLanes(scaled)},
                         zqsimd::Splat8F32(invDivisor),
                         zqsimd::Splat8F32(indexScale)};
}

inline WrapBounds<zqsimd::Vec16I16> Widen(const WrapBounds<int16x8_t>& b) {
  using L = SixteenLanes;
  return {L::Widen(b.range), L::Widen(b.negRange), L::Widen(b.scaled), L::Widen(b.negScaled)};
}

// Three wrap steps take any value of [-2r, 2r] into [0, r].
template <typename V>
inline V WrapThreeTimes(V dist, const WrapBounds<V>& b) {
  V v = AddWhereNegative(dist, b.range);
  v = AddWhereAbove(v, b.range, b.negRange);
  return AddWhereNegative(v, b.range);
}

// d - e for the wrapped distance v: the distance in divisor units less the interpolated
// wiggling error. It depends on v and the calibration only, which lets the frame driver
// tabulate it over [0, r].
inline int16x8_t LessWiggling(int16x8_t v, const CorrectionLanes& fr) {
  using namespace zqsimd;
  const Vec8F32 s = Mul(ToF32(v), fr.invDivisor);
  const Vec8F32 x = Mul(s, fr.indexScale);
  const int16x8_t n = TruncSatToI16(x);
  const Vec8F32 f = Sub(x, ToF32(n));

  // The pair T[n], T[n + 1] is read per pixel. The position is clamped to the table so that no
  // distance or calibration can reach outside it; in range the clamp changes nothing.
  const int16x8_t position =
      vminq_s16(vmaxq_s16(n, vdupq_n_s16(0)), vdupq_n_s16(kLastTablePosition));
  const TablePairs t = LoadTablePairs(fr.table, position);
  const Vec8F32 one = Splat8F32(1.0f);
  const int16x8_t e =
      vaddq_s16(TruncSatToI16(Mul(f, t.upper)), TruncSatToI16(Mul(Sub(one, f), t.lower)));
  return vsubq_s16(TruncSatToI16(s), e);
}

// Adds the fixed pattern to d - e and wraps once more.
template <typename V>
inline V AddFixedPattern(V lessWiggling, V fppn, const WrapBounds<V>& b) {
  using namespace zqsimd;
  V c = Add(lessWiggling, fppn);
  // The test compares with the unscaled range, the correction moves by the scaled one.
  c = AddWhereNegative(c, b.scaled);
  return AddWhereAbove(c, b.range, b.negScaled);
}

inline int16x8_t Correct(int16x8_t dist, int16x8_t fppn, const CorrectionLanes& fr) {
  return AddFixedPattern(LessWiggling(WrapThreeTimes(dist, fr.bounds), fr), fppn, fr.bounds);
}

// Correct through a table of d - e over [0, r], L::kPixels lanes at a time; groups with a
// wrapped distance outside [0, r] (input outside [-2r, 2r]) are computed directly.
template <typename L>
inline typename L::S CorrectByTable(typename L::S dist, typename L::S fppn,
                                    const CorrectionLanes& fr,
                                    const WrapBounds<typename L::S>& bounds,
                                    const int16_t* lessWiggling) {
  using namespace zqsimd;
  using S = typename L::S;
  const S v = WrapThreeTimes(dist, bounds);
  // Unsigned, a negative v compares above every range.
  const typename L::U at = AsUnsigned(v);
  if (L::Any(Gt(at, AsUnsigned(bounds.range)))) {
    const S direct = L::Join([&](int o) { return LessWiggling(L::Eight(v, o), fr); });
    return AddFixedPattern(direct, fppn, bounds);
  }
  const S looked = L::Join(
      [&](int o) { return LookupI16(lessWiggling, vreinterpretq_u16_s16(L::Eight(v, o))); });
  return AddFixedPattern(looked, fppn, bounds);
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

// The smallest sum of squares whose float value reaches limit2. The conversion of a sum to
// float never decreases as the sum grows, so the amplitude test float(s) >= limit2 is the
// integer test s >= threshold. The sums lie in [0, 2^31].
inline uint32_t SumThreshold(float limit2) {
  if (!(limit2 > 0.0f)) return 0;                             // every sum passes
  if (!(limit2 <= 2147483648.0f)) return 0xffffffffu;         // no sum reaches it
  // Integers round up to limit2 from the midpoint with its float predecessor on (a tie at the
  // midpoint itself goes to the even one of the two).
  uint32_t bits;
  std::memcpy(&bits, &limit2, sizeof bits);
  --bits;
  float below;
  std::memcpy(&below, &bits, sizeof below);
  uint64_t t = static_cast<uint64_t>(std::ceil(0.5 * (double(below) + double(limit2))));
  if (static_cast<float>(t) < limit2) ++t;
  return static_cast<uint32_t>(t);
}

// kModestFactor: a period count comes from a difference of two 16-bit values times a factor
// of magnitude at most 1e4 (IsModestFactor), so it is a number below 2^31 in magnitude and its
// conversion sat16(trunc(v)) needs none of the fix-ups (L::Convert<true>).
inline bool IsModestFactor(float f) { return f >= -1e4f && f <= 1e4f; }  // false for NaN

// The period count 0.5 + (c - d) * inv, before truncation, with one rounding for the
// multiply-add.
inline zqsimd::Vec8F32 PeriodCount(int16x8_t c, int16x8_t d, zqsimd::Vec8F32 inv) {
  using namespace zqsimd;
  return FusedMulAdd(Splat8F32(0.5f), Sub(ToF32(c), ToF32(d)), inv);
}

// The 20 MHz combine derives its own 1 / rB.
template <Combine kMode>
float InverseRangeB(const CombineArgs& a) {
  return kMode == Combine::kTwenty ? static_cast<float>(1.0 / a.rangeB) : a.invRangeB;
}

// The combine's constants, broadcast once for the call.
template <typename L>
struct CombineConstants {
  typename L::S scaledA, scaledB, range, negRange, factorA, factorB, agreement;
  typename L::U one;
  zqsimd::Vec8F32 invRangeA, invRangeB, offset, halfScale;
  uint32x4_t threshold;
};

// One step of L::kPixels pixels from pixel px. kAmplitudeTest false: the threshold lets every
// sum pass (an amplitude limit of 0), so the sums need not be formed.
template <Combine kMode, bool kAmplitudeTest, bool kModestFactor, typename L>
__attribute__((always_inline)) inline void CombineStep(const CombineArgs& a,
                                                       const CombineConstants<L>& k,
                                                       std::ptrdiff_t px) {
  using namespace zqsimd;
  using S = typename L::S;
  using U = typename L::U;
  const S dA = L::LoadS(a.distA + px);
  const S dB = L::LoadS(a.distB + px);
  S DA;
  S DB;
  if constexpr (kMode == Combine::kTwenty) {
    DA = dA;
    const S periods = L::template Convert<kModestFactor>([&](int o) {
      const int16x8_t a8 = L::Eight(dA, o), b8 = L::Eight(dB, o);
      return Mul(Sub(ToF32(a8), ToF32(b8)), k.invRangeB);
    });
    DB = MulAdd(dB, periods, k.scaledB);
    // One more period of the second frequency when the pair still disagrees.
    const U apart = Ge(Abs(Sub(DA, DB)), k.agreement);
    DB = Add(DB, And(AsSigned(apart), k.scaledB));
    DA = WrapInto(DA, k.range, k.negRange);
    DB = WrapInto(DB, k.range, k.negRange);
  } else {
    const S c = WrapInto(MulSub(Mul(k.factorA, dA), k.factorB, dB), k.range, k.negRange);
    const S nA = L::template Convert<kModestFactor>(
        [&](int o) { return PeriodCount(L::Eight(c, o), L::Eight(dA, o), k.invRangeA); });
    const S nB = L::template Convert<kModestFactor>(
        [&](int o) { return PeriodCount(L::Eight(c, o), L::Eight(dB, o), k.invRangeB); });
    DA = WrapInto(MulAdd(dA, nA, k.scaledA), k.range, k.negRange);
    DB = WrapInto(MulAdd(dB, nB, k.scaledB), k.range, k.negRange);
  }

  // Z depth: the mean of the two distances along the ray plus the depth offset.
  U z = AsUnsigned(L::template Convert<false>([&](int o) {
    const Vec8F32 ray = Mul(Load8F32(a.rayFactors + px + o), k.halfScale);
    const Vec8F32 sum = Add(ToF32(L::Eight(DA, o)), ToF32(L::Eight(DB, o)));
    return FusedMulAdd(k.offset, sum, ray);
  }));

  const U consistent = Le(Abs(Sub(DA, DB)), k.agreement);
  if constexpr (kAmplitudeTest) {
    const U bright = AsUnsigned(L::Join([&](int o) {
      return vreinterpretq_s16_u16(
          vandq_u16(PairSquaresAtLeast(a.iqA + 2 * (px + o), k.threshold),
                    PairSquaresAtLeast(a.iqB + 2 * (px + o), k.threshold)));
    }));
    z = And(z, And(consistent, bright));
  } else {
    z = And(z, consistent);
  }

  // Saturated pixels read 1 whatever z is.
  const U validA = L::LoadU(a.validA + px);
  const U validB = L::LoadU(a.validB + px);
  const U satA = L::LoadU(a.satA + px);
  const U satB = L::LoadU(a.satB + px);
  U out = MulAdd(satB, MulAdd(satA, z, validA), validB);

  if constexpr (kMode == Combine::kGeneral) {
    out = Mul(out, Sub(k.one, L::LoadU(a.trailFlagJump + px)));
    out = Mul(out, Sub(k.one, AsUnsigned(L::LoadS(a.trailFlagA + px))));
    out = Mul(out, Sub(k.one, AsUnsigned(L::LoadS(a.trailFlagB + px))));
  }
  Store(a.depthOut + px, out);
}

template <Combine kMode, bool kAmplitudeTest, bool kModestFactor>
void CombineBody(const CombineArgs& a, uint32_t sumThreshold) {
  using namespace zqsimd;
  using L = SixteenLanes;
  const auto wide = [](int16x8_t v) { return L::Widen(v); };
  const CombineConstants<L> k{
      wide(Lanes(TruncToInt32(static_cast<float>(a.rangeA) * a.invDivisorA))),
      wide(Lanes(TruncToInt32(static_cast<float>(a.rangeB) * a.invDivisorB))),
      wide(Lanes(a.combinedRange)),
      wide(NegatedLanes(a.combinedRange)),
      wide(Lanes(TruncToInt32(a.unwrapFactorA))),
      wide(Lanes(TruncToInt32(a.unwrapFactorB))),
      L::DupS(200),
      L::DupU(1),
      Splat8F32(a.invRangeA),
      Splat8F32(InverseRangeB<kMode>(a)),
      Splat8F32(static_cast<float>(a.depthOffset)),
      Splat8F32(0.5f),
      vdupq_n_u32(sumThreshold)};

  // Groups of sixteen pixels.
  const std::ptrdiff_t pixels = std::ptrdiff_t(a.count / 16) * 16;
  for (std::ptrdiff_t px = 0; px < pixels; px += 16)
    CombineStep<kMode, kAmplitudeTest, kModestFactor, L>(a, k, px);
}

template <Combine kMode>
void RunCombine(const CombineArgs& a) {
  const float limit = static_cast<float>(a.amplitudeLimit) * 0.63661975f;
  const uint32_t sumThreshold = SumThreshold(limit * limit);
  const bool modest = IsModestFactor(a.invRangeA) && IsModestFactor(InverseRangeB<kMode>(a));
  if (sumThreshold == 0) {
    if (modest) {
      CombineBody<kMode, false, true>(a, sumThreshold);
    } else {
      CombineBody<kMode, false, false>(a, sumThreshold);
    }
  } else if (modest) {
    CombineBody<kMode, true, true>(a, sumThreshold);
  } else {
    CombineBody<kMode, true, false>(a, sumThreshold);
  }
}

}  // namespace

void neon_half_double_dist(short* distA, short* distB, float* tableA, float* tableB,
                           short* fppnA, short* fppnB, int count, float indexScaleA,
                           float indexScaleB, int rangeA, int rangeB, float invDivisorA,
                           float invDivisorB) {
  const CorrectionLanes a = MakeCorrectionLanes(tableA, rangeA, invDivisorA, indexScaleA);
  const CorrectionLanes b = MakeCorrectionLanes(tableB, rangeB, invDivisorB, indexScaleB);
  const std::ptrdiff_t pixels = std::ptrdiff_t(count / 8) * 8;
  for (std::ptrdiff_t px = 0; px < pixels; px += 8) {
    vst1q_s16(distA + px, Correct(vld1q_s16(distA + px), vld1q_s16(fppnA + px), a));
    vst1q_s16(distB + px, Correct(vld1q_s16(distB + px), vld1q_s16(fppnB + px), b));
  }
}

namespace dual {

namespace {
// Ranges up to this many lanes' units get a table; larger ones (or non-positive ones, which no
// sane calibration has) are corrected directly.
constexpr int kLargestTabulatedRange = 32767;
}  // namespace

FrameCorrection::PerFrequency FrameCorrection::MakePerFrequency(const float* table, int range,
                                                                float invDivisor,
                                                                float indexScale) {
  const CorrectionLanes fr = MakeCorrectionLanes(table, range, invDivisor, indexScale);
  PerFrequency f{fr, Widen(fr.bounds), {}};
  if (range < 1 || range > kLargestTabulatedRange) return f;
  // Whole groups of eight cover [0, r].
  const std::ptrdiff_t groups = std::ptrdiff_t(range) / 8 + 1;
  f.lessWiggling.resize(size_t(groups) * 8);
  static const int16_t kLaneIndex[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const int16x8_t laneIndex = vld1q_s16(kLaneIndex);
  for (std::ptrdiff_t g = 0; g < groups; ++g) {
    const int16x8_t v = vaddq_s16(Lanes(int(g * 8)), laneIndex);
    vst1q_s16(f.lessWiggling.data() + g * 8, LessWiggling(v, fr));
  }
  return f;
}

FrameCorrection::FrameCorrection(const float* tableA, const float* tableB, int rangeA,
                                 int rangeB, float invDivisorA, float invDivisorB,
                                 float indexScaleA, float indexScaleB)
    : a_(MakePerFrequency(tableA, rangeA, invDivisorA, indexScaleA)),
      b_(MakePerFrequency(tableB, rangeB, invDivisorB, indexScaleB)) {}

void FrameCorrection::Apply(short* distA, short* distB, const short* fppnA, const short* fppnB,
                            int count) const {
  const std::ptrdiff_t pixels = std::ptrdiff_t(count / 8) * 8;
  const auto correct = [pixels](const PerFrequency& part, short* dist, const short* fppn) {
    const CorrectionLanes& fr = part.fr;
    if (part.lessWiggling.empty()) {
      for (std::ptrdiff_t px = 0; px < pixels; px += 8)
        vst1q_s16(dist + px, Correct(vld1q_s16(dist + px), vld1q_s16(fppn + px), fr));
      return;
    }
    const int16_t* values = part.lessWiggling.data();
    // Sixteen lanes per step, a last group of eight on its own.
    const WrapBounds<zqsimd::Vec16I16>& wide = part.wideBounds;
    std::ptrdiff_t px = 0;
    for (; px + 16 <= pixels; px += 16) {
      using L = SixteenLanes;
      zqsimd::Store(dist + px,
                    CorrectByTable<L>(L::LoadS(dist + px), L::LoadS(fppn + px), fr, wide, values));
    }
    if (px < pixels)
      vst1q_s16(dist + px, CorrectByTable<EightLanes>(vld1q_s16(dist + px),
                                                      vld1q_s16(fppn + px), fr, fr.bounds,
                                                      values));
  };
  correct(a_, distA, fppnA);
  correct(b_, distB, fppnB);
}

}  // namespace dual

void neon_half_double_dist2depth_80(
    unsigned short* depthOut, short* distA, short* distB, unsigned short* trailFlagJump,
    short* trailFlagA, short* trailFlagB, unsigned short* validA, unsigned short* validB,
    unsigned short* satA, unsigned short* satB, short* iqA, short* iqB, float* rayFactors,
    float unwrapFactorA, float unwrapFactorB, float invRangeA, float invRangeB, int rangeA,
    int rangeB, int combinedRange, int amplitudeLimit, int depthOffset, int count,
    float invDivisorA, float invDivisorB) {
  RunCombine<Combine::kGeneral>(CombineArgs{
      depthOut, distA, distB, trailFlagJump, trailFlagA, trailFlagB, validA, validB, satA, satB,
      iqA, iqB, rayFactors, unwrapFactorA, unwrapFactorB, invRangeA, invRangeB, rangeA, rangeB,
      combinedRange, amplitudeLimit, depthOffset, count, invDivisorA, invDivisorB});
}

#define ZQ_COMBINE_NO_TRAIL(name, mode)                                                       \
  void name(unsigned short* depthOut, short* distA, short* distB, unsigned short* validA,    \
            unsigned short* validB, unsigned short* satA, unsigned short* satB, short* iqA,   \
            short* iqB, float* rayFactors, float unwrapFactorA,                               \
            float unwrapFactorB, float invRangeA, float invRangeB, int rangeA, int rangeB,    \
            int combinedRange, int amplitudeLimit, int depthOffset, int count,                \
            float invDivisorA, float invDivisorB) {                                           \
    RunCombine<mode>(CombineArgs{depthOut, distA, distB, nullptr, nullptr, nullptr, validA,   \
                                 validB, satA, satB, iqA, iqB, rayFactors, unwrapFactorA,     \
                                 unwrapFactorB, invRangeA, invRangeB, rangeA, rangeB,         \
                                 combinedRange, amplitudeLimit, depthOffset, count,           \
                                 invDivisorA, invDivisorB});                                  \
  }
ZQ_COMBINE_NO_TRAIL(neon_half_double_dist2depth_20, Combine::kTwenty)
ZQ_COMBINE_NO_TRAIL(neon_half_double_dist2depth_80_old, Combine::kNoTrail)
#undef ZQ_COMBINE_NO_TRAIL

}  // namespace zqapi
