// Exported lane helpers and the four-lane arctangent of the depth kernels: thin wrappers of
// the inline forms that the kernels themselves use.
#include "zqapi/depth_kernels.h"

#include "depth/vector_math.h"

namespace zqapi {

int16x4x2_t neon_vs16x4x2_s16x8q(int16x8_t v) { return detail::SplitHalves(v); }

uint16x4x2_t neon_vu16x4x2_u16x8q(uint16x8_t v) { return detail::SplitHalves(v); }

float32x4_t neon_vf32x4_s16x4(int16x4_t v) { return detail::WidenToF32(v); }

float32x4_t neon_vf32x4_u16x4(uint16x4_t v) { return detail::WidenToF32(v); }

int16x8_t neon_vs16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::TruncSatHighLowToI16(a, b);
}

uint16x8_t neon_vu16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::TruncSatHighLowToU16(a, b);
}

int16x8_t neon_cltq_s16x8(int16x8_t v, int thr, int k) {
  return detail::AddWhereBelow(v, detail::Lanes(thr), detail::Lanes(k));
}

int16x8_t neon_cgtq_s16x8(int16x8_t v, int thr, int k) {
  return detail::AddWhereAbove(v, detail::Lanes(thr), detail::Lanes(k));
}

// The lane-wise minimum of v and thr.
int16x8_t neon_half_gr(int16x8_t v, short thr) { return vminq_s16(v, vdupq_n_s16(thr)); }

float32x4_t neon_atan2f(float32x4_t y, float32x4_t x) { return detail::Atan2(y, x); }

}  // namespace zqapi
