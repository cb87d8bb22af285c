// Exported lane helpers and the four-lane arctangent of the depth kernels: thin wrappers of
// the inline forms that the kernels themselves use.
#include "zqapi/depth_kernels.h"

#include "depth/vector_math.h"

namespace zqapi {

int16x4x2_t neon_vs16x4x2_s16x8q(int16x8_t v) { return detail::split_s16x8(v); }

uint16x4x2_t neon_vu16x4x2_u16x8q(uint16x8_t v) { return detail::split_u16x8(v); }

float32x4_t neon_vf32x4_s16x4(int16x4_t v) { return detail::f32_from_s16x4(v); }

float32x4_t neon_vf32x4_u16x4(uint16x4_t v) { return detail::f32_from_u16x4(v); }

int16x8_t neon_vs16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::s16_from_f32_pair(a, b);
}

uint16x8_t neon_vu16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::u16_from_f32_pair(a, b);
}

int16x8_t neon_cltq_s16x8(int16x8_t v, int thr, int k) {
  return detail::add_where_less_s16x8(v, thr, k);
}

int16x8_t neon_cgtq_s16x8(int16x8_t v, int thr, int k) {
  return detail::add_where_greater_s16x8(v, thr, k);
}

int16x8_t neon_half_gr(int16x8_t v, short thr) { return detail::min_s16x8(v, thr); }

float32x4_t neon_atan2f(float32x4_t y, float32x4_t x) { return detail::atan2f_q(y, x); }

}  // namespace zqapi
