// The vector layer's table look-ups: per-lane reads of a table in memory, which NEON does
// lane by lane as well (one load per lane; the architecture's TBL reaches only 64 bytes).
// Indices come from vector lanes and are the caller's to keep inside the table.
#pragma once

#include "simd/wide.h"

namespace zqsimd {

#define ZQ_SIMD_INLINE static inline __attribute__((always_inline))

// Neighbouring table entries of eight lanes: lower holds table[idx[l]] and upper
// table[idx[l] + 1]. Every index and its successor must lie inside the table. Each lane's pair
// comes from one 64-bit load (gathers measured slower than lane loads on x86).
struct TablePairs {
  Vec8F32 lower;
  Vec8F32 upper;
};
ZQ_SIMD_INLINE TablePairs LoadTablePairs(const float* table, int16x8_t idx) {
#if defined(__aarch64__)
  const float32x4_t p01 = vcombine_f32(vld1_f32(table + vgetq_lane_s16(idx, 0)),
                                       vld1_f32(table + vgetq_lane_s16(idx, 1)));
  const float32x4_t p23 = vcombine_f32(vld1_f32(table + vgetq_lane_s16(idx, 2)),
                                       vld1_f32(table + vgetq_lane_s16(idx, 3)));
  const float32x4_t p45 = vcombine_f32(vld1_f32(table + vgetq_lane_s16(idx, 4)),
                                       vld1_f32(table + vgetq_lane_s16(idx, 5)));
  const float32x4_t p67 = vcombine_f32(vld1_f32(table + vgetq_lane_s16(idx, 6)),
                                       vld1_f32(table + vgetq_lane_s16(idx, 7)));
  return TablePairs{{vuzp1q_f32(p01, p23), vuzp1q_f32(p45, p67)},
                    {vuzp2q_f32(p01, p23), vuzp2q_f32(p45, p67)}};
#elif defined(__SSE2__)
  // The indices through two 64-bit moves to general registers: fewer vector-to-integer
  // transfers than one extract per lane.
  const uint64_t low = (uint64_t)_mm_cvtsi128_si64((__m128i)idx);
  const uint64_t high = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64((__m128i)idx, (__m128i)idx));
  const int at[8] = {(int16_t)low,         (int16_t)(low >> 16),  (int16_t)(low >> 32),
                     (int16_t)(low >> 48), (int16_t)high,         (int16_t)(high >> 16),
                     (int16_t)(high >> 32), (int16_t)(high >> 48)};
  // Lanes l and l + 1's pairs side by side: (T[i], T[i + 1], T[j], T[j + 1]).
  const auto pair2 = [table](int i, int j) {
    const __m128 lo =
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(table + i)));
    return _mm_loadh_pi(lo, reinterpret_cast<const __m64*>(table + j));
  };
  const __m128 p01 = pair2(at[0], at[1]), p23 = pair2(at[2], at[3]);
  const __m128 p45 = pair2(at[4], at[5]), p67 = pair2(at[6], at[7]);
#if defined(ZQ_SIMD_WIDE)
  const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(p01), p45, 1);
  const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(p23), p67, 1);
  return TablePairs{Vec8F32{_mm256_shuffle_ps(a, b, 0x88)}, Vec8F32{_mm256_shuffle_ps(a, b, 0xdd)}};
#else
  return TablePairs{{(float32x4_t)_mm_shuffle_ps(p01, p23, 0x88),
                     (float32x4_t)_mm_shuffle_ps(p45, p67, 0x88)},
                    {(float32x4_t)_mm_shuffle_ps(p01, p23, 0xdd),
                     (float32x4_t)_mm_shuffle_ps(p45, p67, 0xdd)}};
#endif
#else
  TablePairs p;
  for (int l = 0; l < 4; ++l) {
    p.lower.lo[l] = table[idx[l]];
    p.lower.hi[l] = table[idx[l + 4]];
    p.upper.lo[l] = table[idx[l] + 1];
    p.upper.hi[l] = table[idx[l + 4] + 1];
  }
  return p;
#endif
}

// table[idx[l]] for eight lanes of unsigned 16-bit indices.
ZQ_SIMD_INLINE int16x8_t LookupI16(const int16_t* table, uint16x8_t idx) {
#if defined(__aarch64__)
  int16x8_t r = vld1q_dup_s16(table + vgetq_lane_u16(idx, 0));
  r = vld1q_lane_s16(table + vgetq_lane_u16(idx, 1), r, 1);
  r = vld1q_lane_s16(table + vgetq_lane_u16(idx, 2), r, 2);
  r = vld1q_lane_s16(table + vgetq_lane_u16(idx, 3), r, 3);
  r = vld1q_lane_s16(table + vgetq_lane_u16(idx, 4), r, 4);
  r = vld1q_lane_s16(table + vgetq_lane_u16(idx, 5), r, 5);
  r = vld1q_lane_s16(table + vgetq_lane_u16(idx, 6), r, 6);
  return vld1q_lane_s16(table + vgetq_lane_u16(idx, 7), r, 7);
#elif defined(__SSE4_1__)
  // The indices through two 64-bit moves to general registers, then one load per lane (a
  // gather measured slower).
  const uint64_t low = (uint64_t)_mm_cvtsi128_si64((__m128i)idx);
  const uint64_t high = (uint64_t)_mm_extract_epi64((__m128i)idx, 1);
  return (int16x8_t)_mm_setr_epi16(table[uint16_t(low)], table[uint16_t(low >> 16)],
                                   table[uint16_t(low >> 32)], table[low >> 48],
                                   table[uint16_t(high)], table[uint16_t(high >> 16)],
                                   table[uint16_t(high >> 32)], table[high >> 48]);
#else
  int16x8_t r;
  for (int l = 0; l < 8; ++l) r[l] = table[idx[l]];
  return r;
#endif
}

#undef ZQ_SIMD_INLINE

}  // namespace zqsimd
