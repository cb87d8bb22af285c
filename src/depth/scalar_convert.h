// Scalar conversions of the per-pixel depth routines. Each truncates toward zero and
// saturates exactly as the architecture's conversion instructions do (NaN gives 0), so that
// no calibration value or frame sample can make a conversion undefined. The float forms go
// through the vector layer's conversions, the one tested implementation of that rule.
#pragma once

#include <cmath>
#include <cstdint>

#include "simd/neon.h"

namespace zqapi {
namespace scalar {

inline int32_t TruncToInt32(float v) { return vgetq_lane_s32(vcvtq_s32_f32(vdupq_n_f32(v)), 0); }

// Negative values give 0, values of 2^32 and above give 2^32 - 1.
inline uint32_t TruncToUint32(float v) {
  return vgetq_lane_u32(vcvtq_u32_f32(vdupq_n_f32(v)), 0);
}

inline int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0) return INT32_MAX;
  if (v <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// A table position clamped into 0..size-1.
inline int ClampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

// y*y + x*x on 32 bits, wrapping as the hardware does (taps are 16-bit, so the squares of
// their differences can exceed the signed range).
inline int32_t SumOfSquares(int32_t y, int32_t x) {
  const uint32_t uy = static_cast<uint32_t>(y), ux = static_cast<uint32_t>(x);
  return static_cast<int32_t>(uy * uy + ux * ux);
}

}  // namespace scalar
}  // namespace zqapi
