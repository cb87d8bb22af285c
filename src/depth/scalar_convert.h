// Scalar conversions of the per-pixel depth routines. Each truncates toward zero and
// saturates exactly as the architecture's conversion instructions do (NaN gives 0), so that
// no calibration value or frame sample can make a conversion undefined. They give the same
// results as the vector layer's vcvtq_s32_f32 and vcvtq_u32_f32 lane by lane.
#pragma once

#include <cmath>
#include <cstdint>

namespace zqapi {
namespace scalar {

inline int32_t TruncToInt32(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Negative values give 0, values of 2^32 and above give 2^32 - 1.
inline uint32_t TruncToUint32(float v) {
  if (!(v > -1.0f)) return 0;  // NaN and values of -1 or less
  if (v >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(static_cast<int64_t>(v));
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
