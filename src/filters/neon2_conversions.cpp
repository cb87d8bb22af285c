// The exported lane conversions of the depth filters: out-of-line forms of the inline helpers
// that the filters' vector loops use themselves (one definition of each conversion, shared
// with the depth kernels' neon_ helpers).
#include "depth/vector_math.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {

int16x4x2_t neon2_vs16x4x2_s16x8q(int16x8_t v) { return detail::SplitHalves(v); }

uint16x4x2_t neon2_vu16x4x2_u16x8q(uint16x8_t v) { return detail::SplitHalves(v); }

float32x4_t neon2_vf32x4_s16x4(int16x4_t v) { return detail::WidenToF32(v); }

float32x4_t neon2_vf32x4_u16x4(uint16x4_t v) { return detail::WidenToF32(v); }

int16x8_t neon2_vs16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::TruncSatHighLowToI16(a, b);
}

uint16x8_t neon2_vu16x8_f32q2(float32x4_t a, float32x4_t b) {
  return detail::TruncSatHighLowToU16(a, b);
}

}  // namespace zqapi
