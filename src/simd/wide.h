// The vector layer's wide lane types: 256 bits of lanes that the kernels handle as one value,
// with names and operations of their own (NEON has no such types; see src/simd/README.md for
// the reference table).
//
//   Vec8F32   eight float lanes          Vec8Mask  eight whole-lane masks of a float or
//   Vec8I32   eight 32-bit integer lanes           32-bit compare (all ones or all zeros)
//   Vec16I16  sixteen signed 16-bit lanes
//   Vec16U16  sixteen unsigned 16-bit lanes (also the masks of 16-bit compares)
//
// Lanes run in pixel order. Every operation gives, lane by lane and for every input, the bits
// of the NEON quad operation(s) named in its comment applied to each half: on x86 with AVX2
// (and FMA) each type is one 256-bit register and each operation that quad algorithm on it;
// everywhere else (AArch64 above all) each type is a pair of NEON quads and each operation the
// NEON operation on both.
//
// The operations are overloaded by type, and the ones that generic kernel code needs (written
// once for eight and for sixteen 16-bit lanes, or for four and for eight float lanes) are also
// given for the NEON quads, as one-line forwards to the NEON operation: Add, Sub, Mul, MulAdd,
// MulSub, Max, Abs, And, the compares, AsSigned/AsUnsigned, Store and the interleaving load
// and store on 16-bit lanes; Add, Sub, Mul, FusedMulAdd, FusedMulSub, Abs, Neg, Ge, Lt, Select
// and RecipEstimate on float lanes.
// Integer arithmetic wraps modulo 2^n, as on the architecture.
#pragma once

#include "simd/neon.h"

namespace zqsimd {

#define ZQ_SIMD_INLINE static inline __attribute__((always_inline))

// ---- the same operations on the NEON quads (generic kernel code) ------------------------------
ZQ_SIMD_INLINE int16x8_t Add(int16x8_t a, int16x8_t b) { return vaddq_s16(a, b); }
ZQ_SIMD_INLINE int16x8_t Sub(int16x8_t a, int16x8_t b) { return vsubq_s16(a, b); }
ZQ_SIMD_INLINE uint16x8_t Sub(uint16x8_t a, uint16x8_t b) { return vsubq_u16(a, b); }
ZQ_SIMD_INLINE int16x8_t Mul(int16x8_t a, int16x8_t b) { return vmulq_s16(a, b); }
ZQ_SIMD_INLINE uint16x8_t Mul(uint16x8_t a, uint16x8_t b) { return vmulq_u16(a, b); }
ZQ_SIMD_INLINE int16x8_t MulAdd(int16x8_t a, int16x8_t b, int16x8_t c) {
  return vmlaq_s16(a, b, c);
}
ZQ_SIMD_INLINE uint16x8_t MulAdd(uint16x8_t a, uint16x8_t b, uint16x8_t c) {
  return vmlaq_u16(a, b, c);
}
ZQ_SIMD_INLINE int16x8_t MulSub(int16x8_t a, int16x8_t b, int16x8_t c) {
  return vmlsq_s16(a, b, c);
}
ZQ_SIMD_INLINE int16x8_t Max(int16x8_t a, int16x8_t b) { return vmaxq_s16(a, b); }
ZQ_SIMD_INLINE int16x8_t Abs(int16x8_t a) { return vabsq_s16(a); }
ZQ_SIMD_INLINE int16x8_t And(int16x8_t a, int16x8_t b) { return vandq_s16(a, b); }
ZQ_SIMD_INLINE uint16x8_t And(uint16x8_t a, uint16x8_t b) { return vandq_u16(a, b); }
ZQ_SIMD_INLINE uint16x8_t Lt(int16x8_t a, int16x8_t b) { return vcltq_s16(a, b); }
ZQ_SIMD_INLINE uint16x8_t Le(int16x8_t a, int16x8_t b) { return vcleq_s16(a, b); }
ZQ_SIMD_INLINE uint16x8_t Gt(int16x8_t a, int16x8_t b) { return vcgtq_s16(a, b); }
ZQ_SIMD_INLINE uint16x8_t Gt(uint16x8_t a, uint16x8_t b) { return vcgtq_u16(a, b); }
ZQ_SIMD_INLINE uint16x8_t Ge(int16x8_t a, int16x8_t b) { return vcgeq_s16(a, b); }
ZQ_SIMD_INLINE uint16x8_t AsUnsigned(int16x8_t a) { return vreinterpretq_u16_s16(a); }
ZQ_SIMD_INLINE int16x8_t AsSigned(uint16x8_t a) { return vreinterpretq_s16_u16(a); }
ZQ_SIMD_INLINE void Store(int16_t* p, int16x8_t a) { vst1q_s16(p, a); }
ZQ_SIMD_INLINE void Store(uint16_t* p, uint16x8_t a) { vst1q_u16(p, a); }
ZQ_SIMD_INLINE void LoadInterleaved2(const uint16_t* p, uint16x8_t& even, uint16x8_t& odd) {
  const uint16x8x2_t v = vld2q_u16(p);
  even = v.val[0];
  odd = v.val[1];
}
ZQ_SIMD_INLINE void StoreInterleaved2(int16_t* p, int16x8_t a, int16x8_t b) {
  vst2q_s16(p, int16x8x2_t{{a, b}});
}

ZQ_SIMD_INLINE float32x4_t Add(float32x4_t a, float32x4_t b) { return vaddq_f32(a, b); }
ZQ_SIMD_INLINE float32x4_t Sub(float32x4_t a, float32x4_t b) { return vsubq_f32(a, b); }
ZQ_SIMD_INLINE float32x4_t Mul(float32x4_t a, float32x4_t b) { return vmulq_f32(a, b); }
ZQ_SIMD_INLINE float32x4_t FusedMulAdd(float32x4_t a, float32x4_t b, float32x4_t c) {
  return vfmaq_f32(a, b, c);
}
ZQ_SIMD_INLINE float32x4_t FusedMulSub(float32x4_t a, float32x4_t b, float32x4_t c) {
  return vfmsq_f32(a, b, c);
}
ZQ_SIMD_INLINE float32x4_t Abs(float32x4_t a) { return vabsq_f32(a); }
ZQ_SIMD_INLINE float32x4_t Neg(float32x4_t a) { return vnegq_f32(a); }
ZQ_SIMD_INLINE uint32x4_t Ge(float32x4_t a, float32x4_t b) { return vcgeq_f32(a, b); }
ZQ_SIMD_INLINE uint32x4_t Lt(float32x4_t a, float32x4_t b) { return vcltq_f32(a, b); }
ZQ_SIMD_INLINE float32x4_t Select(uint32x4_t m, float32x4_t a, float32x4_t b) {
  return vbslq_f32(m, a, b);
}
ZQ_SIMD_INLINE float32x4_t RecipEstimate(float32x4_t a) { return vrecpeq_f32(a); }

// ---- eight float lanes ---------------------------------------------------------------------
#if defined(__AVX2__) && defined(__FMA__) && !defined(__aarch64__)
#define ZQ_SIMD_WIDE 1

typedef uint32_t u32x8_bits __attribute__((vector_size(32)));
typedef int32_t s32x8_bits __attribute__((vector_size(32)));
typedef float f32x8_bits __attribute__((vector_size(32)));

struct Vec8F32 {
  __m256 v;
};
struct Vec8Mask {
  s32x8_bits v;
};

ZQ_SIMD_INLINE Vec8F32 Splat8F32(float x) { return Vec8F32{_mm256_set1_ps(x)}; }
ZQ_SIMD_INLINE Vec8F32 Load8F32(const float* p) { return Vec8F32{_mm256_loadu_ps(p)}; }
ZQ_SIMD_INLINE void Store(float* p, Vec8F32 a) { _mm256_storeu_ps(p, a.v); }
// Exact float value of each signed 16-bit lane (vcvtq_f32_s32 of vmovl_s16).
ZQ_SIMD_INLINE Vec8F32 ToF32(int16x8_t v) {
  return Vec8F32{_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32((__m128i)v))};
}
// Truncation toward zero to 32 bits with saturation (NaN gives 0), then narrowing to 16 bits
// with saturation: vqmovn_s32(vcvtq_s32_f32) of each half.
ZQ_SIMD_INLINE int16x8_t TruncSatToI16(Vec8F32 a) {
  // NaN becomes +0 and everything above 32767 becomes 32767 before the conversion, which then
  // only meets values it represents or that lie below -2^31 (giving INT32_MIN); the packing
  // saturates the rest.
  const __m256 ordered = _mm256_and_ps(a.v, _mm256_cmp_ps(a.v, a.v, _CMP_ORD_Q));
  const __m256i r = _mm256_cvttps_epi32(_mm256_min_ps(ordered, _mm256_set1_ps(32767.0f)));
  return (int16x8_t)_mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
}
// TruncSatToI16 for lanes that are not NaN and lie strictly between -2^31 and 2^31, where the
// conversion truncates exactly and only the narrowing saturates (other inputs give unspecified
// values).
ZQ_SIMD_INLINE int16x8_t TruncSatToI16InRange(Vec8F32 a) {
  const __m256i r = _mm256_cvttps_epi32(a.v);
  return (int16x8_t)_mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
}
ZQ_SIMD_INLINE Vec8F32 Add(Vec8F32 a, Vec8F32 b) { return Vec8F32{_mm256_add_ps(a.v, b.v)}; }
ZQ_SIMD_INLINE Vec8F32 Sub(Vec8F32 a, Vec8F32 b) { return Vec8F32{_mm256_sub_ps(a.v, b.v)}; }
ZQ_SIMD_INLINE Vec8F32 Mul(Vec8F32 a, Vec8F32 b) { return Vec8F32{_mm256_mul_ps(a.v, b.v)}; }
// a + b * c and a - b * c, each with one rounding (vfmaq_f32, vfmsq_f32).
ZQ_SIMD_INLINE Vec8F32 FusedMulAdd(Vec8F32 a, Vec8F32 b, Vec8F32 c) {
  return Vec8F32{_mm256_fmadd_ps(b.v, c.v, a.v)};
}
ZQ_SIMD_INLINE Vec8F32 FusedMulSub(Vec8F32 a, Vec8F32 b, Vec8F32 c) {
  return Vec8F32{_mm256_fnmadd_ps(b.v, c.v, a.v)};
}
ZQ_SIMD_INLINE Vec8F32 Abs(Vec8F32 a) {
  return Vec8F32{_mm256_and_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)))};
}
ZQ_SIMD_INLINE Vec8F32 Neg(Vec8F32 a) {
  return Vec8F32{_mm256_xor_ps(a.v, _mm256_castsi256_ps(_mm256_set1_epi32(INT32_MIN)))};
}
// Ordered compares: false wherever a NaN takes part, as on the architecture.
ZQ_SIMD_INLINE Vec8Mask Ge(Vec8F32 a, Vec8F32 b) {
  return Vec8Mask{(f32x8_bits)a.v >= (f32x8_bits)b.v};
}
ZQ_SIMD_INLINE Vec8Mask Lt(Vec8F32 a, Vec8F32 b) {
  return Vec8Mask{(f32x8_bits)a.v < (f32x8_bits)b.v};
}
// Lanes of a where the mask is set, else of b (vbslq_f32). With whole-lane masks the blend
// gives the bitwise select's bits.
ZQ_SIMD_INLINE Vec8F32 Select(Vec8Mask m, Vec8F32 a, Vec8F32 b) {
  return Vec8F32{(__m256)(m.v ? (f32x8_bits)a.v : (f32x8_bits)b.v)};
}
ZQ_SIMD_INLINE Vec8F32 RecipEstimate(Vec8F32 a) {
  return Vec8F32{(__m256)recip_estimate_bits<u32x8_bits, s32x8_bits, f32x8_bits>(
      (u32x8_bits)a.v)};
}
// RecipEstimate for lanes that are normal numbers below 2^126 in magnitude; other inputs give
// unspecified values.
ZQ_SIMD_INLINE Vec8F32 RecipEstimateOfNormal(Vec8F32 a) {
  return Vec8F32{(__m256)recip_estimate_normal_bits<u32x8_bits, f32x8_bits>((u32x8_bits)a.v)};
}
// The smaller and the larger of two lanes that are neither NaN nor denormal nor zeros of
// opposite signs (vminq_f32 and vmaxq_f32 there; other inputs give unspecified values).
ZQ_SIMD_INLINE Vec8F32 MinOfNumbers(Vec8F32 a, Vec8F32 b) {
  return Vec8F32{_mm256_min_ps(a.v, b.v)};
}
ZQ_SIMD_INLINE Vec8F32 MaxOfNumbers(Vec8F32 a, Vec8F32 b) {
  return Vec8F32{_mm256_max_ps(a.v, b.v)};
}
// a with its sign bit flipped where the sign bit of s is set.
ZQ_SIMD_INLINE Vec8F32 FlipSign(Vec8F32 a, Vec8F32 s) {
  return Vec8F32{_mm256_xor_ps(a.v, _mm256_and_ps(s.v, _mm256_set1_ps(-0.0f)))};
}

#else  // pairs of quads

struct Vec8F32 {
  float32x4_t lo, hi;
};
struct Vec8Mask {
  uint32x4_t lo, hi;
};

ZQ_SIMD_INLINE Vec8F32 Splat8F32(float x) { return Vec8F32{vdupq_n_f32(x), vdupq_n_f32(x)}; }
ZQ_SIMD_INLINE Vec8F32 Load8F32(const float* p) { return Vec8F32{vld1q_f32(p), vld1q_f32(p + 4)}; }
ZQ_SIMD_INLINE void Store(float* p, Vec8F32 a) {
  vst1q_f32(p, a.lo);
  vst1q_f32(p + 4, a.hi);
}
ZQ_SIMD_INLINE Vec8F32 ToF32(int16x8_t v) {
  return Vec8F32{vcvtq_f32_s32(vmovl_s16(vget_low_s16(v))),
                 vcvtq_f32_s32(vmovl_s16(vget_high_s16(v)))};
}
ZQ_SIMD_INLINE int16x8_t TruncSatToI16(Vec8F32 a) {
  return vcombine_s16(vqmovn_s32(vcvtq_s32_f32(a.lo)), vqmovn_s32(vcvtq_s32_f32(a.hi)));
}
ZQ_SIMD_INLINE int16x8_t TruncSatToI16InRange(Vec8F32 a) { return TruncSatToI16(a); }
ZQ_SIMD_INLINE Vec8F32 Add(Vec8F32 a, Vec8F32 b) {
  return Vec8F32{vaddq_f32(a.lo, b.lo), vaddq_f32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8F32 Sub(Vec8F32 a, Vec8F32 b) {
  return Vec8F32{vsubq_f32(a.lo, b.lo), vsubq_f32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8F32 Mul(Vec8F32 a, Vec8F32 b) {
  return Vec8F32{vmulq_f32(a.lo, b.lo), vmulq_f32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8F32 FusedMulAdd(Vec8F32 a, Vec8F32 b, Vec8F32 c) {
  return Vec8F32{vfmaq_f32(a.lo, b.lo, c.lo), vfmaq_f32(a.hi, b.hi, c.hi)};
}
ZQ_SIMD_INLINE Vec8F32 FusedMulSub(Vec8F32 a, Vec8F32 b, Vec8F32 c) {
  return Vec8F32{vfmsq_f32(a.lo, b.lo, c.lo), vfmsq_f32(a.hi, b.hi, c.hi)};
}
ZQ_SIMD_INLINE Vec8F32 Abs(Vec8F32 a) { return Vec8F32{vabsq_f32(a.lo), vabsq_f32(a.hi)}; }
ZQ_SIMD_INLINE Vec8F32 Neg(Vec8F32 a) { return Vec8F32{vnegq_f32(a.lo), vnegq_f32(a.hi)}; }
ZQ_SIMD_INLINE Vec8Mask Ge(Vec8F32 a, Vec8F32 b) {
  return Vec8Mask{vcgeq_f32(a.lo, b.lo), vcgeq_f32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8Mask Lt(Vec8F32 a, Vec8F32 b) {
  return Vec8Mask{vcltq_f32(a.lo, b.lo), vcltq_f32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8F32 Select(Vec8Mask m, Vec8F32 a, Vec8F32 b) {
  return Vec8F32{vbslq_f32(m.lo, a.lo, b.lo), vbslq_f32(m.hi, a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8F32 RecipEstimate(Vec8F32 a) {
  return Vec8F32{vrecpeq_f32(a.lo), vrecpeq_f32(a.hi)};
}
ZQ_SIMD_INLINE Vec8F32 MinOfNumbers(Vec8F32 a, Vec8F32 b) {
  return Vec8F32{vminq_f32(a.lo, b.lo), vminq_f32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8F32 MaxOfNumbers(Vec8F32 a, Vec8F32 b) {
  return Vec8F32{vmaxq_f32(a.lo, b.lo), vmaxq_f32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8F32 FlipSign(Vec8F32 a, Vec8F32 s) {
  const uint32x4_t sign = vdupq_n_u32(0x80000000u);
  return Vec8F32{vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(a.lo),
                                                 vandq_u32(vreinterpretq_u32_f32(s.lo), sign))),
                 vreinterpretq_f32_u32(veorq_u32(vreinterpretq_u32_f32(a.hi),
                                                 vandq_u32(vreinterpretq_u32_f32(s.hi), sign)))};
}
#if defined(__aarch64__)
ZQ_SIMD_INLINE Vec8F32 RecipEstimateOfNormal(Vec8F32 a) { return RecipEstimate(a); }
#else
ZQ_SIMD_INLINE Vec8F32 RecipEstimateOfNormal(Vec8F32 a) {
  return Vec8F32{
      (float32x4_t)recip_estimate_normal_bits<uint32x4_t, float32x4_t>((uint32x4_t)a.lo),
      (float32x4_t)recip_estimate_normal_bits<uint32x4_t, float32x4_t>((uint32x4_t)a.hi)};
}
#endif

#endif

// ---- eight 32-bit integer lanes --------------------------------------------------------------
// The integer steps of a kernel that works on eight pixels at once (table positions, wrap
// tests, wrapping products, conversions to and from float). Masks are Vec8Mask.
#if defined(ZQ_SIMD_WIDE)

typedef int32_t wide_s32 __attribute__((vector_size(32)));
typedef uint32_t wide_u32 __attribute__((vector_size(32)));
typedef float wide_f32 __attribute__((vector_size(32)));

struct Vec8I32 {
  wide_s32 v;
};

ZQ_SIMD_INLINE Vec8I32 Splat8I32(int32_t x) { return Vec8I32{wide_s32{} + x}; }
ZQ_SIMD_INLINE Vec8I32 Load8I32(const int32_t* p) {
  return Vec8I32{(wide_s32)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
ZQ_SIMD_INLINE void Store(int32_t* p, Vec8I32 a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), (__m256i)a.v);
}
// Zero-extended 16-bit lanes (vmovl_u16 of each half, as signed lanes).
ZQ_SIMD_INLINE Vec8I32 ZeroExtendToI32(uint16x8_t a) {
  return Vec8I32{(wide_s32)_mm256_cvtepu16_epi32((__m128i)a)};
}
// Signed lanes wrap modulo 2^32, as on the architecture: computed on unsigned lanes.
ZQ_SIMD_INLINE Vec8I32 Add(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{(wide_s32)((wide_u32)a.v + (wide_u32)b.v)};
}
ZQ_SIMD_INLINE Vec8I32 Sub(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{(wide_s32)((wide_u32)a.v - (wide_u32)b.v)};
}
ZQ_SIMD_INLINE Vec8I32 Mul(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{(wide_s32)((wide_u32)a.v * (wide_u32)b.v)};
}
ZQ_SIMD_INLINE Vec8I32 MulAdd(Vec8I32 a, Vec8I32 b, Vec8I32 c) {
  return Vec8I32{(wide_s32)((wide_u32)a.v + (wide_u32)b.v * (wide_u32)c.v)};
}
ZQ_SIMD_INLINE Vec8I32 Min(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{(wide_s32)_mm256_min_epi32((__m256i)a.v, (__m256i)b.v)};
}
ZQ_SIMD_INLINE Vec8I32 Max(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{(wide_s32)_mm256_max_epi32((__m256i)a.v, (__m256i)b.v)};
}
ZQ_SIMD_INLINE Vec8Mask Eq(Vec8I32 a, Vec8I32 b) { return Vec8Mask{a.v == b.v}; }
ZQ_SIMD_INLINE Vec8Mask Gt(Vec8I32 a, Vec8I32 b) { return Vec8Mask{a.v > b.v}; }
// Unsigned compare of the lanes' bits (vcleq_u32): a negative lane counts as above every
// positive one.
ZQ_SIMD_INLINE Vec8Mask LeUnsigned(Vec8I32 a, Vec8I32 b) {
  return Vec8Mask{(wide_s32)((wide_u32)a.v <= (wide_u32)b.v)};
}
ZQ_SIMD_INLINE Vec8Mask And(Vec8Mask a, Vec8Mask b) { return Vec8Mask{a.v & b.v}; }
// With whole-lane masks the blend gives the bitwise select's bits (vbslq_s32).
ZQ_SIMD_INLINE Vec8I32 Select(Vec8Mask m, Vec8I32 a, Vec8I32 b) {
  return Vec8I32{m.v ? a.v : b.v};
}
// True when every lane of the mask is set.
ZQ_SIMD_INLINE bool AllLanes(Vec8Mask m) {
  return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)m.v)) == 0xff;
}
ZQ_SIMD_INLINE Vec8F32 ToF32(Vec8I32 a) { return Vec8F32{_mm256_cvtepi32_ps((__m256i)a.v)}; }
// Truncation toward zero with saturation; NaN gives 0 (vcvtq_s32_f32). The x86 conversion
// gives 0x80000000 for every input it cannot represent: right below -2^31, flipped to
// 0x7fffffff at or above 2^31, cleared for NaN (the ordered compares are false for NaN).
ZQ_SIMD_INLINE Vec8I32 TruncToI32(Vec8F32 a) {
  const wide_f32 x = (wide_f32)a.v;
  const wide_s32 r = (wide_s32)_mm256_cvttps_epi32(a.v);
  return Vec8I32{(r ^ (x >= 2147483648.0f)) & (x == x)};
}
// vqmovun_s32(vcvtq_s32_f32) of each half: truncation toward zero, then 0 for every value
// below 1 and NaN, 65535 for every value of 65535 and above. The minimum with 65535 comes
// first; it returns its second operand for a NaN, which the conversion turns into
// 0x80000000 and the packing into 0, as it does with every value below 0.
ZQ_SIMD_INLINE uint16x8_t TruncSatToU16(Vec8F32 a) {
  const __m256i r = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(65535.0f), a.v));
  return (uint16x8_t)_mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
}
// vmovn_u32 of each half of a mask: 0xffff where a lane is set, else 0. (The signed
// saturating packing keeps -1 and 0 as they are.)
ZQ_SIMD_INLINE uint16x8_t MaskToU16(Vec8Mask m) {
  return (uint16x8_t)_mm_packs_epi32(_mm256_castsi256_si128((__m256i)m.v),
                                     _mm256_extracti128_si256((__m256i)m.v, 1));
}
// vmovn_s32 of each half: the low 16 bits.
ZQ_SIMD_INLINE int16x8_t LowBitsToI16(Vec8I32 a) {
  const __m256i low16 = _mm256_and_si256((__m256i)a.v, _mm256_set1_epi32(0xffff));
  return (int16x8_t)_mm_packus_epi32(_mm256_castsi256_si128(low16),
                                     _mm256_extracti128_si256(low16, 1));
}
// vld2q_s32 / vst2q_s32 on elements 0-7 and then 8-15: even elements to (from) a, odd ones to
// (from) b.
ZQ_SIMD_INLINE void LoadInterleaved2(const int32_t* p, Vec8I32& a, Vec8I32& b) {
  const __m256 u = _mm256_loadu_ps(reinterpret_cast<const float*>(p));
  const __m256 w = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 8));
  // Within each 128-bit half: (u0 u2 w0 w2) and (u1 u3 w1 w3); the 64-bit permute orders them.
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(u, w, 0x88));
  const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(u, w, 0xdd));
  a = Vec8I32{(wide_s32)_mm256_permute4x64_epi64(even, 0xd8)};
  b = Vec8I32{(wide_s32)_mm256_permute4x64_epi64(odd, 0xd8)};
}
ZQ_SIMD_INLINE void StoreInterleaved2(int32_t* p, Vec8I32 a, Vec8I32 b) {
  const __m256i lo = _mm256_unpacklo_epi32((__m256i)a.v, (__m256i)b.v);  // a0 b0 a1 b1 | a4..
  const __m256i hi = _mm256_unpackhi_epi32((__m256i)a.v, (__m256i)b.v);  // a2 b2 a3 b3 | a6..
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8),
                      _mm256_permute2x128_si256(lo, hi, 0x31));
}

#else  // pairs of quads

struct Vec8I32 {
  int32x4_t lo, hi;
};

ZQ_SIMD_INLINE Vec8I32 Splat8I32(int32_t x) { return Vec8I32{vdupq_n_s32(x), vdupq_n_s32(x)}; }
ZQ_SIMD_INLINE Vec8I32 Load8I32(const int32_t* p) {
  return Vec8I32{vld1q_s32(p), vld1q_s32(p + 4)};
}
ZQ_SIMD_INLINE void Store(int32_t* p, Vec8I32 a) {
  vst1q_s32(p, a.lo);
  vst1q_s32(p + 4, a.hi);
}
ZQ_SIMD_INLINE Vec8I32 ZeroExtendToI32(uint16x8_t a) {
  return Vec8I32{vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(a))),
                 vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(a)))};
}
ZQ_SIMD_INLINE Vec8I32 Add(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{vaddq_s32(a.lo, b.lo), vaddq_s32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8I32 Sub(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{vsubq_s32(a.lo, b.lo), vsubq_s32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8I32 Mul(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{vmulq_s32(a.lo, b.lo), vmulq_s32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8I32 MulAdd(Vec8I32 a, Vec8I32 b, Vec8I32 c) {
  return Vec8I32{vmlaq_s32(a.lo, b.lo, c.lo), vmlaq_s32(a.hi, b.hi, c.hi)};
}
ZQ_SIMD_INLINE Vec8I32 Min(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{vminq_s32(a.lo, b.lo), vminq_s32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8I32 Max(Vec8I32 a, Vec8I32 b) {
  return Vec8I32{vmaxq_s32(a.lo, b.lo), vmaxq_s32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8Mask Eq(Vec8I32 a, Vec8I32 b) {
  return Vec8Mask{vceqq_s32(a.lo, b.lo), vceqq_s32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8Mask Gt(Vec8I32 a, Vec8I32 b) {
  return Vec8Mask{vcgtq_s32(a.lo, b.lo), vcgtq_s32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8Mask LeUnsigned(Vec8I32 a, Vec8I32 b) {
  return Vec8Mask{vcleq_u32(vreinterpretq_u32_s32(a.lo), vreinterpretq_u32_s32(b.lo)),
                  vcleq_u32(vreinterpretq_u32_s32(a.hi), vreinterpretq_u32_s32(b.hi))};
}
ZQ_SIMD_INLINE Vec8Mask And(Vec8Mask a, Vec8Mask b) {
  return Vec8Mask{vandq_u32(a.lo, b.lo), vandq_u32(a.hi, b.hi)};
}
ZQ_SIMD_INLINE Vec8I32 Select(Vec8Mask m, Vec8I32 a, Vec8I32 b) {
  return Vec8I32{vbslq_s32(m.lo, a.lo, b.lo), vbslq_s32(m.hi, a.hi, b.hi)};
}
ZQ_SIMD_INLINE bool AllLanes(Vec8Mask m) {
  const uint32x4_t both = vandq_u32(m.lo, m.hi);
#if defined(__aarch64__)
  return vminvq_u32(both) != 0;
#else
  return (both[0] & both[1] & both[2] & both[3]) != 0;
#endif
}
ZQ_SIMD_INLINE Vec8F32 ToF32(Vec8I32 a) {
  return Vec8F32{vcvtq_f32_s32(a.lo), vcvtq_f32_s32(a.hi)};
}
ZQ_SIMD_INLINE Vec8I32 TruncToI32(Vec8F32 a) {
  return Vec8I32{vcvtq_s32_f32(a.lo), vcvtq_s32_f32(a.hi)};
}
ZQ_SIMD_INLINE uint16x8_t TruncSatToU16(Vec8F32 a) {
  return vcombine_u16(vqmovun_s32(vcvtq_s32_f32(a.lo)), vqmovun_s32(vcvtq_s32_f32(a.hi)));
}
ZQ_SIMD_INLINE uint16x8_t MaskToU16(Vec8Mask m) {
  return vcombine_u16(vmovn_u32(m.lo), vmovn_u32(m.hi));
}
ZQ_SIMD_INLINE int16x8_t LowBitsToI16(Vec8I32 a) {
  return vcombine_s16(vmovn_s32(a.lo), vmovn_s32(a.hi));
}
ZQ_SIMD_INLINE void LoadInterleaved2(const int32_t* p, Vec8I32& a, Vec8I32& b) {
  const int32x4x2_t lo = vld2q_s32(p), hi = vld2q_s32(p + 8);
  a = Vec8I32{lo.val[0], hi.val[0]};
  b = Vec8I32{lo.val[1], hi.val[1]};
}
ZQ_SIMD_INLINE void StoreInterleaved2(int32_t* p, Vec8I32 a, Vec8I32 b) {
  vst2q_s32(p, int32x4x2_t{{a.lo, b.lo}});
  vst2q_s32(p + 8, int32x4x2_t{{a.hi, b.hi}});
}

#endif

// ---- sixteen 16-bit lanes --------------------------------------------------------------------
// The 16-bit work of a sixteen-pixel step. Compares give Vec16U16 masks (all ones or zeros).
#if defined(ZQ_SIMD_WIDE)

struct Vec16I16 {
  __m256i v;
};
struct Vec16U16 {
  __m256i v;
};

ZQ_SIMD_INLINE Vec16I16 Splat16I16(int16_t x) { return Vec16I16{_mm256_set1_epi16(x)}; }
ZQ_SIMD_INLINE Vec16U16 Splat16U16(uint16_t x) {
  return Vec16U16{_mm256_set1_epi16(static_cast<int16_t>(x))};
}
// Lanes 0-7 from lo, 8-15 from hi (vcombine_s16 of two quads), and the halves back.
ZQ_SIMD_INLINE Vec16I16 Combine(int16x8_t lo, int16x8_t hi) {
  return Vec16I16{_mm256_inserti128_si256(_mm256_castsi128_si256((__m128i)lo), (__m128i)hi, 1)};
}
ZQ_SIMD_INLINE int16x8_t LowHalf(Vec16I16 a) { return (int16x8_t)_mm256_castsi256_si128(a.v); }
ZQ_SIMD_INLINE int16x8_t HighHalf(Vec16I16 a) {
  return (int16x8_t)_mm256_extracti128_si256(a.v, 1);
}
ZQ_SIMD_INLINE Vec16I16 Load16I16(const int16_t* p) {
  return Vec16I16{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
ZQ_SIMD_INLINE Vec16U16 Load16U16(const uint16_t* p) {
  return Vec16U16{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
ZQ_SIMD_INLINE void Store(int16_t* p, Vec16I16 a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
ZQ_SIMD_INLINE void Store(uint16_t* p, Vec16U16 a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a.v);
}
// De-interleaving load of 32 elements (vld2q_u16 of each half): even ones to even, odd ones
// to odd.
ZQ_SIMD_INLINE void LoadInterleaved2(const uint16_t* p, Vec16U16& even, Vec16U16& odd) {
  // Each 128-bit half gathers its even elements into its low 8 bytes and its odd ones into its
  // high 8 bytes; a quarter permutation then orders each register as (evens, odds), and the
  // halves of the two registers join.
  const __m256i split = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                         0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  const __m256i a = _mm256_permute4x64_epi64(
      _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), split), 0xd8);
  const __m256i b = _mm256_permute4x64_epi64(
      _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 16)), split),
      0xd8);
  even = Vec16U16{_mm256_permute2x128_si256(a, b, 0x20)};
  odd = Vec16U16{_mm256_permute2x128_si256(a, b, 0x31)};
}
// Interleaving store of 32 elements (vst2q_s16 of each half): element 2i from a[i], element
// 2i+1 from b[i].
ZQ_SIMD_INLINE void StoreInterleaved2(int16_t* p, Vec16I16 a, Vec16I16 b) {
  const __m256i lo = _mm256_unpacklo_epi16(a.v, b.v);  // lanes 0-3 | 8-11
  const __m256i hi = _mm256_unpackhi_epi16(a.v, b.v);  // lanes 4-7 | 12-15
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 16),
                      _mm256_permute2x128_si256(lo, hi, 0x31));
}
#define ZQ_SIMD_WIDE_OP(name, R, A, expr) \
  ZQ_SIMD_INLINE R name(A a, A b) { return R{expr}; }
ZQ_SIMD_WIDE_OP(Add, Vec16I16, Vec16I16, _mm256_add_epi16(a.v, b.v))
ZQ_SIMD_WIDE_OP(Sub, Vec16I16, Vec16I16, _mm256_sub_epi16(a.v, b.v))
ZQ_SIMD_WIDE_OP(Sub, Vec16U16, Vec16U16, _mm256_sub_epi16(a.v, b.v))
ZQ_SIMD_WIDE_OP(Max, Vec16I16, Vec16I16, _mm256_max_epi16(a.v, b.v))
ZQ_SIMD_WIDE_OP(Lt, Vec16U16, Vec16I16, _mm256_cmpgt_epi16(b.v, a.v))
ZQ_SIMD_WIDE_OP(And, Vec16U16, Vec16U16, _mm256_and_si256(a.v, b.v))
ZQ_SIMD_WIDE_OP(And, Vec16I16, Vec16I16, _mm256_and_si256(a.v, b.v))
ZQ_SIMD_WIDE_OP(Mul, Vec16I16, Vec16I16, _mm256_mullo_epi16(a.v, b.v))
ZQ_SIMD_WIDE_OP(Mul, Vec16U16, Vec16U16, _mm256_mullo_epi16(a.v, b.v))
ZQ_SIMD_WIDE_OP(Gt, Vec16U16, Vec16I16, _mm256_cmpgt_epi16(a.v, b.v))
// a >= b where the larger of the two is a, a <= b where the smaller is.
ZQ_SIMD_WIDE_OP(Ge, Vec16U16, Vec16I16, _mm256_cmpeq_epi16(_mm256_max_epi16(a.v, b.v), a.v))
ZQ_SIMD_WIDE_OP(Le, Vec16U16, Vec16I16, _mm256_cmpeq_epi16(_mm256_min_epi16(a.v, b.v), a.v))
#undef ZQ_SIMD_WIDE_OP
// a + b * c and a - b * c on the low 16 bits of the products, wrapping (vmlaq, vmlsq).
ZQ_SIMD_INLINE Vec16I16 MulAdd(Vec16I16 a, Vec16I16 b, Vec16I16 c) {
  return Vec16I16{_mm256_add_epi16(a.v, _mm256_mullo_epi16(b.v, c.v))};
}
ZQ_SIMD_INLINE Vec16U16 MulAdd(Vec16U16 a, Vec16U16 b, Vec16U16 c) {
  return Vec16U16{_mm256_add_epi16(a.v, _mm256_mullo_epi16(b.v, c.v))};
}
ZQ_SIMD_INLINE Vec16I16 MulSub(Vec16I16 a, Vec16I16 b, Vec16I16 c) {
  return Vec16I16{_mm256_sub_epi16(a.v, _mm256_mullo_epi16(b.v, c.v))};
}
// |a|, with -32768 left as it is (vabsq_s16).
ZQ_SIMD_INLINE Vec16I16 Abs(Vec16I16 a) { return Vec16I16{_mm256_abs_epi16(a.v)}; }
// Unsigned a > b: the signed compare of both with their top bits flipped.
ZQ_SIMD_INLINE Vec16U16 Gt(Vec16U16 a, Vec16U16 b) {
  const __m256i top = _mm256_set1_epi16(INT16_MIN);
  return Vec16U16{_mm256_cmpgt_epi16(_mm256_xor_si256(a.v, top), _mm256_xor_si256(b.v, top))};
}
// Whether any bit of the sixteen lanes is set.
ZQ_SIMD_INLINE bool AnyLane(Vec16U16 m) { return !_mm256_testz_si256(m.v, m.v); }
// Combine(TruncSatToI16(lo), TruncSatToI16(hi)) and the same of TruncSatToI16InRange, with one
// packing of both halves.
ZQ_SIMD_INLINE Vec16I16 TruncSatToI16(Vec8F32 lo, Vec8F32 hi) {
  const auto truncate = [](__m256 a) {
    const __m256 ordered = _mm256_and_ps(a, _mm256_cmp_ps(a, a, _CMP_ORD_Q));
    return _mm256_cvttps_epi32(_mm256_min_ps(ordered, _mm256_set1_ps(32767.0f)));
  };
  // The packing joins the 128-bit halves in the order lo0 hi0 lo1 hi1; the permutation
  // restores lo0 lo1 hi0 hi1.
  return Vec16I16{_mm256_permute4x64_epi64(_mm256_packs_epi32(truncate(lo.v), truncate(hi.v)),
                                           0xd8)};
}
ZQ_SIMD_INLINE Vec16I16 TruncSatToI16InRange(Vec8F32 lo, Vec8F32 hi) {
  return Vec16I16{_mm256_permute4x64_epi64(
      _mm256_packs_epi32(_mm256_cvttps_epi32(lo.v), _mm256_cvttps_epi32(hi.v)), 0xd8)};
}
ZQ_SIMD_INLINE Vec16U16 AsUnsigned(Vec16I16 a) { return Vec16U16{a.v}; }
ZQ_SIMD_INLINE Vec16I16 AsSigned(Vec16U16 a) { return Vec16I16{a.v}; }
// vrshrq_n_s16(a, 1): (a + 1) >> 1 without overflow, a >> 1 plus a's lowest bit.
ZQ_SIMD_INLINE Vec16I16 RoundingHalf(Vec16I16 a) {
  return Vec16I16{_mm256_add_epi16(_mm256_srai_epi16(a.v, 1),
                                   _mm256_and_si256(a.v, _mm256_set1_epi16(1)))};
}

#else  // pairs of quads

struct Vec16I16 {
  int16x8_t lo, hi;
};
struct Vec16U16 {
  uint16x8_t lo, hi;
};

ZQ_SIMD_INLINE Vec16I16 Splat16I16(int16_t x) {
  return Vec16I16{vdupq_n_s16(x), vdupq_n_s16(x)};
}
ZQ_SIMD_INLINE Vec16U16 Splat16U16(uint16_t x) {
  return Vec16U16{vdupq_n_u16(x), vdupq_n_u16(x)};
}
ZQ_SIMD_INLINE Vec16I16 Combine(int16x8_t lo, int16x8_t hi) { return Vec16I16{lo, hi}; }
ZQ_SIMD_INLINE int16x8_t LowHalf(Vec16I16 a) { return a.lo; }
ZQ_SIMD_INLINE int16x8_t HighHalf(Vec16I16 a) { return a.hi; }
ZQ_SIMD_INLINE Vec16I16 Load16I16(const int16_t* p) {
  return Vec16I16{vld1q_s16(p), vld1q_s16(p + 8)};
}
ZQ_SIMD_INLINE Vec16U16 Load16U16(const uint16_t* p) {
  return Vec16U16{vld1q_u16(p), vld1q_u16(p + 8)};
}
ZQ_SIMD_INLINE void Store(int16_t* p, Vec16I16 a) {
  vst1q_s16(p, a.lo);
  vst1q_s16(p + 8, a.hi);
}
ZQ_SIMD_INLINE void Store(uint16_t* p, Vec16U16 a) {
  vst1q_u16(p, a.lo);
  vst1q_u16(p + 8, a.hi);
}
ZQ_SIMD_INLINE void LoadInterleaved2(const uint16_t* p, Vec16U16& even, Vec16U16& odd) {
  const uint16x8x2_t lo = vld2q_u16(p);
  const uint16x8x2_t hi = vld2q_u16(p + 16);
  even = Vec16U16{lo.val[0], hi.val[0]};
  odd = Vec16U16{lo.val[1], hi.val[1]};
}
ZQ_SIMD_INLINE void StoreInterleaved2(int16_t* p, Vec16I16 a, Vec16I16 b) {
  vst2q_s16(p, int16x8x2_t{{a.lo, b.lo}});
  vst2q_s16(p + 16, int16x8x2_t{{a.hi, b.hi}});
}
#define ZQ_SIMD_PAIRWISE(name, neon, R, A)                                                  \
  ZQ_SIMD_INLINE R name(A a, A b) { return R{neon(a.lo, b.lo), neon(a.hi, b.hi)}; }
ZQ_SIMD_PAIRWISE(Add, vaddq_s16, Vec16I16, Vec16I16)
ZQ_SIMD_PAIRWISE(Sub, vsubq_s16, Vec16I16, Vec16I16)
ZQ_SIMD_PAIRWISE(Sub, vsubq_u16, Vec16U16, Vec16U16)
ZQ_SIMD_PAIRWISE(Max, vmaxq_s16, Vec16I16, Vec16I16)
ZQ_SIMD_PAIRWISE(Lt, vcltq_s16, Vec16U16, Vec16I16)
ZQ_SIMD_PAIRWISE(And, vandq_u16, Vec16U16, Vec16U16)
ZQ_SIMD_PAIRWISE(And, vandq_s16, Vec16I16, Vec16I16)
ZQ_SIMD_PAIRWISE(Mul, vmulq_s16, Vec16I16, Vec16I16)
ZQ_SIMD_PAIRWISE(Mul, vmulq_u16, Vec16U16, Vec16U16)
ZQ_SIMD_PAIRWISE(Gt, vcgtq_s16, Vec16U16, Vec16I16)
ZQ_SIMD_PAIRWISE(Ge, vcgeq_s16, Vec16U16, Vec16I16)
ZQ_SIMD_PAIRWISE(Le, vcleq_s16, Vec16U16, Vec16I16)
ZQ_SIMD_PAIRWISE(Gt, vcgtq_u16, Vec16U16, Vec16U16)
#undef ZQ_SIMD_PAIRWISE
#define ZQ_SIMD_PAIRWISE3(name, neon, T)                                                     \
  ZQ_SIMD_INLINE T name(T a, T b, T c) {                                                    \
    return T{neon(a.lo, b.lo, c.lo), neon(a.hi, b.hi, c.hi)};                                \
  }
ZQ_SIMD_PAIRWISE3(MulAdd, vmlaq_s16, Vec16I16)
ZQ_SIMD_PAIRWISE3(MulAdd, vmlaq_u16, Vec16U16)
ZQ_SIMD_PAIRWISE3(MulSub, vmlsq_s16, Vec16I16)
#undef ZQ_SIMD_PAIRWISE3
ZQ_SIMD_INLINE Vec16I16 Abs(Vec16I16 a) { return Vec16I16{vabsq_s16(a.lo), vabsq_s16(a.hi)}; }
ZQ_SIMD_INLINE Vec16I16 TruncSatToI16(Vec8F32 lo, Vec8F32 hi) {
  return Vec16I16{TruncSatToI16(lo), TruncSatToI16(hi)};
}
ZQ_SIMD_INLINE Vec16I16 TruncSatToI16InRange(Vec8F32 lo, Vec8F32 hi) {
  return Vec16I16{TruncSatToI16InRange(lo), TruncSatToI16InRange(hi)};
}
ZQ_SIMD_INLINE Vec16U16 AsUnsigned(Vec16I16 a) {
  return Vec16U16{vreinterpretq_u16_s16(a.lo), vreinterpretq_u16_s16(a.hi)};
}
ZQ_SIMD_INLINE Vec16I16 AsSigned(Vec16U16 a) {
  return Vec16I16{vreinterpretq_s16_u16(a.lo), vreinterpretq_s16_u16(a.hi)};
}
ZQ_SIMD_INLINE Vec16I16 RoundingHalf(Vec16I16 a) {
  return Vec16I16{vrshrq_n_s16(a.lo, 1), vrshrq_n_s16(a.hi, 1)};
}

#endif

// ---- lane helpers on NEON quads beyond the NEON names --------------------------------------

// All ones in lane l where iq[2l]^2 + iq[2l + 1]^2, formed exactly (at most 2^31, held in 32
// unsigned bits), reaches the threshold: the interleaved pairs of eight pixels.
ZQ_SIMD_INLINE uint16x8_t PairSquaresAtLeast(const int16_t* iq, uint32x4_t threshold) {
#if defined(__AVX2__)
  // The pairwise multiply-add forms each pixel's sum in place; its one overflow, all four
  // factors -32768, gives the bits of 2^31.
  const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iq));
  const __m256i sums = _mm256_madd_epi16(pairs, pairs);
  const __m256i limit = _mm256_broadcastsi128_si256((__m128i)threshold);
  const __m256i reaches = _mm256_cmpeq_epi32(_mm256_max_epu32(sums, limit), sums);
  return (uint16x8_t)_mm_packs_epi32(_mm256_castsi256_si128(reaches),
                                     _mm256_extracti128_si256(reaches, 1));
#else
  const int16x8x2_t g = vld2q_s16(iq);
  const int32x4_t low = vmlal_s16(vmull_s16(vget_low_s16(g.val[0]), vget_low_s16(g.val[0])),
                                  vget_low_s16(g.val[1]), vget_low_s16(g.val[1]));
  const int32x4_t high = vmlal_s16(vmull_s16(vget_high_s16(g.val[0]), vget_high_s16(g.val[0])),
                                   vget_high_s16(g.val[1]), vget_high_s16(g.val[1]));
  return vcombine_u16(vmovn_u32(vcgeq_u32(vreinterpretq_u32_s32(low), threshold)),
                      vmovn_u32(vcgeq_u32(vreinterpretq_u32_s32(high), threshold)));
#endif
}

// Whether any bit of the eight lanes is set.
ZQ_SIMD_INLINE bool AnyLane(uint16x8_t m) {
#if defined(__aarch64__)
  return vmaxvq_u16(m) != 0;
#elif defined(__SSE4_1__)
  return !_mm_testz_si128((__m128i)m, (__m128i)m);
#elif defined(__SSE2__)
  return _mm_movemask_epi8(_mm_cmpeq_epi8((__m128i)m, _mm_setzero_si128())) != 0xffff;
#else
  uint16_t any = 0;
  for (int l = 0; l < 8; ++l) any |= m[l];
  return any != 0;
#endif
}

#if !defined(ZQ_SIMD_WIDE)
ZQ_SIMD_INLINE bool AnyLane(Vec16U16 m) { return AnyLane(vorrq_u16(m.lo, m.hi)); }
#endif

#undef ZQ_SIMD_INLINE

}  // namespace zqsimd
