// Per-frequency correction and unwrapping of the dual-frequency depth path.
//
// The correction takes the two raw phase distances of a chunk in place (wrap into the
// unambiguous range, division by the distance divisor, interpolated wiggling error, fixed
// pattern, wrap again). The combine unwraps the corrected pair onto the combined range, rejects
// disagreeing pairs, turns the mean into Z depth and applies the amplitude test, the saturation
// code and, in the general mode, the trail flags. Every condition is a lane mask added to or
// multiplied into the values, never a branch per pixel.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/convert.h"
#include "depth/dual/dual_kernels.h"
#include "simd/table_lookup.h"
#include "zqapi/calibration_types.h"

namespace zqapi {
namespace dual {
namespace {

// Wraps v into [0, n]: if v < 0, v += n; then, if v > n, v -= n.
template <typename V>
inline V WrapInto(V v, V n, V negN) {
  return AddWhereAbove(AddWhereNegative(v, n), n, negN);
}

// ---- per-frequency correction ------------------------------------------------------------

// The last table position whose successor still lies inside the wiggling table.
constexpr int kLastTablePosition = kCorrectionTableSize - 2;

// trunc(r / divisor): the range after the division by the distance divisor.
inline int ScaledRange(const Frequency& f) {
  return TruncToInt32(static_cast<float>(f.range) * f.invDivisor);
}

inline CorrectionLanes MakeCorrectionLanes(const Frequency& f) {
  const int scaled = ScaledRange(f);
  return CorrectionLanes{
      f.table,
      {Lanes(f.range), NegatedLanes(f.range), Lanes(scaled), NegatedLanes(scaled)},
      zqsimd::Splat8F32(f.invDivisor),
      zqsimd::Splat8F32(f.indexScale)};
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
      vminq_s16(Max(n, Lanes(0)), Lanes(kLastTablePosition));
  const TablePairs t = LoadTablePairs(fr.table, position);
  const Vec8F32 one = Splat8F32(1.0f);
  const int16x8_t e =
      Add(TruncSatToI16(Mul(f, t.upper)), TruncSatToI16(Mul(Sub(one, f), t.lower)));
  return Sub(TruncSatToI16(s), e);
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
  const S looked =
      L::Join([&](int o) { return LookupI16(lessWiggling, AsUnsigned(L::Eight(v, o))); });
  return AddFixedPattern(looked, fppn, bounds);
}

// ---- combines ----------------------------------------------------------------------------

// The smallest sum of squares whose float value reaches limit2. The conversion of a sum to
// float never decreases as the sum grows, so the amplitude test float(s) >= limit2 is the
// integer test s >= threshold. The sums lie in [0, 2^31].
inline uint32_t SumThreshold(float limit2) {
  if (!(limit2 > 0.0f)) return 0;                             // every sum passes
  if (!(limit2 <= 2147483648.0f)) return 0xffffffffu;         // no sum reaches it
  // Integers round up to limit2 from the midpoint with its float predecessor on (a tie at the
  // midpoint itself goes to the even one of the two).
  const float below = convert::BitCast<float>(convert::BitCast<uint32_t>(limit2) - 1u);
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
inline float InverseRangeB(const FrameConstants& c, CombineMode mode) {
  return mode == CombineMode::kTwenty ? static_cast<float>(1.0 / c.b.range) : c.b.invRange;
}

// One step of sixteen pixels from pixel px of the chunk. kAmplitudeTest false: the threshold
// lets every sum pass (an amplitude limit of 0), so the sums need not be formed.
template <CombineMode kMode, bool kAmplitudeTest, bool kModestFactor>
__attribute__((always_inline)) inline void CombineStep(const ChunkRows& rows,
                                                       const CombineConstants& k,
                                                       const float* ray, unsigned short* depth,
                                                       std::ptrdiff_t px) {
  using namespace zqsimd;
  using L = SixteenLanes;
  using S = typename L::S;
  using U = typename L::U;
  const S dA = L::LoadS(rows.a.dist + px);
  const S dB = L::LoadS(rows.b.dist + px);
  S DA;
  S DB;
  if constexpr (kMode == CombineMode::kTwenty) {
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
    const Vec8F32 r = Mul(Load8F32(ray + px + o), k.halfScale);
    const Vec8F32 sum = Add(ToF32(L::Eight(DA, o)), ToF32(L::Eight(DB, o)));
    return FusedMulAdd(k.offset, sum, r);
  }));

  const U consistent = Le(Abs(Sub(DA, DB)), k.agreement);
  if constexpr (kAmplitudeTest) {
    const U bright = AsUnsigned(L::Join([&](int o) {
      return AsSigned(And(PairSquaresAtLeast(rows.a.iq + 2 * (px + o), k.threshold),
                          PairSquaresAtLeast(rows.b.iq + 2 * (px + o), k.threshold)));
    }));
    z = And(z, And(consistent, bright));
  } else {
    z = And(z, consistent);
  }

  // Saturated pixels read 1 whatever z is.
  const U validA = L::LoadU(rows.a.valid + px);
  const U validB = L::LoadU(rows.b.valid + px);
  const U satA = L::LoadU(rows.a.sat + px);
  const U satB = L::LoadU(rows.b.sat + px);
  U out = MulAdd(satB, MulAdd(satA, z, validA), validB);

  if constexpr (kMode == CombineMode::kGeneral) {
    out = Mul(out, Sub(k.one, L::LoadU(rows.trailFlagJump + px)));
    out = Mul(out, Sub(k.one, AsUnsigned(L::LoadS(rows.a.trailFlag + px))));
    out = Mul(out, Sub(k.one, AsUnsigned(L::LoadS(rows.b.trailFlag + px))));
  }
  Store(depth + px, out);
}

// Groups of sixteen pixels.
template <CombineMode kMode, bool kAmplitudeTest, bool kModestFactor>
void CombineBody(const ChunkRows& chunkRows, const CombineConstants& constants, const float* ray,
                 unsigned short* depth, int count) {
  // Local copies: the vector stores may alias any memory, and would make the loop reload
  // constants and array addresses that it could keep in registers.
  const CombineConstants k = constants;
  const ChunkRows rows = chunkRows;
  const std::ptrdiff_t pixels = std::ptrdiff_t(count / 16) * 16;
  for (std::ptrdiff_t px = 0; px < pixels; px += 16)
    CombineStep<kMode, kAmplitudeTest, kModestFactor>(rows, k, ray, depth, px);
}

template <CombineMode kMode>
FrameCombine::Body BodyFor(bool amplitudeTest, bool modestFactors) {
  if (amplitudeTest) {
    return modestFactors ? CombineBody<kMode, true, true> : CombineBody<kMode, true, false>;
  }
  return modestFactors ? CombineBody<kMode, false, true> : CombineBody<kMode, false, false>;
}

}  // namespace

void CorrectDirectly(const Frequency& a, const Frequency& b, const ChunkRows& rows,
                     std::ptrdiff_t pixel, int count) {
  const CorrectionLanes la = MakeCorrectionLanes(a);
  const CorrectionLanes lb = MakeCorrectionLanes(b);
  const std::ptrdiff_t pixels = std::ptrdiff_t(count / 8) * 8;
  for (std::ptrdiff_t px = 0; px < pixels; px += 8) {
    zqsimd::Store(rows.a.dist + px, Correct(vld1q_s16(rows.a.dist + px),
                                            vld1q_s16(a.fppn + pixel + px), la));
    zqsimd::Store(rows.b.dist + px, Correct(vld1q_s16(rows.b.dist + px),
                                            vld1q_s16(b.fppn + pixel + px), lb));
  }
}

namespace {
// Ranges up to this many lanes' units get a table; larger ones (or non-positive ones, which no
// sane calibration has) are corrected directly.
constexpr int kLargestTabulatedRange = 32767;
}  // namespace

FrameCorrection::PerFrequency FrameCorrection::MakePerFrequency(const Frequency& f) {
  const CorrectionLanes fr = MakeCorrectionLanes(f);
  PerFrequency part{fr, Widen(fr.bounds), {}, f.fppn};
  if (f.range < 1 || f.range > kLargestTabulatedRange) return part;
  // Whole groups of eight cover [0, r].
  const std::ptrdiff_t groups = std::ptrdiff_t(f.range) / 8 + 1;
  part.lessWiggling.resize(size_t(groups) * 8);
  static const int16_t kLaneIndex[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const int16x8_t laneIndex = vld1q_s16(kLaneIndex);
  for (std::ptrdiff_t g = 0; g < groups; ++g) {
    const int16x8_t v = zqsimd::Add(Lanes(int(g * 8)), laneIndex);
    zqsimd::Store(part.lessWiggling.data() + g * 8, LessWiggling(v, fr));
  }
  return part;
}

FrameCorrection::FrameCorrection(const Frequency& a, const Frequency& b)
    : a_(MakePerFrequency(a)), b_(MakePerFrequency(b)) {}

void FrameCorrection::ApplyTo(const PerFrequency& part, short* dist, const int16_t* fppn,
                              std::ptrdiff_t pixels) {
  const CorrectionLanes& fr = part.fr;
  if (part.lessWiggling.empty()) {
    for (std::ptrdiff_t px = 0; px < pixels; px += 8)
      zqsimd::Store(dist + px, Correct(vld1q_s16(dist + px), vld1q_s16(fppn + px), fr));
    return;
  }
  const int16_t* values = part.lessWiggling.data();
  // Sixteen lanes per step, a last group of eight on its own.
  std::ptrdiff_t px = 0;
  for (; px + 16 <= pixels; px += 16) {
    using L = SixteenLanes;
    zqsimd::Store(dist + px, CorrectByTable<L>(L::LoadS(dist + px), L::LoadS(fppn + px), fr,
                                               part.wideBounds, values));
  }
  if (px < pixels) {
    zqsimd::Store(dist + px, CorrectByTable<EightLanes>(vld1q_s16(dist + px),
                                                        vld1q_s16(fppn + px), fr, fr.bounds,
                                                        values));
  }
}

void FrameCorrection::Apply(const ChunkRows& rows, std::ptrdiff_t pixel, int count) const {
  const std::ptrdiff_t pixels = std::ptrdiff_t(count / 8) * 8;
  ApplyTo(a_, rows.a.dist, a_.fppn + pixel, pixels);
  ApplyTo(b_, rows.b.dist, b_.fppn + pixel, pixels);
}

FrameCombine::FrameCombine(const FrameConstants& c, CombineMode mode)
    : rayScale_(c.rayScale) {
  using L = SixteenLanes;
  const auto wide = [](int16x8_t v) { return L::Widen(v); };
  const float invRangeB = InverseRangeB(c, mode);
  const float limit = static_cast<float>(c.amplitudeLimit) * 0.63661975f;
  const uint32_t sumThreshold = SumThreshold(limit * limit);
  k_ = CombineConstants{wide(Lanes(ScaledRange(c.a))),
                        wide(Lanes(ScaledRange(c.b))),
                        wide(Lanes(c.combinedRange)),
                        wide(NegatedLanes(c.combinedRange)),
                        wide(Lanes(TruncToInt32(c.a.unwrapFactor))),
                        wide(Lanes(TruncToInt32(c.b.unwrapFactor))),
                        L::DupS(200),
                        L::DupU(1),
                        zqsimd::Splat8F32(c.a.invRange),
                        zqsimd::Splat8F32(invRangeB),
                        zqsimd::Splat8F32(static_cast<float>(c.depthOffset)),
                        zqsimd::Splat8F32(0.5f),
                        vdupq_n_u32(sumThreshold)};
  const bool amplitudeTest = sumThreshold != 0;
  const bool modest = IsModestFactor(c.a.invRange) && IsModestFactor(invRangeB);
  switch (mode) {
    case CombineMode::kGeneral: body_ = BodyFor<CombineMode::kGeneral>(amplitudeTest, modest); break;
    case CombineMode::kNoTrail: body_ = BodyFor<CombineMode::kNoTrail>(amplitudeTest, modest); break;
    case CombineMode::kTwenty: body_ = BodyFor<CombineMode::kTwenty>(amplitudeTest, modest); break;
  }
}

}  // namespace dual
}  // namespace zqapi
