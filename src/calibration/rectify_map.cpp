// Ray tables: the normalised undistorted coordinates of every depth pixel, found by
// inverting the lens model with a fixed-point iteration, and the ray factor derived from them.
//
// The iteration runs in passes over the whole image in raster order, and the first estimate
// that diverges ends it: that pixel and every later pixel keep the previous pass's values.
// Each pixel's sequence of estimates depends on that pixel alone, so the same tables come
// from iterating each pixel on its own: a first sweep finds the first diverging (pass, pixel)
// in raster order, and only when there is one does a second sweep recompute every pixel for
// the number of passes it completed. The common, converging case is one sweep that keeps
// each pixel in registers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>

#include "calibration/calibration_internal.h"
#include "common/device_table.h"
#include "common/fp_mode.h"
#include "common/parallel.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

struct Lens {
  float k1, k2, k3, p1, p2;
};

constexpr size_t kBlock = 16;

// Iterates a block of pixels from their start values (x0, y0): lane j takes limit[j] steps
// (at most `passes`). firstBad[j] receives the first step, counted from 0, whose estimate
// diverges, or `passes` when none of its steps does. Branch-free, so it vectorises.
void IterateBlock(const Lens& l, const float* x0, const float* y0, const int* limit, int passes,
                  float* xs, float* ys, int* firstBad) {
  float x[kBlock], y[kBlock];
  int bad[kBlock];
  for (size_t j = 0; j < kBlock; ++j) {
    x[j] = x0[j];
    y[j] = y0[j];
    bad[j] = passes;
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (size_t j = 0; j < kBlock; ++j) {
      // Moves the estimate by the difference between the observed position and where the
      // lens model puts the estimate.
      const float r2 = x[j] * x[j] + y[j] * y[j];
      const float radial = 1.0f + r2 * (l.k1 + r2 * (l.k2 + r2 * l.k3));
      const float dx = 2.0f * l.p1 * x[j] * y[j] + l.p2 * (r2 + 2.0f * x[j] * x[j]);
      const float dy = l.p1 * (r2 + 2.0f * y[j] * y[j]) + 2.0f * l.p2 * x[j] * y[j];
      const float nx = x[j] + x0[j] - dx - x[j] * radial;
      const float ny = y[j] + y0[j] - dy - y[j] * radial;
      const bool active = pass < limit[j];
      const bool diverged = (nx < -3.0f) | (ny < -2.0f);
      bad[j] = (active & diverged & (bad[j] == passes)) ? pass : bad[j];
      x[j] = active ? nx : x[j];
      y[j] = active ? ny : y[j];
    }
  }
  for (size_t j = 0; j < kBlock; ++j) {
    xs[j] = x[j];
    ys[j] = y[j];
    firstBad[j] = bad[j];
  }
}

}  // namespace

void ReconstructionImpl::CalculateRectifyMap(float* rayX, float* rayY, Intrinsics intrinsics,
                                             DeviceType device) {
  calib::RectifyMap(rayX, rayY, intrinsics, DeviceRowOf(device).rectifyPasses);
}

void calib::RectifyMap(float* rayX, float* rayY, const Intrinsics& intrinsics, int passes) {
  const ScopedLibraryFpMode fpMode;
  const int w = intrinsics.width;
  const int h = intrinsics.height;
  if (w <= 0 || h <= 0) return;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);

  // Observed (distorted) normalised coordinates: the fixed point of the iteration.
  std::unique_ptr<float[]> startX(new float[n]);
  std::unique_ptr<float[]> startY(new float[n]);
  const float invFx = 1.0f / intrinsics.fx;
  const float invFy = 1.0f / intrinsics.fy;
  ParallelRows(0, h, 0, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const float y0 = (static_cast<float>(y) - intrinsics.cy) * invFy;
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        startX[i] = (static_cast<float>(x) - intrinsics.cx) * invFx;
        startY[i] = y0;
      }
    }
  });

  const Lens lens{intrinsics.k1, intrinsics.k2, intrinsics.k3, intrinsics.p1, intrinsics.p2};

  // Runs every pixel for limitOf(i) passes into the tables; returns the first diverging
  // (pass, pixel) in the order of a pass-by-pass raster sweep. Pixel groups are independent
  // and run in parallel; the first diverging one is the least (pass, pixel) of all groups.
  const auto sweep = [&](auto limitOf, int& stopPass, size_t& stopPixel) {
    stopPass = passes;
    stopPixel = n;
    std::mutex stopMutex;
    const int64_t groups = static_cast<int64_t>((n + kBlock - 1) / kBlock);
    ParallelBlocks(groups, 0, [&](int64_t firstGroup, int64_t lastGroup) {
      int localPass = passes;
      size_t localPixel = n;
      float bx0[kBlock], by0[kBlock], bx[kBlock], by[kBlock];
      int limit[kBlock], firstBad[kBlock];
      for (int64_t g = firstGroup; g < lastGroup; ++g) {
        const size_t start = static_cast<size_t>(g) * kBlock;
        const size_t m = std::min(kBlock, n - start);
        for (size_t j = 0; j < kBlock; ++j) {
          const bool inside = j < m;
          bx0[j] = inside ? startX[start + j] : 0.0f;
          by0[j] = inside ? startY[start + j] : 0.0f;
          limit[j] = inside ? limitOf(start + j) : 0;
        }
        IterateBlock(lens, bx0, by0, limit, passes, bx, by, firstBad);
        for (size_t j = 0; j < m; ++j) {
          rayX[start + j] = bx[j];
          rayY[start + j] = by[j];
          if (firstBad[j] < localPass) {
            localPass = firstBad[j];
            localPixel = start + j;
          }
        }
      }
      std::lock_guard<std::mutex> lock(stopMutex);
      if (localPass < stopPass || (localPass == stopPass && localPixel < stopPixel)) {
        stopPass = localPass;
        stopPixel = localPixel;
      }
    });
  };

  int stopPass;
  size_t stopPixel;
  sweep([&](size_t) { return passes; }, stopPass, stopPixel);
  if (stopPass == passes) return;
  // Pixels before the diverging one completed its pass; it and those after it did not.
  int unused;
  size_t unusedPixel;
  sweep([&](size_t i) { return i < stopPixel ? stopPass + 1 : stopPass; }, unused, unusedPixel);
}

namespace calib {

void ComputeRayScale(const float* rayX, const float* rayY, float* rayScale, size_t count) {
  ParallelBlocks(static_cast<int64_t>(count), 0, [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; ++i) {
      rayScale[i] = 1.0f / std::sqrt(rayX[i] * rayX[i] + rayY[i] * rayY[i] + 1.0f);
    }
  });
}

}  // namespace calib
}  // namespace zqapi
