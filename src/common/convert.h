// Scalar float-to-integer conversions, defined for every input: each truncates toward zero
// and saturates at the type's bounds, and NaN gives 0, exactly as the AArch64 conversion
// instructions (FCVTZS, FCVTZU) and the vector layer's vcvtq_s32_f32 / vcvtq_u32_f32 do. No
// value from a camera, a calibration record or a caller can make a conversion undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zqapi {
namespace convert {

inline int32_t TruncToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
inline int32_t TruncToInt32(float v) { return TruncToInt32(static_cast<double>(v)); }

// Negative values give 0.
inline uint32_t TruncToUint32(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}
inline uint32_t TruncToUint32(float v) { return TruncToUint32(static_cast<double>(v)); }

inline int64_t TruncToInt64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Truncation toward zero, then saturation into 0..65535 (NaN gives 0).
inline uint16_t TruncToUint16(double v) {
  const uint32_t u = TruncToUint32(v);
  return static_cast<uint16_t>(u > 65535u ? 65535u : u);
}
// Truncation toward zero, then saturation into -32768..32767 (NaN gives 0).
inline int16_t TruncToInt16(double v) {
  const int32_t i = TruncToInt32(v);
  return static_cast<int16_t>(i < -32768 ? -32768 : (i > 32767 ? 32767 : i));
}

// The bits of a value read as another type of the same size (a float's encoding).
template <typename To, typename From>
inline To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "a bit cast keeps the size");
  static_assert(std::is_trivially_copyable<To>::value && std::is_trivially_copyable<From>::value,
                "a bit cast copies plain bits");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// An index clamped into 0..size-1 (size > 0).
inline int ClampIndex(int i, int size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }

}  // namespace convert
}  // namespace zqapi
