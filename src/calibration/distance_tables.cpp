// Per-millimetre distance tables of the lookup-table cameras: a piecewise linear curve
// through the calibration's knots, optionally refined by the wiggling table.
#include <algorithm>
#include <cstdint>

#include "calibration/calibration_internal.h"
#include "common/convert.h"
#include "zqapi/calibration_types.h"

namespace zqapi {
namespace calib {

namespace {

// Entries the knots' first and last segments extend beyond their end knots, mm.
constexpr int64_t kEndMargin = 50;

// Wiggling correction of a distance error s (mm): the table holds one entry per 50 mm and
// is interpolated linearly. Indices are kept inside the table's capacity; entries past the
// stored count read as the zeros the table holds there.
float WigglingCorrection(float s, const float* wiggling) {
  const float t = static_cast<float>(static_cast<double>(s) * 0.02);
  const int64_t k = convert::TruncToInt32(t);
  const float fr = t - static_cast<float>(k);
  const int64_t kNext = fr > 0.0f ? k + 1 : k;
  const auto clampIndex = [](int64_t i) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(i, 0), kWigglingCapacity - 1));
  };
  return (1.0f - fr) * wiggling[clampIndex(k)] + fr * wiggling[clampIndex(kNext)];
}

}  // namespace

void BuildDistanceTable(const float* x, const float* y, int n, float offset, float divisor,
                        const float* wiggling, bool corrected, float* table) {
  const float invDivisor = 1.0f / divisor;
  for (int i = 0; i + 1 < n; ++i) {
    const int64_t a = convert::TruncToInt32(static_cast<double>(x[i]) + 0.5);
    const int64_t b = convert::TruncToInt32(static_cast<double>(x[i + 1]) + 0.5);
    int64_t lo = a;
    if (i == 0) lo = a >= 51 ? a - kEndMargin : 0;
    int64_t hi = b;
    if (i == n - 2) hi = b + kEndMargin;
    // Knots on the same millimetre have no slope: the segment holds its first y value.
    const double slope =
        b == a ? 0.0 : static_cast<double>(y[i + 1] - y[i]) * (1.0 / static_cast<double>(b - a));
    // Millimetres outside the table are not written; the curve itself is unchanged.
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, kCorrectionTableSize - 1);
    for (int64_t d = lo; d <= hi; ++d) {
      const float lin =
          static_cast<float>(static_cast<double>(y[i]) + slope * static_cast<double>(d - a));
      if (!corrected) {
        table[d] = lin;
        continue;
      }
      const float s = (static_cast<float>(d) - offset) * invDivisor - lin;
      const int32_t correction = convert::TruncToInt32(WigglingCorrection(s, wiggling));
      table[d] = static_cast<float>(correction) + lin;
    }
  }
}

}  // namespace calib
}  // namespace zqapi
