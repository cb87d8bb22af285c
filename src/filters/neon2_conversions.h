// Small conversions between the vector layer's 16-bit and float lanes, under the names the
// filters export; they are the depth kernels' lane helpers. Lanes are numbered from 0; the
// two-quad narrowing functions take the upper half first.
#pragma once

#include "depth/vector_math.h"
#include "simd/neon.h"

namespace zqapi {

// Eight 16-bit lanes split into lanes 0-3 and lanes 4-7.
inline int16x4x2_t neon2_vs16x4x2_s16x8q(int16x8_t v) { return detail::split_s16x8(v); }
inline uint16x4x2_t neon2_vu16x4x2_u16x8q(uint16x8_t v) { return detail::split_u16x8(v); }

// Four 16-bit lanes as exact floats (widened to 32 bits, then converted).
inline float32x4_t neon2_vf32x4_s16x4(int16x4_t v) { return detail::f32_from_s16x4(v); }
inline float32x4_t neon2_vf32x4_u16x4(uint16x4_t v) { return detail::f32_from_u16x4(v); }

// Eight 16-bit lanes from two float quads: lanes 0-3 from b, lanes 4-7 from a, each truncated
// toward zero and saturated to the lane type's range (NaN gives 0).
inline int16x8_t neon2_vs16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::s16_from_f32_pair(a, b);
}
inline uint16x8_t neon2_vu16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::u16_from_f32_pair(a, b);
}

}  // namespace zqapi
