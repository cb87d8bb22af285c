// Helpers shared by the calibration loaders. Calibration values come from a record that a
// camera or a caller wrote, so every conversion here is defined for any input: float to
// integer conversions truncate toward zero, saturate at the type's bounds and turn NaN into 0
// (the behaviour of the AArch64 conversion instructions), and counts are kept within the
// capacity of the arrays they describe.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace zqapi {
namespace calib {

inline int32_t TruncSatInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Negative values give 0.
inline uint32_t TruncSatUint32(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// Number of array elements a stored count makes valid: 0 to capacity.
inline int ValidCount(int count, int capacity) {
  return count < 0 ? 0 : (count > capacity ? capacity : count);
}

// Fills a lookup-table camera's distance correction (kCorrectionTableSize entries, one per
// whole millimetre) from n knots (x[i], y[i]), interpolated linearly; with `corrected` set,
// each entry also gets the wiggling correction of its distance. The table must hold zeros
// where no segment writes.
void BuildDistanceTable(const float* x, const float* y, int n, float offset, float divisor,
                        const float* wiggling, bool corrected, float* table);

// Per-pixel factor turning distance along a ray into Z depth.
void ComputeRayScale(const float* rayX, const float* rayY, float* rayScale, size_t count);

}  // namespace calib
}  // namespace zqapi
