// Fixed-pattern tables: a per-pixel distance correction from a piecewise quadratic surface
// over the full-resolution pixel coordinates, four column segments of seven coefficients
// (k0..k5 and the segment's last column).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "calibration/calibration_internal.h"
#include "common/convert.h"
#include "common/device_table.h"
#include "common/fp_mode.h"
#include "common/parallel.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

constexpr int kSegments = 4;
constexpr int kSegmentStride = 7;
constexpr int kSeamRadius = 5;  // the smoothing window is 11 x 11

// The float table after smoothing column c of every row: the mean of the non-zero values of
// `source` in the window around each pixel, limited to the table.
void SmoothColumn(const std::vector<float>& source, float* out, int w, int h, int c) {
  if (c < 0 || c >= w) return;
  const int c0 = std::max(c - kSeamRadius, 0);
  const int c1 = std::min(c + kSeamRadius, w - 1);
  for (int r = 0; r < h; ++r) {
    const int r0 = std::max(r - kSeamRadius, 0);
    const int r1 = std::min(r + kSeamRadius, h - 1);
    float sum = 0.0f;
    float count = 0.0f;
    for (int rr = r0; rr <= r1; ++rr) {
      const float* row = &source[static_cast<size_t>(rr) * w];
      for (int cc = c0; cc <= c1; ++cc) {
        if (row[cc] != 0.0f) {
          sum += row[cc];
          count += 1.0f;
        }
      }
    }
    out[static_cast<size_t>(r) * w + c] = count > 0.0f ? sum / count : 0.0f;
  }
}

}  // namespace

void ReconstructionImpl::AssertFPPN(float* coefficients, float* outFloat, short* outShort, int w,
                                    int h, ResolutionType resolution) {
  const ScopedLibraryFpMode fpMode;
  int step = resolution == ResolutionDepthQvga ? 2 : 1;
  if (IsSingleFrequency(streamType) && DeviceRowOf(deviceType).single.ownQvga) step = 1;
  if (w < 1 || h < 1) return;

  const float* c = coefficients;
  const float segmentEnd[kSegments] = {c[6], c[13], c[20], c[27]};
  // Column from which X is measured in each segment.
  const int64_t segmentBase[kSegments] = {
      0, convert::TruncToInt32(c[6]), convert::TruncToInt32(c[13]), convert::TruncToInt32(c[20])};

  ParallelRows(0, h, 0, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const int64_t fullY = static_cast<int64_t>(step) * y;
      const float Y = static_cast<float>(static_cast<double>(fullY) * 0.01);
      for (int x = 0; x < w; ++x) {
        const int64_t fullX = static_cast<int64_t>(step) * x;
        int segment = 0;
        for (int k = 0; k < kSegments; ++k) {
          if (static_cast<float>(fullX) <= segmentEnd[k]) {
            segment = k;
            break;
          }
        }
        const float* k = c + segment * kSegmentStride;
        const float X =
            static_cast<float>(static_cast<double>(fullX - segmentBase[segment]) * 0.01);
        const float a = std::fmaf(k[5], Y, k[2]);
        const float b = std::fmaf(k[4], Y, k[1]);
        const float d = std::fmaf(a, Y, k[0]);
        const float e = std::fmaf(X, k[3], b);
        const float v = std::fmaf(X, e, d) * 100.0f;
        const size_t i = static_cast<size_t>(y) * w + x;
        outFloat[i] = v;
        // Values beyond the 16-bit range keep their low 16 bits.
        outShort[i] = static_cast<short>(
            static_cast<uint16_t>(static_cast<uint32_t>(convert::TruncToInt32(v))));
      }
    }
  });

  // Smooth the float table across the first two seams, in this table's columns.
  const float invStep = 1.0f / static_cast<float>(step);
  const int seam1 = convert::TruncToInt32(c[6] * invStep);
  const int seam2 = convert::TruncToInt32(c[13] * invStep);
  if (seam1 == 0 || seam2 == 0) return;
  const std::vector<float> copy(outFloat, outFloat + static_cast<size_t>(w) * h);
  // Seam bands are clipped to the row: columns outside 0..w-1 are not written.
  for (int seam : {seam1, seam2}) {
    const int64_t first = static_cast<int64_t>(seam) - kSeamRadius;
    for (int64_t col = first; col < first + 2 * kSeamRadius; ++col) {
      if (col >= 0 && col < w) SmoothColumn(copy, outFloat, w, h, static_cast<int>(col));
    }
  }
}

}  // namespace zqapi
