// Inline forms of the depth kernels' lane helpers, the conditional add and the arctangent. The
// kernels call these so that they inline; the exported neon_* helpers wrap them.
#pragma once

#include "simd/wide.h"

namespace zqapi {
namespace detail {

// (low half, high half) of eight lanes.
inline int16x4x2_t SplitHalves(int16x8_t v) {
  return int16x4x2_t{{vget_low_s16(v), vget_high_s16(v)}};
}
inline uint16x4x2_t SplitHalves(uint16x8_t v) {
  return uint16x4x2_t{{vget_low_u16(v), vget_high_u16(v)}};
}

// Exact float value of each 16-bit lane.
inline float32x4_t WidenToF32(int16x4_t v) { return vcvtq_f32_s32(vmovl_s16(v)); }
inline float32x4_t WidenToF32(uint16x4_t v) { return vcvtq_f32_u32(vmovl_u16(v)); }

// Eight 16-bit lanes from two float quads: lanes 0-3 from lo, 4-7 from hi (the high quad comes
// first, as the exported helpers take it). Each float is truncated toward zero to 32 bits
// (saturating), then narrowed with saturation; the unsigned form gives 0 for negative values.
inline int16x8_t TruncSatHighLowToI16(float32x4_t hi, float32x4_t lo) {
  return vcombine_s16(vqmovn_s32(vcvtq_s32_f32(lo)), vqmovn_s32(vcvtq_s32_f32(hi)));
}
inline uint16x8_t TruncSatHighLowToU16(float32x4_t hi, float32x4_t lo) {
  return vcombine_u16(vqmovn_u32(vcvtq_u32_f32(lo)), vqmovn_u32(vcvtq_u32_f32(hi)));
}

// An integer constant entering 16-bit lane arithmetic through its low 16 bits, and its
// negation (formed on unsigned values, so that no input overflows).
inline int16x8_t Lanes(int v) {
  return zqsimd::AsSigned(vdupq_n_u16(static_cast<uint16_t>(v)));
}
inline int16x8_t NegatedLanes(int v) {
  return Lanes(static_cast<int>(0u - static_cast<uint32_t>(v)));
}

// The conditional add of the depth kernels: v + k in the lanes where v < thr (resp. v > thr),
// the sum wrapping. The condition is the compare's lane mask ANDed into the addend, never a
// branch. For eight (int16x8_t) or sixteen (zqsimd::Vec16I16) lanes.
template <typename V>
inline V AddWhereBelow(V v, V thr, V k) {
  using namespace zqsimd;
  return Add(v, And(AsSigned(Lt(v, thr)), k));
}
template <typename V>
inline V AddWhereAbove(V v, V thr, V k) {
  using namespace zqsimd;
  return Add(v, And(AsSigned(Gt(v, thr)), k));
}
template <typename V>
inline V AddWhereNegative(V v, V k) {
  return AddWhereBelow(v, V{}, k);
}

// Broadcast of a float constant into four or eight lanes.
template <typename F>
F Splat(float c);
template <>
inline float32x4_t Splat<float32x4_t>(float c) {
  return vdupq_n_f32(c);
}
template <>
inline zqsimd::Vec8F32 Splat<zqsimd::Vec8F32>(float c) {
  return zqsimd::Splat8F32(c);
}

// Arctangent of y/x in [-pi, pi], lane by lane, branch-free and without division: one
// unrefined reciprocal estimate (about 8 bits) and a degree-7 odd polynomial. Every rounding
// step is fixed, since the depth values depend on these exact bits:
//   ax >= ay: t = ay * R(ax + eps), theta = q * t
//   ay >  ax: t = ax * R(ay + eps), theta = halfpi - t * q   (one fused step)
//   q = c1 + u * (c3 + u * (c5 + u * c7)), u = t * t, one fused step per term
//   x < 0: pi - theta; y < 0: -result. -0.0 counts as non-negative in both tests.
// eps keeps R finite when both arguments are 0 (t is then 0, theta 0).
// The quadrant cases are chosen by bit-select, which gives the same bits as weighting both
// cases by 0.0/1.0 for finite arguments (theta is never -0.0, so no signed zero can differ).
// Written once for four lanes (float32x4_t) and for the eight lanes of a kernel step
// (zqsimd::Vec8F32), against the vector layer's operations that serve both.
//
// kIntegerArguments: every argument is an integer of magnitude at most 2^16 (16-bit values and
// their differences; no NaN, no -0.0). The estimate's input max(|x|, |y|) + eps is then a
// positive normal number, at least eps and below 2^17, where the estimate needs none of its
// cases for zero, denormal, huge, infinite or NaN inputs; the ordered pair (num, den) is the
// minimum and maximum of |x| and |y| (equal ones give the same pair either way); and y < 0
// exactly where y's sign bit is set, so the negation is a flip of that bit.
template <bool kIntegerArguments, typename F>
inline F Atan2Steps(F y, F x) {
  const F c1 = Splat<F>(0.99978787f);
  const F c3 = Splat<F>(-0.3258084f);
  const F c5 = Splat<F>(0.15557866f);
  const F c7 = Splat<F>(-0.044326555f);
  const F eps = Splat<F>(1.1920929e-7f);
  const F half_pi = Splat<F>(1.5707964f);
  const F pi = Splat<F>(3.1415927f);
  const F zero = Splat<F>(0.0f);

  using namespace zqsimd;
  const F ax = Abs(x);
  const F ay = Abs(y);
  const auto x_major = Ge(ax, ay);
  F num, den, t;
  if constexpr (kIntegerArguments) {
    num = MinOfNumbers(ax, ay);
    den = MaxOfNumbers(ax, ay);
    t = Mul(num, RecipEstimateOfNormal(Add(den, eps)));
  } else {
    num = Select(x_major, ay, ax);
    den = Select(x_major, ax, ay);
    t = Mul(num, RecipEstimate(Add(den, eps)));
  }
  const F u = Mul(t, t);
  F q = FusedMulAdd(c5, u, c7);
  q = FusedMulAdd(c3, u, q);
  q = FusedMulAdd(c1, u, q);
  F theta = Select(x_major, Mul(q, t), FusedMulSub(half_pi, t, q));
  theta = Select(Lt(x, zero), Sub(pi, theta), theta);
  if constexpr (kIntegerArguments) {
    return FlipSign(theta, y);
  } else {
    return Select(Lt(y, zero), Neg(theta), theta);
  }
}

inline float32x4_t Atan2(float32x4_t y, float32x4_t x) { return Atan2Steps<false>(y, x); }
inline zqsimd::Vec8F32 Atan2(zqsimd::Vec8F32 y, zqsimd::Vec8F32 x) {
  return Atan2Steps<false>(y, x);
}
// Atan2 for arguments that are integers of magnitude at most 2^16.
inline zqsimd::Vec8F32 Atan2OfIntegers(zqsimd::Vec8F32 y, zqsimd::Vec8F32 x) {
  return Atan2Steps<true>(y, x);
}

}  // namespace detail
}  // namespace zqapi
