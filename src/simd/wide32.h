// Eight 32-bit integer lanes beside the vector layer's eight float lanes (zqsimd::f32x8): the
// integer steps of a kernel that works on eight pixels at once (table positions, wrap tests,
// wrapping products, conversions to and from float). An s32x8 holds lanes 0-3 and 4-7 in
// pixel order. The operations carry the names of the NEON quad operations they extend and
// give, lane by lane, the bits that operation gives on each quad for every input: with AVX2
// each is the quad form's algorithm on one 256-bit register, elsewhere (AArch64 above all) it
// is the NEON operation applied to both quads. Masks are the layer's mask32x8 (whole lanes).
#pragma once

#include "simd/neon.h"

namespace zqsimd {

#define ZQ_WIDE_INLINE static inline __attribute__((always_inline))

#if defined(ZQ_SIMD_WIDE)

typedef int32_t wide_s32 __attribute__((vector_size(32)));
typedef uint32_t wide_u32 __attribute__((vector_size(32)));
typedef float wide_f32 __attribute__((vector_size(32)));

struct s32x8 {
  wide_s32 v;
};

ZQ_WIDE_INLINE s32x8 dup_s32x8(int32_t x) { return s32x8{wide_s32{} + x}; }
ZQ_WIDE_INLINE s32x8 load_s32x8(const int32_t* p) {
  return s32x8{(wide_s32)_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
}
ZQ_WIDE_INLINE void store_s32x8(int32_t* p, s32x8 a) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), (__m256i)a.v);
}
ZQ_WIDE_INLINE void store_f32x8(float* p, f32x8 a) { _mm256_storeu_ps(p, a.v); }
// Zero-extended 16-bit lanes (vmovl_u16 of each half, as signed lanes).
ZQ_WIDE_INLINE s32x8 s32x8_from_u16(uint16x8_t a) {
  return s32x8{(wide_s32)_mm256_cvtepu16_epi32((__m128i)a)};
}
// Signed lanes wrap modulo 2^32, as on the architecture: computed on unsigned lanes.
ZQ_WIDE_INLINE s32x8 vaddq_s32(s32x8 a, s32x8 b) {
  return s32x8{(wide_s32)((wide_u32)a.v + (wide_u32)b.v)};
}
ZQ_WIDE_INLINE s32x8 vsubq_s32(s32x8 a, s32x8 b) {
  return s32x8{(wide_s32)((wide_u32)a.v - (wide_u32)b.v)};
}
ZQ_WIDE_INLINE s32x8 vmulq_s32(s32x8 a, s32x8 b) {
  return s32x8{(wide_s32)((wide_u32)a.v * (wide_u32)b.v)};
}
ZQ_WIDE_INLINE s32x8 vmlaq_s32(s32x8 a, s32x8 b, s32x8 c) {
  return s32x8{(wide_s32)((wide_u32)a.v + (wide_u32)b.v * (wide_u32)c.v)};
}
ZQ_WIDE_INLINE s32x8 vminq_s32(s32x8 a, s32x8 b) {
  return s32x8{(wide_s32)_mm256_min_epi32((__m256i)a.v, (__m256i)b.v)};
}
ZQ_WIDE_INLINE s32x8 vmaxq_s32(s32x8 a, s32x8 b) {
  return s32x8{(wide_s32)_mm256_max_epi32((__m256i)a.v, (__m256i)b.v)};
}
ZQ_WIDE_INLINE mask32x8 vceqq_s32(s32x8 a, s32x8 b) { return mask32x8{a.v == b.v}; }
ZQ_WIDE_INLINE mask32x8 vcgtq_s32(s32x8 a, s32x8 b) { return mask32x8{a.v > b.v}; }
// Unsigned compare of the lanes' bits: a negative lane counts as above every positive one.
ZQ_WIDE_INLINE mask32x8 vcleq_u32(s32x8 a, s32x8 b) {
  return mask32x8{(wide_s32)((wide_u32)a.v <= (wide_u32)b.v)};
}
ZQ_WIDE_INLINE mask32x8 vandq_u32(mask32x8 a, mask32x8 b) { return mask32x8{a.v & b.v}; }
// With whole-lane masks the blend gives the bitwise select's bits.
ZQ_WIDE_INLINE s32x8 vbslq_s32(mask32x8 m, s32x8 a, s32x8 b) {
  return s32x8{m.v ? a.v : b.v};
}
// True when every lane of the mask is set.
ZQ_WIDE_INLINE bool all_lanes(mask32x8 m) {
  return _mm256_movemask_ps(_mm256_castsi256_ps((__m256i)m.v)) == 0xff;
}
ZQ_WIDE_INLINE f32x8 vcvtq_f32_s32(s32x8 a) { return f32x8{_mm256_cvtepi32_ps((__m256i)a.v)}; }
// Truncation toward zero with saturation; NaN gives 0. The x86 conversion gives 0x80000000
// for every input it cannot represent: right below -2^31, flipped to 0x7fffffff at or above
// 2^31, cleared for NaN (the ordered compares are false for NaN).
ZQ_WIDE_INLINE s32x8 vcvtq_s32_f32(f32x8 a) {
  const wide_f32 x = (wide_f32)a.v;
  const wide_s32 r = (wide_s32)_mm256_cvttps_epi32(a.v);
  return s32x8{(r ^ (x >= 2147483648.0f)) & (x == x)};
}
// vqmovun_s32(vcvtq_s32_f32) of each half: truncation toward zero, then 0 for every value
// below 1 and NaN, 65535 for every value of 65535 and above. The minimum with 65535 comes
// first; it returns its second operand for a NaN, which the conversion turns into
// 0x80000000 and the packing into 0, as it does with every value below 0.
ZQ_WIDE_INLINE uint16x8_t u16_sat_from_f32x8(f32x8 a) {
  const __m256i r = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(65535.0f), a.v));
  return (uint16x8_t)_mm_packus_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
}
// vmovn_u32 of each half of a mask: 0xffff where a lane is set, else 0. (The signed
// saturating packing keeps -1 and 0 as they are.)
ZQ_WIDE_INLINE uint16x8_t u16_from_mask32x8(mask32x8 m) {
  return (uint16x8_t)_mm_packs_epi32(_mm256_castsi256_si128((__m256i)m.v),
                                     _mm256_extracti128_si256((__m256i)m.v, 1));
}
// vmovn_s32 of each half: the low 16 bits.
ZQ_WIDE_INLINE int16x8_t s16_from_s32x8(s32x8 a) {
  const __m256i low16 = _mm256_and_si256((__m256i)a.v, _mm256_set1_epi32(0xffff));
  return (int16x8_t)_mm_packus_epi32(_mm256_castsi256_si128(low16),
                                     _mm256_extracti128_si256(low16, 1));
}
// vld2q_s32 / vst2q_s32 on lanes 0-3 and then 4-7: even elements to (from) a, odd to (from) b.
ZQ_WIDE_INLINE void load2_s32x8(const int32_t* p, s32x8& a, s32x8& b) {
  const __m256 u = _mm256_loadu_ps(reinterpret_cast<const float*>(p));
  const __m256 w = _mm256_loadu_ps(reinterpret_cast<const float*>(p + 8));
  // Within each 128-bit half: (u0 u2 w0 w2) and (u1 u3 w1 w3); the 64-bit permute orders them.
  const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(u, w, 0x88));
  const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(u, w, 0xdd));
  a = s32x8{(wide_s32)_mm256_permute4x64_epi64(even, 0xd8)};
  b = s32x8{(wide_s32)_mm256_permute4x64_epi64(odd, 0xd8)};
}
ZQ_WIDE_INLINE void store2_s32x8(int32_t* p, s32x8 a, s32x8 b) {
  const __m256i lo = _mm256_unpacklo_epi32((__m256i)a.v, (__m256i)b.v);  // a0 b0 a1 b1 | a4..
  const __m256i hi = _mm256_unpackhi_epi32((__m256i)a.v, (__m256i)b.v);  // a2 b2 a3 b3 | a6..
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute2x128_si256(lo, hi, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8),
                      _mm256_permute2x128_si256(lo, hi, 0x31));
}

#else  // pairs of quads

struct s32x8 {
  int32x4_t lo, hi;
};

ZQ_WIDE_INLINE s32x8 dup_s32x8(int32_t x) { return s32x8{vdupq_n_s32(x), vdupq_n_s32(x)}; }
ZQ_WIDE_INLINE s32x8 load_s32x8(const int32_t* p) { return s32x8{vld1q_s32(p), vld1q_s32(p + 4)}; }
ZQ_WIDE_INLINE void store_s32x8(int32_t* p, s32x8 a) {
  vst1q_s32(p, a.lo);
  vst1q_s32(p + 4, a.hi);
}
ZQ_WIDE_INLINE void store_f32x8(float* p, f32x8 a) {
  vst1q_f32(p, a.lo);
  vst1q_f32(p + 4, a.hi);
}
ZQ_WIDE_INLINE s32x8 s32x8_from_u16(uint16x8_t a) {
  return s32x8{vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(a))),
               vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(a)))};
}
ZQ_WIDE_INLINE s32x8 vaddq_s32(s32x8 a, s32x8 b) {
  return s32x8{::vaddq_s32(a.lo, b.lo), ::vaddq_s32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE s32x8 vsubq_s32(s32x8 a, s32x8 b) {
  return s32x8{::vsubq_s32(a.lo, b.lo), ::vsubq_s32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE s32x8 vmulq_s32(s32x8 a, s32x8 b) {
  return s32x8{::vmulq_s32(a.lo, b.lo), ::vmulq_s32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE s32x8 vmlaq_s32(s32x8 a, s32x8 b, s32x8 c) {
  return s32x8{::vmlaq_s32(a.lo, b.lo, c.lo), ::vmlaq_s32(a.hi, b.hi, c.hi)};
}
ZQ_WIDE_INLINE s32x8 vminq_s32(s32x8 a, s32x8 b) {
  return s32x8{::vminq_s32(a.lo, b.lo), ::vminq_s32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE s32x8 vmaxq_s32(s32x8 a, s32x8 b) {
  return s32x8{::vmaxq_s32(a.lo, b.lo), ::vmaxq_s32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE mask32x8 vceqq_s32(s32x8 a, s32x8 b) {
  return mask32x8{::vceqq_s32(a.lo, b.lo), ::vceqq_s32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE mask32x8 vcgtq_s32(s32x8 a, s32x8 b) {
  return mask32x8{::vcgtq_s32(a.lo, b.lo), ::vcgtq_s32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE mask32x8 vcleq_u32(s32x8 a, s32x8 b) {
  return mask32x8{::vcleq_u32(vreinterpretq_u32_s32(a.lo), vreinterpretq_u32_s32(b.lo)),
                  ::vcleq_u32(vreinterpretq_u32_s32(a.hi), vreinterpretq_u32_s32(b.hi))};
}
ZQ_WIDE_INLINE mask32x8 vandq_u32(mask32x8 a, mask32x8 b) {
  return mask32x8{::vandq_u32(a.lo, b.lo), ::vandq_u32(a.hi, b.hi)};
}
ZQ_WIDE_INLINE s32x8 vbslq_s32(mask32x8 m, s32x8 a, s32x8 b) {
  return s32x8{::vbslq_s32(m.lo, a.lo, b.lo), ::vbslq_s32(m.hi, a.hi, b.hi)};
}
ZQ_WIDE_INLINE bool all_lanes(mask32x8 m) {
  const uint32x4_t both = ::vandq_u32(m.lo, m.hi);
#if defined(__aarch64__)
  return vminvq_u32(both) != 0;
#else
  return (both[0] & both[1] & both[2] & both[3]) != 0;
#endif
}
ZQ_WIDE_INLINE f32x8 vcvtq_f32_s32(s32x8 a) {
  return f32x8{::vcvtq_f32_s32(a.lo), ::vcvtq_f32_s32(a.hi)};
}
ZQ_WIDE_INLINE s32x8 vcvtq_s32_f32(f32x8 a) {
  return s32x8{::vcvtq_s32_f32(a.lo), ::vcvtq_s32_f32(a.hi)};
}
ZQ_WIDE_INLINE uint16x8_t u16_sat_from_f32x8(f32x8 a) {
  return vcombine_u16(vqmovun_s32(::vcvtq_s32_f32(a.lo)), vqmovun_s32(::vcvtq_s32_f32(a.hi)));
}
ZQ_WIDE_INLINE uint16x8_t u16_from_mask32x8(mask32x8 m) {
  return vcombine_u16(vmovn_u32(m.lo), vmovn_u32(m.hi));
}
ZQ_WIDE_INLINE int16x8_t s16_from_s32x8(s32x8 a) {
  return vcombine_s16(vmovn_s32(a.lo), vmovn_s32(a.hi));
}
ZQ_WIDE_INLINE void load2_s32x8(const int32_t* p, s32x8& a, s32x8& b) {
  const int32x4x2_t lo = vld2q_s32(p), hi = vld2q_s32(p + 8);
  a = s32x8{lo.val[0], hi.val[0]};
  b = s32x8{lo.val[1], hi.val[1]};
}
ZQ_WIDE_INLINE void store2_s32x8(int32_t* p, s32x8 a, s32x8 b) {
  vst2q_s32(p, int32x4x2_t{{a.lo, b.lo}});
  vst2q_s32(p + 8, int32x4x2_t{{a.hi, b.hi}});
}

#endif

#undef ZQ_WIDE_INLINE

}  // namespace zqsimd
