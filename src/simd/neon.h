// The vector layer's NEON stand-in. On AArch64 it is the architecture's own Advanced SIMD
// intrinsics (arm_neon.h); on every other processor it is a reproduction of exactly the subset
// the kernels use, with the same type and function names, written from the architecture's
// documented semantics on top of the compiler's vector extensions. Kernels are written once,
// against these names. Nothing in this header carries a NEON name that NEON does not have; the
// wider lane types live in simd/wide.h, the table look-ups in simd/table_lookup.h. The
// operations, their lanes, exactness and users are listed in src/simd/README.md.
//
// Exactness off AArch64:
// - Integer operations, conversions, loads/stores, min/max (signed zeros and NaN
//   propagation included) and the two estimates give the architecture's bits for every input.
// - The reciprocal and reciprocal-square-root estimates reproduce the architecture running
//   with flush-to-zero (FPCR.FZ), as the library sets it: denormal inputs count as zero.
// - Other float arithmetic is plain IEEE single precision with round-to-nearest. The depth
//   kernels only meet normal numbers there. Two known differences on other inputs: denormal
//   results are not flushed by these functions (the loading thread's MXCSR does flush them on
//   x86), and a NaN created by an invalid operation (inf - inf, 0 * inf, sqrt(-1)) carries
//   x86's sign bit (0xffc00000) rather than the architecture's default NaN (0x7fc00000).
// - Shift amounts and lane indices must be constants in the instruction's range, as on
//   AArch64: here they are template arguments behind macros of the NEON names, so a variable
//   or an out-of-range value fails to compile on x86 too.
#pragma once

#if defined(__aarch64__)

#include <arm_neon.h>

#else

#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

// ---- types --------------------------------------------------------------------------------
typedef int16_t int16x4_t __attribute__((vector_size(8)));
typedef uint16_t uint16x4_t __attribute__((vector_size(8)));
typedef int32_t int32x2_t __attribute__((vector_size(8)));
typedef uint32_t uint32x2_t __attribute__((vector_size(8)));
typedef float float32x2_t __attribute__((vector_size(8)));
typedef int8_t int8x16_t __attribute__((vector_size(16)));
typedef uint8_t uint8x16_t __attribute__((vector_size(16)));
typedef int16_t int16x8_t __attribute__((vector_size(16)));
typedef uint16_t uint16x8_t __attribute__((vector_size(16)));
typedef int32_t int32x4_t __attribute__((vector_size(16)));
typedef uint32_t uint32x4_t __attribute__((vector_size(16)));
typedef int64_t int64x2_t __attribute__((vector_size(16)));
typedef uint64_t uint64x2_t __attribute__((vector_size(16)));
typedef float float32x4_t __attribute__((vector_size(16)));

struct int16x4x2_t { int16x4_t val[2]; };
struct uint16x4x2_t { uint16x4_t val[2]; };
struct int16x8x2_t { int16x8_t val[2]; };
struct uint16x8x2_t { uint16x8_t val[2]; };
struct int32x4x2_t { int32x4_t val[2]; };
struct float32x4x2_t { float32x4_t val[2]; };

#define ZQ_NEON_INLINE static inline __attribute__((always_inline))

// ---- layer-internal helpers (not NEON names; also used by simd/wide.h) ----------------------
namespace zqsimd {

// Signed lanes wrap modulo 2^n in NEON; C++ leaves signed overflow undefined, so signed
// add/sub/mul go through the unsigned lanes of the same width.
typedef int32_t int32x8_t __attribute__((vector_size(32)));

ZQ_NEON_INLINE uint32x4_t f32_bits(float32x4_t a) { return (uint32x4_t)a; }
ZQ_NEON_INLINE float32x4_t f32_from_bits(uint32x4_t a) { return (float32x4_t)a; }
ZQ_NEON_INLINE uint32x4_t is_nan(float32x4_t a) {
  return (uint32x4_t)((f32_bits(a) & 0x7fffffffu) > 0x7f800000u);
}
ZQ_NEON_INLINE uint32x4_t is_snan(float32x4_t a) {
  return is_nan(a) & (uint32x4_t)((f32_bits(a) & 0x00400000u) == 0u);
}

// Which NaN a two-operand instruction returns: a signalling operand first (first operand
// before second), else a quiet operand in the same order; the result is always quiet.
ZQ_NEON_INLINE float32x4_t nan_of(float32x4_t a, float32x4_t b) {
  const uint32x4_t qa = f32_bits(a) | 0x00400000u;
  const uint32x4_t qb = f32_bits(b) | 0x00400000u;
  const uint32x4_t take_a = is_snan(a) | (is_nan(a) & ~is_snan(b));
  return f32_from_bits((take_a & qa) | (~take_a & qb));
}

// Reciprocal estimate with flush-to-zero, on the bits of float lanes of any vector width (U
// unsigned, I signed 32-bit lanes, F float lanes of that width). The architecture defines it
// from the input's sign, biased exponent e and top 8 fraction bits f: for e of 1 to 252 the
// result has the same sign, the biased exponent 253 - e and the fraction (r - 256) << 15 with
// r = ((2^19 / a) + 1) / 2 in integer division, a = 2 * (256 + f) + 1; that is r = 2^18 / a
// rounded to nearest (the quotient is never halfway). That value is 1 / m, m the input with
// its fraction cut to f and the bit below set, rounded to 8 fraction bits: a float division
// gives 1 / m within 2^-15 of a unit of r, while 2^18 / a lies at least 1 / 2046 of a unit from
// halfway, so rounding the quotient's bits gives r exactly (in any rounding mode, and with m
// and the quotient normal). A division is cheaper than a per-lane table look-up on x86.
//
// recip_estimate_normal_bits is the case e of 1 to 252 alone (normal inputs below 2^126),
// without the selects for the other inputs.
template <typename U, typename F>
ZQ_NEON_INLINE U recip_estimate_normal_bits(U bits) {
  const F m = (F)((bits & 0xffff8000u) | 0x00004000u);
  const U q = (U)(1.0f / m);
  return (q + 0x00004000u) & 0xffff8000u;
}
template <typename U, typename I, typename F>
ZQ_NEON_INLINE U recip_estimate_bits(U bits) {
  U r = recip_estimate_normal_bits<U, F>(bits);
  // The magnitude's top bit is clear, so signed compares order it.
  const I mag = (I)(bits & 0x7fffffffu);
  const U sign = bits & 0x80000000u;
  r = (U)(mag >= 0x7e800000 ? (I)sign : (I)r);                 // e >= 253, infinity: zero
  r = (U)(mag < 0x00800000 ? (I)(sign | 0x7f800000u) : (I)r);  // zero, denormal: infinity
  return (U)(mag > 0x7f800000 ? (I)(bits | 0x00400000u) : (I)r);  // NaN: quieted
}

// Square-root estimate table, built at compile time from the architecture's integer
// definition. rsqrt[i], i = (exponent bit 0 << 8) | top 8 fraction bits: (r - 256) << 15.
struct EstimateTables {
  uint32_t rsqrt[512];
  constexpr EstimateTables() : rsqrt() {
    for (uint32_t i = 0; i < 512; ++i) {
      const uint32_t f8 = i & 255;
      const uint32_t s = (i & 256) ? 128 + (f8 >> 1) : 256 + f8;  // exponent odd / even
      const uint64_t a = s < 256 ? 2 * s + 1 : 2 * ((s & ~1u) + 1);
      uint64_t b = 512;
      while (a * (b + 1) * (b + 1) < (1ull << 28)) ++b;
      const uint32_t r = static_cast<uint32_t>((b + 1) / 2);
      rsqrt[i] = (r - 256) << 15;
    }
  }
};
inline constexpr EstimateTables kEstimateTables{};

#if defined(__SSE2__)
// A 64-bit vector as the low half of an SSE register, without clearing the upper half: only
// instructions that ignore the upper half may consume the result (widening moves, unpacks of
// the low halves). Saves the zeroing move the compiler would otherwise insert.
template <typename V>
ZQ_NEON_INLINE __m128i low64(V a) {
  static_assert(sizeof(V) == 8, "64-bit vectors only");
#if defined(__clang__)
  // clang says "upper half undefined" directly (and does not honour the tied operand below
  // for a 64-bit vector: it hands the asm a register that does not hold `a`).
  using Half = long long __attribute__((vector_size(8)));
  const Half h = (Half)a;
  return (__m128i)__builtin_shufflevector(h, h, 0, -1);
#else
  __m128i w;
  __asm__("" : "=x"(w) : "0"(a));
  return w;
#endif
}
#endif

// Per-lane table look-up (the architecture does the same look-up in hardware).
ZQ_NEON_INLINE uint32x4_t lookup(const uint32_t* table, uint32x4_t idx) {
#if defined(__AVX2__)
  return (uint32x4_t)_mm_i32gather_epi32(reinterpret_cast<const int*>(table), (__m128i)idx, 4);
#else
  return uint32x4_t{table[idx[0]], table[idx[1]], table[idx[2]], table[idx[3]]};
#endif
}

}  // namespace zqsimd

// ---- loads and stores (unaligned, lane 0 at the lowest address) ---------------------------
#define ZQ_NEON_LD1(name, vtype, etype)                                     \
  ZQ_NEON_INLINE vtype name(const etype* p) {                               \
    vtype v;                                                                \
    __builtin_memcpy(&v, p, sizeof(v));                                     \
    return v;                                                               \
  }
#define ZQ_NEON_ST1(name, vtype, etype) \
  ZQ_NEON_INLINE void name(etype* p, vtype v) { __builtin_memcpy(p, &v, sizeof(v)); }
ZQ_NEON_LD1(vld1q_u16, uint16x8_t, uint16_t)
ZQ_NEON_LD1(vld1q_s16, int16x8_t, int16_t)
ZQ_NEON_LD1(vld1q_u32, uint32x4_t, uint32_t)
ZQ_NEON_LD1(vld1q_s32, int32x4_t, int32_t)
ZQ_NEON_LD1(vld1q_f32, float32x4_t, float)
ZQ_NEON_LD1(vld1_u16, uint16x4_t, uint16_t)
ZQ_NEON_LD1(vld1_s16, int16x4_t, int16_t)
ZQ_NEON_ST1(vst1q_u16, uint16x8_t, uint16_t)
ZQ_NEON_ST1(vst1q_s16, int16x8_t, int16_t)
ZQ_NEON_ST1(vst1q_u32, uint32x4_t, uint32_t)
ZQ_NEON_ST1(vst1q_s32, int32x4_t, int32_t)
ZQ_NEON_ST1(vst1q_f32, float32x4_t, float)
ZQ_NEON_ST1(vst1_u16, uint16x4_t, uint16_t)
ZQ_NEON_ST1(vst1_s16, int16x4_t, int16_t)
#undef ZQ_NEON_LD1
#undef ZQ_NEON_ST1

// De-interleaving loads: val[0] takes the even elements, val[1] the odd ones.
ZQ_NEON_INLINE uint16x8x2_t vld2q_u16(const uint16_t* p) {
  uint16x8_t a, b;
  __builtin_memcpy(&a, p, 16);
  __builtin_memcpy(&b, p + 8, 16);
#if defined(__SSSE3__)
  // Each half gathers its even elements into its low 8 bytes and its odd ones into its high
  // 8 bytes; two unpacks join the halves.
  const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  const __m128i sa = _mm_shuffle_epi8((__m128i)a, split);
  const __m128i sb = _mm_shuffle_epi8((__m128i)b, split);
  return uint16x8x2_t{{(uint16x8_t)_mm_unpacklo_epi64(sa, sb),
                       (uint16x8_t)_mm_unpackhi_epi64(sa, sb)}};
#else
  return uint16x8x2_t{{__builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14),
                       __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15)}};
#endif
}
ZQ_NEON_INLINE int16x8x2_t vld2q_s16(const int16_t* p) {
  const uint16x8x2_t v = vld2q_u16(reinterpret_cast<const uint16_t*>(p));
  return int16x8x2_t{{(int16x8_t)v.val[0], (int16x8_t)v.val[1]}};
}
ZQ_NEON_INLINE uint16x4x2_t vld2_u16(const uint16_t* p) {
  uint16x8_t a;
  __builtin_memcpy(&a, p, 16);
  return uint16x4x2_t{{__builtin_shufflevector(a, a, 0, 2, 4, 6),
                       __builtin_shufflevector(a, a, 1, 3, 5, 7)}};
}
ZQ_NEON_INLINE int16x4x2_t vld2_s16(const int16_t* p) {
  int16x8_t a;
  __builtin_memcpy(&a, p, 16);
  return int16x4x2_t{{__builtin_shufflevector(a, a, 0, 2, 4, 6),
                      __builtin_shufflevector(a, a, 1, 3, 5, 7)}};
}
ZQ_NEON_INLINE int32x4x2_t vld2q_s32(const int32_t* p) {
  int32x4_t a, b;
  __builtin_memcpy(&a, p, 16);
  __builtin_memcpy(&b, p + 4, 16);
  return int32x4x2_t{{__builtin_shufflevector(a, b, 0, 2, 4, 6),
                      __builtin_shufflevector(a, b, 1, 3, 5, 7)}};
}
// Interleaving stores: element 2i from val[0][i], element 2i+1 from val[1][i].
ZQ_NEON_INLINE void vst2q_s16(int16_t* p, int16x8x2_t v) {
  const int16x8_t lo = __builtin_shufflevector(v.val[0], v.val[1], 0, 8, 1, 9, 2, 10, 3, 11);
  const int16x8_t hi = __builtin_shufflevector(v.val[0], v.val[1], 4, 12, 5, 13, 6, 14, 7, 15);
  __builtin_memcpy(p, &lo, 16);
  __builtin_memcpy(p + 8, &hi, 16);
}
ZQ_NEON_INLINE void vst2q_u16(uint16_t* p, uint16x8x2_t v) {
  const uint16x8_t lo = __builtin_shufflevector(v.val[0], v.val[1], 0, 8, 1, 9, 2, 10, 3, 11);
  const uint16x8_t hi = __builtin_shufflevector(v.val[0], v.val[1], 4, 12, 5, 13, 6, 14, 7, 15);
  __builtin_memcpy(p, &lo, 16);
  __builtin_memcpy(p + 8, &hi, 16);
}
ZQ_NEON_INLINE void vst2q_s32(int32_t* p, int32x4x2_t v) {
  const int32x4_t lo = __builtin_shufflevector(v.val[0], v.val[1], 0, 4, 1, 5);
  const int32x4_t hi = __builtin_shufflevector(v.val[0], v.val[1], 2, 6, 3, 7);
  __builtin_memcpy(p, &lo, 16);
  __builtin_memcpy(p + 4, &hi, 16);
}

// ---- duplicate a scalar into every lane ----------------------------------------------------
ZQ_NEON_INLINE int16x8_t vdupq_n_s16(int16_t x) { return int16x8_t{} + x; }
ZQ_NEON_INLINE uint16x8_t vdupq_n_u16(uint16_t x) { return uint16x8_t{} + x; }
ZQ_NEON_INLINE int32x4_t vdupq_n_s32(int32_t x) { return int32x4_t{} + x; }
ZQ_NEON_INLINE uint32x4_t vdupq_n_u32(uint32_t x) { return uint32x4_t{} + x; }
ZQ_NEON_INLINE float32x4_t vdupq_n_f32(float x) { return float32x4_t{x, x, x, x}; }
ZQ_NEON_INLINE int16x4_t vdup_n_s16(int16_t x) { return int16x4_t{} + x; }
ZQ_NEON_INLINE uint16x4_t vdup_n_u16(uint16_t x) { return uint16x4_t{} + x; }

// ---- reinterpretation (bit patterns unchanged) ---------------------------------------------
#define ZQ_NEON_REINTERPRET(name, to, from) \
  ZQ_NEON_INLINE to name(from a) { return (to)a; }
ZQ_NEON_REINTERPRET(vreinterpretq_s16_u16, int16x8_t, uint16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_s16_s32, int16x8_t, int32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_s16_u32, int16x8_t, uint32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_s16_f32, int16x8_t, float32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u16_s16, uint16x8_t, int16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u16_s32, uint16x8_t, int32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u16_u32, uint16x8_t, uint32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u16_f32, uint16x8_t, float32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_s32_s16, int32x4_t, int16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_s32_u16, int32x4_t, uint16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_s32_u32, int32x4_t, uint32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_s32_f32, int32x4_t, float32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u32_s16, uint32x4_t, int16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u32_u16, uint32x4_t, uint16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u32_s32, uint32x4_t, int32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_u32_f32, uint32x4_t, float32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_f32_s16, float32x4_t, int16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_f32_u16, float32x4_t, uint16x8_t)
ZQ_NEON_REINTERPRET(vreinterpretq_f32_s32, float32x4_t, int32x4_t)
ZQ_NEON_REINTERPRET(vreinterpretq_f32_u32, float32x4_t, uint32x4_t)
ZQ_NEON_REINTERPRET(vreinterpret_s16_u16, int16x4_t, uint16x4_t)
ZQ_NEON_REINTERPRET(vreinterpret_u16_s16, uint16x4_t, int16x4_t)
#undef ZQ_NEON_REINTERPRET

// ---- 16-bit lanes ---------------------------------------------------------------------------
// Signed forms are computed on the unsigned lanes: NEON wraps modulo 2^16.
#define ZQ_U16(x) ((uint16x8_t)(x))
#define ZQ_S16(x) ((int16x8_t)(x))
ZQ_NEON_INLINE int16x8_t vaddq_s16(int16x8_t a, int16x8_t b) { return ZQ_S16(ZQ_U16(a) + ZQ_U16(b)); }
ZQ_NEON_INLINE uint16x8_t vaddq_u16(uint16x8_t a, uint16x8_t b) { return a + b; }
ZQ_NEON_INLINE int16x8_t vsubq_s16(int16x8_t a, int16x8_t b) { return ZQ_S16(ZQ_U16(a) - ZQ_U16(b)); }
ZQ_NEON_INLINE uint16x8_t vsubq_u16(uint16x8_t a, uint16x8_t b) { return a - b; }
ZQ_NEON_INLINE int16x8_t vmulq_s16(int16x8_t a, int16x8_t b) { return ZQ_S16(ZQ_U16(a) * ZQ_U16(b)); }
ZQ_NEON_INLINE uint16x8_t vmulq_u16(uint16x8_t a, uint16x8_t b) { return a * b; }
ZQ_NEON_INLINE int16x8_t vmlaq_s16(int16x8_t a, int16x8_t b, int16x8_t c) {
  return ZQ_S16(ZQ_U16(a) + ZQ_U16(b) * ZQ_U16(c));
}
ZQ_NEON_INLINE uint16x8_t vmlaq_u16(uint16x8_t a, uint16x8_t b, uint16x8_t c) { return a + b * c; }
ZQ_NEON_INLINE int16x8_t vmlsq_s16(int16x8_t a, int16x8_t b, int16x8_t c) {
  return ZQ_S16(ZQ_U16(a) - ZQ_U16(b) * ZQ_U16(c));
}
ZQ_NEON_INLINE uint16x8_t vmlsq_u16(uint16x8_t a, uint16x8_t b, uint16x8_t c) { return a - b * c; }
ZQ_NEON_INLINE int16x8_t vnegq_s16(int16x8_t a) { return ZQ_S16(uint16x8_t{} - ZQ_U16(a)); }
// |-32768| wraps to -32768; the saturating form gives 32767.
ZQ_NEON_INLINE int16x8_t vabsq_s16(int16x8_t a) {
#if defined(__SSSE3__)
  return (int16x8_t)_mm_abs_epi16((__m128i)a);  // also wraps -32768 to itself
#else
  return a < 0 ? ZQ_S16(uint16x8_t{} - ZQ_U16(a)) : a;
#endif
}
ZQ_NEON_INLINE int16x8_t vqabsq_s16(int16x8_t a) {
  const uint16x8_t m = ZQ_U16(vabsq_s16(a));
  return ZQ_S16(m > 0x7fff ? uint16x8_t{} + 0x7fff : m);
}
ZQ_NEON_INLINE int16x8_t vmaxq_s16(int16x8_t a, int16x8_t b) { return a > b ? a : b; }
ZQ_NEON_INLINE uint16x8_t vmaxq_u16(uint16x8_t a, uint16x8_t b) { return a > b ? a : b; }
ZQ_NEON_INLINE int16x8_t vminq_s16(int16x8_t a, int16x8_t b) { return a < b ? a : b; }
ZQ_NEON_INLINE uint16x8_t vminq_u16(uint16x8_t a, uint16x8_t b) { return a < b ? a : b; }
ZQ_NEON_INLINE int16x8_t vandq_s16(int16x8_t a, int16x8_t b) { return a & b; }
ZQ_NEON_INLINE uint16x8_t vandq_u16(uint16x8_t a, uint16x8_t b) { return a & b; }
ZQ_NEON_INLINE int16x8_t vorrq_s16(int16x8_t a, int16x8_t b) { return a | b; }
ZQ_NEON_INLINE uint16x8_t vorrq_u16(uint16x8_t a, uint16x8_t b) { return a | b; }
ZQ_NEON_INLINE int16x8_t veorq_s16(int16x8_t a, int16x8_t b) { return a ^ b; }
ZQ_NEON_INLINE uint16x8_t veorq_u16(uint16x8_t a, uint16x8_t b) { return a ^ b; }
ZQ_NEON_INLINE int16x8_t vmvnq_s16(int16x8_t a) { return ~a; }
ZQ_NEON_INLINE uint16x8_t vmvnq_u16(uint16x8_t a) { return ~a; }
// Bitwise select: bits of a where the mask bit is set, else bits of b.
ZQ_NEON_INLINE int16x8_t vbslq_s16(uint16x8_t m, int16x8_t a, int16x8_t b) {
  return ZQ_S16((m & ZQ_U16(a)) | (~m & ZQ_U16(b)));
}
ZQ_NEON_INLINE uint16x8_t vbslq_u16(uint16x8_t m, uint16x8_t a, uint16x8_t b) {
  return (m & a) | (~m & b);
}
// Compares give all-ones lanes where true.
ZQ_NEON_INLINE uint16x8_t vceqq_s16(int16x8_t a, int16x8_t b) { return ZQ_U16(a == b); }
ZQ_NEON_INLINE uint16x8_t vceqq_u16(uint16x8_t a, uint16x8_t b) { return ZQ_U16(a == b); }
#if defined(__SSE2__)
// One signed compare each: the compiler would otherwise turn a compare with a constant into a
// minimum and an equality test.
ZQ_NEON_INLINE uint16x8_t vcltq_s16(int16x8_t a, int16x8_t b) {
  return (uint16x8_t)_mm_cmpgt_epi16((__m128i)b, (__m128i)a);
}
#else
ZQ_NEON_INLINE uint16x8_t vcltq_s16(int16x8_t a, int16x8_t b) { return ZQ_U16(a < b); }
#endif
ZQ_NEON_INLINE uint16x8_t vcltq_u16(uint16x8_t a, uint16x8_t b) { return ZQ_U16(a < b); }
ZQ_NEON_INLINE uint16x8_t vcleq_s16(int16x8_t a, int16x8_t b) { return ZQ_U16(a <= b); }
ZQ_NEON_INLINE uint16x8_t vcleq_u16(uint16x8_t a, uint16x8_t b) { return ZQ_U16(a <= b); }
#if defined(__SSE2__)
ZQ_NEON_INLINE uint16x8_t vcgtq_s16(int16x8_t a, int16x8_t b) {
  return (uint16x8_t)_mm_cmpgt_epi16((__m128i)a, (__m128i)b);
}
#else
ZQ_NEON_INLINE uint16x8_t vcgtq_s16(int16x8_t a, int16x8_t b) { return ZQ_U16(a > b); }
#endif
ZQ_NEON_INLINE uint16x8_t vcgtq_u16(uint16x8_t a, uint16x8_t b) { return ZQ_U16(a > b); }
ZQ_NEON_INLINE uint16x8_t vcgeq_s16(int16x8_t a, int16x8_t b) { return ZQ_U16(a >= b); }
ZQ_NEON_INLINE uint16x8_t vcgeq_u16(uint16x8_t a, uint16x8_t b) { return ZQ_U16(a >= b); }
// Shifts by an immediate: right by 1..16, left by 0..15. A right shift by the full width
// gives the sign (signed) or 0 (unsigned), as on the architecture. The shift amount is a
// template argument, so that it must be a constant in range, as the instruction needs (see
// the macros at the end of this section).
namespace zqsimd {
namespace imm {
template <int N>
ZQ_NEON_INLINE int16x8_t vshrq_n_s16(int16x8_t a) {
  static_assert(N >= 1 && N <= 16, "vshrq_n_s16: the shift must be a constant of 1 to 16");
  return a >> (N > 15 ? 15 : N);
}
template <int N>
ZQ_NEON_INLINE uint16x8_t vshrq_n_u16(uint16x8_t a) {
  static_assert(N >= 1 && N <= 16, "vshrq_n_u16: the shift must be a constant of 1 to 16");
  if constexpr (N > 15) {
    return uint16x8_t{};
  } else {
    return a >> N;
  }
}
template <int N>
ZQ_NEON_INLINE int16x8_t vshlq_n_s16(int16x8_t a) {
  static_assert(N >= 0 && N <= 15, "vshlq_n_s16: the shift must be a constant of 0 to 15");
  return ZQ_S16(ZQ_U16(a) << N);
}
template <int N>
ZQ_NEON_INLINE uint16x8_t vshlq_n_u16(uint16x8_t a) {
  static_assert(N >= 0 && N <= 15, "vshlq_n_u16: the shift must be a constant of 0 to 15");
  return a << N;
}
// Rounding shift right: (a + 2^(n-1)) >> n in a wider intermediate, so 32767 >> 1 rounds to
// 16384 without overflow. Equal to (a >> n) plus bit n-1 of a.
template <int N>
ZQ_NEON_INLINE int16x8_t vrshrq_n_s16(int16x8_t a) {
  static_assert(N >= 1 && N <= 16, "vrshrq_n_s16: the shift must be a constant of 1 to 16");
  return ZQ_S16(ZQ_U16(vshrq_n_s16<N>(a)) + ((ZQ_U16(a) >> (N - 1)) & 1));
}
template <int N>
ZQ_NEON_INLINE uint16x8_t vrshrq_n_u16(uint16x8_t a) {
  static_assert(N >= 1 && N <= 16, "vrshrq_n_u16: the shift must be a constant of 1 to 16");
  return vshrq_n_u16<N>(a) + ((a >> (N - 1)) & 1);
}
}  // namespace imm
}  // namespace zqsimd
#define vshrq_n_s16(a, n) (::zqsimd::imm::vshrq_n_s16<(n)>(a))
#define vshrq_n_u16(a, n) (::zqsimd::imm::vshrq_n_u16<(n)>(a))
#define vshlq_n_s16(a, n) (::zqsimd::imm::vshlq_n_s16<(n)>(a))
#define vshlq_n_u16(a, n) (::zqsimd::imm::vshlq_n_u16<(n)>(a))
#define vrshrq_n_s16(a, n) (::zqsimd::imm::vrshrq_n_s16<(n)>(a))
#define vrshrq_n_u16(a, n) (::zqsimd::imm::vrshrq_n_u16<(n)>(a))
// Halving adds in a wider intermediate: (a + b) >> 1 and (a + b + 1) >> 1.
ZQ_NEON_INLINE int16x8_t vhaddq_s16(int16x8_t a, int16x8_t b) {
  return ZQ_S16(ZQ_U16(a & b) + ZQ_U16((a ^ b) >> 1));
}
ZQ_NEON_INLINE uint16x8_t vhaddq_u16(uint16x8_t a, uint16x8_t b) { return (a & b) + ((a ^ b) >> 1); }
ZQ_NEON_INLINE int16x8_t vrhaddq_s16(int16x8_t a, int16x8_t b) {
  return ZQ_S16(ZQ_U16(a | b) - ZQ_U16((a ^ b) >> 1));
}
ZQ_NEON_INLINE uint16x8_t vrhaddq_u16(uint16x8_t a, uint16x8_t b) { return (a | b) - ((a ^ b) >> 1); }
// Saturating add and subtract.
ZQ_NEON_INLINE int16x8_t vqaddq_s16(int16x8_t a, int16x8_t b) {
#if defined(__SSE2__)
  return (int16x8_t)_mm_adds_epi16((__m128i)a, (__m128i)b);
#else
  zqsimd::int32x8_t s = __builtin_convertvector(a, zqsimd::int32x8_t) +
                        __builtin_convertvector(b, zqsimd::int32x8_t);
  s = s > 32767 ? zqsimd::int32x8_t{} + 32767 : s;
  s = s < -32768 ? zqsimd::int32x8_t{} - 32768 : s;
  return __builtin_convertvector(s, int16x8_t);
#endif
}
ZQ_NEON_INLINE uint16x8_t vqaddq_u16(uint16x8_t a, uint16x8_t b) {
  const uint16x8_t s = a + b;
  return s < a ? uint16x8_t{} + 0xffff : s;
}
ZQ_NEON_INLINE int16x8_t vqsubq_s16(int16x8_t a, int16x8_t b) {
#if defined(__SSE2__)
  return (int16x8_t)_mm_subs_epi16((__m128i)a, (__m128i)b);
#else
  zqsimd::int32x8_t s = __builtin_convertvector(a, zqsimd::int32x8_t) -
                        __builtin_convertvector(b, zqsimd::int32x8_t);
  s = s > 32767 ? zqsimd::int32x8_t{} + 32767 : s;
  s = s < -32768 ? zqsimd::int32x8_t{} - 32768 : s;
  return __builtin_convertvector(s, int16x8_t);
#endif
}
ZQ_NEON_INLINE uint16x8_t vqsubq_u16(uint16x8_t a, uint16x8_t b) { return a > b ? a - b : uint16x8_t{}; }
#undef ZQ_U16
#undef ZQ_S16

// 64-bit forms.
ZQ_NEON_INLINE int16x4_t vadd_s16(int16x4_t a, int16x4_t b) {
  return (int16x4_t)((uint16x4_t)a + (uint16x4_t)b);
}
ZQ_NEON_INLINE int16x4_t vsub_s16(int16x4_t a, int16x4_t b) {
  return (int16x4_t)((uint16x4_t)a - (uint16x4_t)b);
}
ZQ_NEON_INLINE uint16x4_t vadd_u16(uint16x4_t a, uint16x4_t b) { return a + b; }

// ---- 32-bit integer lanes -------------------------------------------------------------------
#define ZQ_U32(x) ((uint32x4_t)(x))
#define ZQ_S32(x) ((int32x4_t)(x))
ZQ_NEON_INLINE int32x4_t vaddq_s32(int32x4_t a, int32x4_t b) { return ZQ_S32(ZQ_U32(a) + ZQ_U32(b)); }
ZQ_NEON_INLINE uint32x4_t vaddq_u32(uint32x4_t a, uint32x4_t b) { return a + b; }
ZQ_NEON_INLINE int32x4_t vsubq_s32(int32x4_t a, int32x4_t b) { return ZQ_S32(ZQ_U32(a) - ZQ_U32(b)); }
ZQ_NEON_INLINE uint32x4_t vsubq_u32(uint32x4_t a, uint32x4_t b) { return a - b; }
ZQ_NEON_INLINE int32x4_t vmulq_s32(int32x4_t a, int32x4_t b) { return ZQ_S32(ZQ_U32(a) * ZQ_U32(b)); }
ZQ_NEON_INLINE uint32x4_t vmulq_u32(uint32x4_t a, uint32x4_t b) { return a * b; }
ZQ_NEON_INLINE int32x4_t vmlaq_s32(int32x4_t a, int32x4_t b, int32x4_t c) {
  return ZQ_S32(ZQ_U32(a) + ZQ_U32(b) * ZQ_U32(c));
}
ZQ_NEON_INLINE int32x4_t vnegq_s32(int32x4_t a) { return ZQ_S32(uint32x4_t{} - ZQ_U32(a)); }
ZQ_NEON_INLINE int32x4_t vabsq_s32(int32x4_t a) {
  return a < 0 ? ZQ_S32(uint32x4_t{} - ZQ_U32(a)) : a;
}
ZQ_NEON_INLINE int32x4_t vmaxq_s32(int32x4_t a, int32x4_t b) { return a > b ? a : b; }
ZQ_NEON_INLINE uint32x4_t vmaxq_u32(uint32x4_t a, uint32x4_t b) { return a > b ? a : b; }
ZQ_NEON_INLINE int32x4_t vminq_s32(int32x4_t a, int32x4_t b) { return a < b ? a : b; }
ZQ_NEON_INLINE uint32x4_t vminq_u32(uint32x4_t a, uint32x4_t b) { return a < b ? a : b; }
ZQ_NEON_INLINE int32x4_t vandq_s32(int32x4_t a, int32x4_t b) { return a & b; }
ZQ_NEON_INLINE uint32x4_t vandq_u32(uint32x4_t a, uint32x4_t b) { return a & b; }
ZQ_NEON_INLINE int32x4_t vorrq_s32(int32x4_t a, int32x4_t b) { return a | b; }
ZQ_NEON_INLINE uint32x4_t vorrq_u32(uint32x4_t a, uint32x4_t b) { return a | b; }
ZQ_NEON_INLINE int32x4_t veorq_s32(int32x4_t a, int32x4_t b) { return a ^ b; }
ZQ_NEON_INLINE uint32x4_t veorq_u32(uint32x4_t a, uint32x4_t b) { return a ^ b; }
ZQ_NEON_INLINE int32x4_t vbslq_s32(uint32x4_t m, int32x4_t a, int32x4_t b) {
  return ZQ_S32((m & ZQ_U32(a)) | (~m & ZQ_U32(b)));
}
ZQ_NEON_INLINE uint32x4_t vbslq_u32(uint32x4_t m, uint32x4_t a, uint32x4_t b) {
  return (m & a) | (~m & b);
}
ZQ_NEON_INLINE float32x4_t vbslq_f32(uint32x4_t m, float32x4_t a, float32x4_t b) {
  return (float32x4_t)((m & ZQ_U32(a)) | (~m & ZQ_U32(b)));
}
ZQ_NEON_INLINE uint32x4_t vceqq_s32(int32x4_t a, int32x4_t b) { return ZQ_U32(a == b); }
ZQ_NEON_INLINE uint32x4_t vceqq_u32(uint32x4_t a, uint32x4_t b) { return ZQ_U32(a == b); }
ZQ_NEON_INLINE uint32x4_t vcltq_s32(int32x4_t a, int32x4_t b) { return ZQ_U32(a < b); }
ZQ_NEON_INLINE uint32x4_t vcltq_u32(uint32x4_t a, uint32x4_t b) { return ZQ_U32(a < b); }
ZQ_NEON_INLINE uint32x4_t vcleq_s32(int32x4_t a, int32x4_t b) { return ZQ_U32(a <= b); }
ZQ_NEON_INLINE uint32x4_t vcleq_u32(uint32x4_t a, uint32x4_t b) { return ZQ_U32(a <= b); }
ZQ_NEON_INLINE uint32x4_t vcgtq_s32(int32x4_t a, int32x4_t b) { return ZQ_U32(a > b); }
ZQ_NEON_INLINE uint32x4_t vcgtq_u32(uint32x4_t a, uint32x4_t b) { return ZQ_U32(a > b); }
ZQ_NEON_INLINE uint32x4_t vcgeq_s32(int32x4_t a, int32x4_t b) { return ZQ_U32(a >= b); }
ZQ_NEON_INLINE uint32x4_t vcgeq_u32(uint32x4_t a, uint32x4_t b) { return ZQ_U32(a >= b); }
// Right by 1..32, left by 0..31, constants (as above).
namespace zqsimd {
namespace imm {
template <int N>
ZQ_NEON_INLINE int32x4_t vshrq_n_s32(int32x4_t a) {
  static_assert(N >= 1 && N <= 32, "vshrq_n_s32: the shift must be a constant of 1 to 32");
  return a >> (N > 31 ? 31 : N);
}
template <int N>
ZQ_NEON_INLINE uint32x4_t vshrq_n_u32(uint32x4_t a) {
  static_assert(N >= 1 && N <= 32, "vshrq_n_u32: the shift must be a constant of 1 to 32");
  if constexpr (N > 31) {
    return uint32x4_t{};
  } else {
    return a >> N;
  }
}
template <int N>
ZQ_NEON_INLINE int32x4_t vshlq_n_s32(int32x4_t a) {
  static_assert(N >= 0 && N <= 31, "vshlq_n_s32: the shift must be a constant of 0 to 31");
  return ZQ_S32(ZQ_U32(a) << N);
}
template <int N>
ZQ_NEON_INLINE uint32x4_t vshlq_n_u32(uint32x4_t a) {
  static_assert(N >= 0 && N <= 31, "vshlq_n_u32: the shift must be a constant of 0 to 31");
  return a << N;
}
}  // namespace imm
}  // namespace zqsimd
#define vshrq_n_s32(a, n) (::zqsimd::imm::vshrq_n_s32<(n)>(a))
#define vshrq_n_u32(a, n) (::zqsimd::imm::vshrq_n_u32<(n)>(a))
#define vshlq_n_s32(a, n) (::zqsimd::imm::vshlq_n_s32<(n)>(a))
#define vshlq_n_u32(a, n) (::zqsimd::imm::vshlq_n_u32<(n)>(a))

// ---- float lanes ----------------------------------------------------------------------------
ZQ_NEON_INLINE float32x4_t vaddq_f32(float32x4_t a, float32x4_t b) { return a + b; }
ZQ_NEON_INLINE float32x4_t vsubq_f32(float32x4_t a, float32x4_t b) { return a - b; }
ZQ_NEON_INLINE float32x4_t vmulq_f32(float32x4_t a, float32x4_t b) { return a * b; }
ZQ_NEON_INLINE float32x4_t vmulq_n_f32(float32x4_t a, float s) { return a * s; }
ZQ_NEON_INLINE float32x4_t vdivq_f32(float32x4_t a, float32x4_t b) { return a / b; }
// a + b * c with ONE rounding.
ZQ_NEON_INLINE float32x4_t vfmaq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
#if defined(__FMA__)
  return (float32x4_t)_mm_fmadd_ps((__m128)b, (__m128)c, (__m128)a);
#else
  return float32x4_t{__builtin_fmaf(b[0], c[0], a[0]), __builtin_fmaf(b[1], c[1], a[1]),
                     __builtin_fmaf(b[2], c[2], a[2]), __builtin_fmaf(b[3], c[3], a[3])};
#endif
}
// a - b * c with ONE rounding.
ZQ_NEON_INLINE float32x4_t vfmsq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
#if defined(__FMA__)
  return (float32x4_t)_mm_fnmadd_ps((__m128)b, (__m128)c, (__m128)a);
#else
  return vfmaq_f32(a, -b, c);
#endif
}
#if defined(__SSE__)
#define ZQ_NEON_OPAQUE(v) __asm__("" : "+x"(v))
#else
#define ZQ_NEON_OPAQUE(v) ((void)0)  // contraction is off in the library's build
#endif
// Multiply-accumulate that is NOT fused on the architecture: the product is rounded, then
// the sum. The empty asm keeps the compiler from contracting the pair even where a caller
// builds with contraction allowed.
ZQ_NEON_INLINE float32x4_t vmlaq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  float32x4_t p = b * c;
  ZQ_NEON_OPAQUE(p);
  return a + p;
}
ZQ_NEON_INLINE float32x4_t vmlsq_f32(float32x4_t a, float32x4_t b, float32x4_t c) {
  float32x4_t p = b * c;
  ZQ_NEON_OPAQUE(p);
  return a - p;
}
#undef ZQ_NEON_OPAQUE
// Sign-bit operations: NaNs pass through unchanged.
ZQ_NEON_INLINE float32x4_t vabsq_f32(float32x4_t a) {
  return zqsimd::f32_from_bits(zqsimd::f32_bits(a) & 0x7fffffffu);
}
ZQ_NEON_INLINE float32x4_t vnegq_f32(float32x4_t a) {
  return zqsimd::f32_from_bits(zqsimd::f32_bits(a) ^ 0x80000000u);
}
// Maximum and minimum: +0 is greater than -0, and a NaN operand gives a (quiet) NaN.
ZQ_NEON_INLINE float32x4_t vmaxq_f32(float32x4_t a, float32x4_t b) {
  using namespace zqsimd;
  uint32x4_t r = (uint32x4_t)(a > b ? f32_bits(a) : f32_bits(b));
  r = (uint32x4_t)(a == b ? f32_bits(a) & f32_bits(b) : r);
  const uint32x4_t nan = is_nan(a) | is_nan(b);
  return vbslq_f32(nan, nan_of(a, b), f32_from_bits(r));
}
ZQ_NEON_INLINE float32x4_t vminq_f32(float32x4_t a, float32x4_t b) {
  using namespace zqsimd;
  uint32x4_t r = (uint32x4_t)(a < b ? f32_bits(a) : f32_bits(b));
  r = (uint32x4_t)(a == b ? f32_bits(a) | f32_bits(b) : r);
  const uint32x4_t nan = is_nan(a) | is_nan(b);
  return vbslq_f32(nan, nan_of(a, b), f32_from_bits(r));
}
ZQ_NEON_INLINE float32x4_t vsqrtq_f32(float32x4_t a) {
#if defined(__SSE__)
  return (float32x4_t)_mm_sqrt_ps((__m128)a);
#else
  return float32x4_t{__builtin_sqrtf(a[0]), __builtin_sqrtf(a[1]), __builtin_sqrtf(a[2]),
                     __builtin_sqrtf(a[3])};
#endif
}
ZQ_NEON_INLINE uint32x4_t vceqq_f32(float32x4_t a, float32x4_t b) { return (uint32x4_t)(a == b); }
ZQ_NEON_INLINE uint32x4_t vcltq_f32(float32x4_t a, float32x4_t b) { return (uint32x4_t)(a < b); }
ZQ_NEON_INLINE uint32x4_t vcleq_f32(float32x4_t a, float32x4_t b) { return (uint32x4_t)(a <= b); }
ZQ_NEON_INLINE uint32x4_t vcgtq_f32(float32x4_t a, float32x4_t b) { return (uint32x4_t)(a > b); }
ZQ_NEON_INLINE uint32x4_t vcgeq_f32(float32x4_t a, float32x4_t b) { return (uint32x4_t)(a >= b); }

// Reciprocal estimate (about 8 bits), with flush-to-zero: zero and denormal inputs give
// infinity of their sign, infinity gives zero of its sign, |a| >= 2^126 gives zero, a NaN
// comes back quiet with its payload.
ZQ_NEON_INLINE float32x4_t vrecpeq_f32(float32x4_t a) {
  return (float32x4_t)zqsimd::recip_estimate_bits<uint32x4_t, int32x4_t, float32x4_t>(
      (uint32x4_t)a);
}
// Reciprocal square-root estimate, with flush-to-zero: zero and denormal inputs give
// infinity of their sign, +infinity gives +0, any other negative input the default NaN, a
// NaN comes back quiet with its payload.
ZQ_NEON_INLINE float32x4_t vrsqrteq_f32(float32x4_t a) {
  using namespace zqsimd;
  const uint32x4_t bits = f32_bits(a);
  const uint32x4_t sign = bits & 0x80000000u;
  const uint32x4_t e = (bits >> 23) & 0xffu;
  const uint32x4_t est = lookup(kEstimateTables.rsqrt, (bits >> 15) & 0x1ffu);
  uint32x4_t r = (((380u - e) >> 1) << 23) | est;
  r = (uint32x4_t)(bits == 0x7f800000u ? uint32x4_t{} : r);
  r = (uint32x4_t)(sign != 0u ? uint32x4_t{} + 0x7fc00000u : r);
  r = (uint32x4_t)(e == 0u ? sign | 0x7f800000u : r);
  return vbslq_f32(is_nan(a), f32_from_bits(bits | 0x00400000u), f32_from_bits(r));
}
// Newton-Raphson steps: 2 - a*b and (3 - a*b) / 2, each with one rounding; infinity times
// zero counts as 0 and gives 2 and 1.5.
ZQ_NEON_INLINE float32x4_t vrecpsq_f32(float32x4_t a, float32x4_t b) {
  using namespace zqsimd;
  const float32x4_t r = vfmsq_f32(vdupq_n_f32(2.0f), a, b);
  const uint32x4_t abits = f32_bits(a) & 0x7fffffffu, bbits = f32_bits(b) & 0x7fffffffu;
  const uint32x4_t inf_zero = (uint32x4_t)((abits == 0x7f800000u) & (bbits == 0u)) |
                              (uint32x4_t)((abits == 0u) & (bbits == 0x7f800000u));
  return vbslq_f32(inf_zero, vdupq_n_f32(2.0f), r);
}
ZQ_NEON_INLINE float32x4_t vrsqrtsq_f32(float32x4_t a, float32x4_t b) {
  using namespace zqsimd;
  // (3 - a*b) / 2 = 1.5 - (a/2)*b. Halving is exact unless the halved operand is below
  // 2^-125; then the other one is halved instead (if both are that small, the product
  // cannot move 1.5 and the halving's rounding does not matter).
  const float32x4_t half = vdupq_n_f32(0.5f);
  const uint32x4_t a_small = (uint32x4_t)((f32_bits(a) & 0x7fffffffu) < 0x01000000u);
  const float32x4_t ha = vbslq_f32(a_small, a, a * half);
  const float32x4_t hb = vbslq_f32(a_small, b * half, b);
  const float32x4_t r = vfmsq_f32(vdupq_n_f32(1.5f), ha, hb);
  const uint32x4_t abits = f32_bits(a) & 0x7fffffffu, bbits = f32_bits(b) & 0x7fffffffu;
  const uint32x4_t inf_zero = (uint32x4_t)((abits == 0x7f800000u) & (bbits == 0u)) |
                              (uint32x4_t)((abits == 0u) & (bbits == 0x7f800000u));
  return vbslq_f32(inf_zero, vdupq_n_f32(1.5f), r);
}

// ---- conversions ----------------------------------------------------------------------------
ZQ_NEON_INLINE float32x4_t vcvtq_f32_s32(int32x4_t a) { return __builtin_convertvector(a, float32x4_t); }
ZQ_NEON_INLINE float32x4_t vcvtq_f32_u32(uint32x4_t a) { return __builtin_convertvector(a, float32x4_t); }
// Float to integer: truncate toward zero, saturate at the integer limits; NaN gives 0.
ZQ_NEON_INLINE int32x4_t vcvtq_s32_f32(float32x4_t a) {
#if defined(__SSE2__)
  // The SSE conversion truncates and gives 0x80000000 for every input it cannot represent:
  // right for values below -2^31, flipped to 0x7fffffff at or above 2^31, cleared for NaN
  // (the ordered compares are false for NaN).
  const float32x4_t lim = vdupq_n_f32(2147483648.0f);
  const int32x4_t r = (int32x4_t)_mm_cvttps_epi32((__m128)a);
  return (r ^ (int32x4_t)(a >= lim)) & (int32x4_t)(a == a);
#else
  const float32x4_t lim = vdupq_n_f32(2147483648.0f);
  const int32x4_t in_range = (a < lim) & (a >= -lim);
  int32x4_t r = __builtin_convertvector((float32x4_t)((uint32x4_t)in_range & (uint32x4_t)a),
                                        int32x4_t);
  r = a >= lim ? int32x4_t{} + INT32_MAX : r;
  return a < -lim ? int32x4_t{} + INT32_MIN : r;
#endif
}
ZQ_NEON_INLINE uint32x4_t vcvtq_u32_f32(float32x4_t a) {
  const float32x4_t two31 = vdupq_n_f32(2147483648.0f);
  const int32x4_t in_range = (a > -1.0f) & (a < 4294967296.0f);
  const int32x4_t high = a >= two31;
  // Values in [2^31, 2^32) are converted after subtracting 2^31 (exact there).
  const float32x4_t shifted = (float32x4_t)(((uint32x4_t)high & (uint32x4_t)(a - two31)) |
                                            (~(uint32x4_t)high & (uint32x4_t)a));
  const int32x4_t t = __builtin_convertvector(
      (float32x4_t)((uint32x4_t)in_range & (uint32x4_t)shifted), int32x4_t);
  uint32x4_t r = ((uint32x4_t)t + ((uint32x4_t)high & 0x80000000u)) & (uint32x4_t)in_range;
  return a >= 4294967296.0f ? uint32x4_t{} + 0xffffffffu : r;
}
#if defined(__SSE4_1__)
ZQ_NEON_INLINE int32x4_t vmovl_s16(int16x4_t a) {
  return (int32x4_t)_mm_cvtepi16_epi32(zqsimd::low64(a));
}
ZQ_NEON_INLINE uint32x4_t vmovl_u16(uint16x4_t a) {
  return (uint32x4_t)_mm_cvtepu16_epi32(zqsimd::low64(a));
}
#else
ZQ_NEON_INLINE int32x4_t vmovl_s16(int16x4_t a) { return __builtin_convertvector(a, int32x4_t); }
ZQ_NEON_INLINE uint32x4_t vmovl_u16(uint16x4_t a) { return __builtin_convertvector(a, uint32x4_t); }
#endif
// Narrowing keeps the low 16 bits; the saturating forms clamp.
ZQ_NEON_INLINE int16x4_t vmovn_s32(int32x4_t a) {
  return (int16x4_t)__builtin_convertvector((uint32x4_t)a, uint16x4_t);
}
ZQ_NEON_INLINE uint16x4_t vmovn_u32(uint32x4_t a) { return __builtin_convertvector(a, uint16x4_t); }
ZQ_NEON_INLINE int16x4_t vqmovn_s32(int32x4_t a) {
#if defined(__SSE2__)
  const int16x8_t p = (int16x8_t)_mm_packs_epi32((__m128i)a, (__m128i)a);
  return __builtin_shufflevector(p, p, 0, 1, 2, 3);
#else
  a = a > 32767 ? int32x4_t{} + 32767 : a;
  a = a < -32768 ? int32x4_t{} - 32768 : a;
  return __builtin_convertvector(a, int16x4_t);
#endif
}
ZQ_NEON_INLINE uint16x4_t vqmovn_u32(uint32x4_t a) {
  a = a > 0xffffu ? uint32x4_t{} + 0xffffu : a;
  return __builtin_convertvector(a, uint16x4_t);
}
ZQ_NEON_INLINE uint16x4_t vqmovun_s32(int32x4_t a) {
#if defined(__SSE4_1__)
  const uint16x8_t p = (uint16x8_t)_mm_packus_epi32((__m128i)a, (__m128i)a);
  return __builtin_shufflevector(p, p, 0, 1, 2, 3);
#else
  a = a > 0xffff ? int32x4_t{} + 0xffff : a;
  a = a < 0 ? int32x4_t{} : a;
  return __builtin_convertvector(a, uint16x4_t);
#endif
}
// Widening multiplies: the full 32-bit product (the accumulate wraps).
ZQ_NEON_INLINE int32x4_t vmull_s16(int16x4_t a, int16x4_t b) { return vmovl_s16(a) * vmovl_s16(b); }
ZQ_NEON_INLINE uint32x4_t vmull_u16(uint16x4_t a, uint16x4_t b) { return vmovl_u16(a) * vmovl_u16(b); }
ZQ_NEON_INLINE int32x4_t vmlal_s16(int32x4_t a, int16x4_t b, int16x4_t c) {
  return vaddq_s32(a, vmull_s16(b, c));
}

// ---- halves and combination -----------------------------------------------------------------
#define ZQ_NEON_HALVES(sfx, q, d)                                                            \
  ZQ_NEON_INLINE d vget_low_##sfx(q a) { return __builtin_shufflevector(a, a, 0, 1, 2, 3); } \
  ZQ_NEON_INLINE d vget_high_##sfx(q a) { return __builtin_shufflevector(a, a, 4, 5, 6, 7); }
ZQ_NEON_HALVES(s16, int16x8_t, int16x4_t)
ZQ_NEON_HALVES(u16, uint16x8_t, uint16x4_t)
#undef ZQ_NEON_HALVES
ZQ_NEON_INLINE int32x2_t vget_low_s32(int32x4_t a) { return __builtin_shufflevector(a, a, 0, 1); }
ZQ_NEON_INLINE int32x2_t vget_high_s32(int32x4_t a) { return __builtin_shufflevector(a, a, 2, 3); }
ZQ_NEON_INLINE uint32x2_t vget_low_u32(uint32x4_t a) { return __builtin_shufflevector(a, a, 0, 1); }
ZQ_NEON_INLINE uint32x2_t vget_high_u32(uint32x4_t a) { return __builtin_shufflevector(a, a, 2, 3); }
ZQ_NEON_INLINE float32x2_t vget_low_f32(float32x4_t a) { return __builtin_shufflevector(a, a, 0, 1); }
ZQ_NEON_INLINE float32x2_t vget_high_f32(float32x4_t a) { return __builtin_shufflevector(a, a, 2, 3); }
#if defined(__SSE2__)
ZQ_NEON_INLINE int16x8_t vcombine_s16(int16x4_t lo, int16x4_t hi) {
  return (int16x8_t)_mm_unpacklo_epi64(zqsimd::low64(lo), zqsimd::low64(hi));
}
ZQ_NEON_INLINE uint16x8_t vcombine_u16(uint16x4_t lo, uint16x4_t hi) {
  return (uint16x8_t)_mm_unpacklo_epi64(zqsimd::low64(lo), zqsimd::low64(hi));
}
#else
ZQ_NEON_INLINE int16x8_t vcombine_s16(int16x4_t lo, int16x4_t hi) {
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
ZQ_NEON_INLINE uint16x8_t vcombine_u16(uint16x4_t lo, uint16x4_t hi) {
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
#endif
ZQ_NEON_INLINE int32x4_t vcombine_s32(int32x2_t lo, int32x2_t hi) {
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
}
ZQ_NEON_INLINE float32x4_t vcombine_f32(float32x2_t lo, float32x2_t hi) {
  return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
}

// ---- single lanes (the lane index is a constant) --------------------------------------------
// The lane is a template argument, so that it must be a constant inside the vector, as the
// instruction needs.
namespace zqsimd {
namespace imm {
#define ZQ_NEON_LANE(sfx, vtype, etype, lanes)                                               \
  template <int L>                                                                           \
  ZQ_NEON_INLINE etype vgetq_lane_##sfx(vtype v) {                                           \
    static_assert(L >= 0 && L < lanes, "vgetq_lane_" #sfx ": the lane must be a constant "   \
                                       "of 0 to " #lanes " - 1");                             \
    return v[L];                                                                             \
  }                                                                                          \
  template <int L>                                                                           \
  ZQ_NEON_INLINE vtype vsetq_lane_##sfx(etype x, vtype v) {                                  \
    static_assert(L >= 0 && L < lanes, "vsetq_lane_" #sfx ": the lane must be a constant "   \
                                       "of 0 to " #lanes " - 1");                             \
    v[L] = x;                                                                                \
    return v;                                                                                \
  }
ZQ_NEON_LANE(s16, int16x8_t, int16_t, 8)
ZQ_NEON_LANE(u16, uint16x8_t, uint16_t, 8)
ZQ_NEON_LANE(s32, int32x4_t, int32_t, 4)
ZQ_NEON_LANE(u32, uint32x4_t, uint32_t, 4)
ZQ_NEON_LANE(f32, float32x4_t, float, 4)
#undef ZQ_NEON_LANE
}  // namespace imm
}  // namespace zqsimd
#define vgetq_lane_s16(v, lane) (::zqsimd::imm::vgetq_lane_s16<(lane)>(v))
#define vgetq_lane_u16(v, lane) (::zqsimd::imm::vgetq_lane_u16<(lane)>(v))
#define vgetq_lane_s32(v, lane) (::zqsimd::imm::vgetq_lane_s32<(lane)>(v))
#define vgetq_lane_u32(v, lane) (::zqsimd::imm::vgetq_lane_u32<(lane)>(v))
#define vgetq_lane_f32(v, lane) (::zqsimd::imm::vgetq_lane_f32<(lane)>(v))
#define vsetq_lane_s16(x, v, lane) (::zqsimd::imm::vsetq_lane_s16<(lane)>((x), (v)))
#define vsetq_lane_u16(x, v, lane) (::zqsimd::imm::vsetq_lane_u16<(lane)>((x), (v)))
#define vsetq_lane_s32(x, v, lane) (::zqsimd::imm::vsetq_lane_s32<(lane)>((x), (v)))
#define vsetq_lane_u32(x, v, lane) (::zqsimd::imm::vsetq_lane_u32<(lane)>((x), (v)))
#define vsetq_lane_f32(x, v, lane) (::zqsimd::imm::vsetq_lane_f32<(lane)>((x), (v)))
#undef ZQ_U32
#undef ZQ_S32

#endif
