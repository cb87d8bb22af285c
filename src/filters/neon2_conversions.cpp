// The exported lane conversions of the depth filters: out-of-line forms of the inline helpers
// that the filters' vector loops use themselves (one definition of each conversion, shared
// with the depth kernels' neon_ helpers).
#include "depth/vector_math.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {

int16x4x2_t neon2_vs16x4x2_s16x8q(int16x8_t v) { return detail::split_s16x8(v); }

uint16x4x2_t neon2_vu16x4x2_u16x8q(uint16x8_t v) { return detail::split_u16x8(v); }

float32x4_t neon2_vf32x4_s16x4(int16x4_t v) { return detail::f32_from_s16x4(v); }

float32x4_t neon2_vf32x4_u16x4(uint16x4_t v) { return detail::f32_from_u16x4(v); }

int16x8_t neon2_vs16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::s16_from_f32_pair(a, b);
}

uint16x8_t neon2_vu16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::u16_from_f32_pair(a, b);
}

}  // namespace zqapi
