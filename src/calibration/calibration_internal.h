// Helpers shared by the calibration loaders. Calibration values come from a record that a
// camera or a caller wrote, so every conversion is defined for any input (the loaders convert
// through common/convert.h: truncation toward zero, saturation, NaN to 0) and counts are kept
// within the capacity of the arrays they describe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zqapi {

struct Intrinsics;

namespace calib {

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

// The ray tables of a depth camera (intrinsics.width x intrinsics.height each): its lens model
// inverted by at most `passes` passes (the device's rectifyPasses); nothing for an empty size.
void RectifyMap(float* rayX, float* rayY, const Intrinsics& intrinsics, int passes);

}  // namespace calib
}  // namespace zqapi
