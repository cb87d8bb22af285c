// Ray tables: the normalised undistorted coordinates of every depth pixel, found by
// inverting the lens model with a fixed-point iteration, and the ray factor derived from them.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "calibration/calibration_internal.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

void ReconstructionImpl::CalculateRectifyMap(float* rayX, float* rayY, Intrinsics intrinsics,
                                             DeviceType device) {
  const int w = intrinsics.width;
  const int h = intrinsics.height;
  if (w <= 0 || h <= 0) return;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::fill_n(rayX, n, 0.0f);
  std::fill_n(rayY, n, 0.0f);

  // Observed (distorted) normalised coordinates: the fixed point of the iteration.
  std::unique_ptr<float[]> startX(new float[n]);
  std::unique_ptr<float[]> startY(new float[n]);
  const float invFx = 1.0f / intrinsics.fx;
  const float invFy = 1.0f / intrinsics.fy;
  for (int y = 0; y < h; ++y) {
    const float y0 = (static_cast<float>(y) - intrinsics.cy) * invFy;
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      startX[i] = (static_cast<float>(x) - intrinsics.cx) * invFx;
      startY[i] = y0;
      rayX[i] = startX[i];
      rayY[i] = startY[i];
    }
  }

  const float k1 = intrinsics.k1, k2 = intrinsics.k2, k3 = intrinsics.k3;
  const float p1 = intrinsics.p1, p2 = intrinsics.p2;
  const int passes = (device == Device5 || device == Device6) ? 10 : 20;
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t i = 0; i < n; ++i) {
      const float x = rayX[i];
      const float y = rayY[i];
      const float r2 = x * x + y * y;
      const float radial = 1.0f + r2 * (k1 + r2 * (k2 + r2 * k3));
      const float dx = 2.0f * p1 * x * y + p2 * (r2 + 2.0f * x * x);
      const float dy = p1 * (r2 + 2.0f * y * y) + 2.0f * p2 * x * y;
      const float nx = x + startX[i] - dx - x * radial;
      const float ny = y + startY[i] - dy - y * radial;
      // A diverging estimate ends the whole inversion: this pixel and the rest of the pass
      // keep the previous pass's values.
      if (nx < -3.0f || ny < -2.0f) return;
      rayX[i] = nx;
      rayY[i] = ny;
    }
  }
}

namespace calib {

void ComputeRayScale(const float* rayX, const float* rayY, float* rayScale, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    rayScale[i] = 1.0f / std::sqrt(rayX[i] * rayX[i] + rayY[i] * rayY[i] + 1.0f);
  }
}

}  // namespace calib
}  // namespace zqapi
