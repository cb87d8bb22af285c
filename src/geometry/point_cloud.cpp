// Point clouds: each pixel's Z depth multiplied into the normalised ray of that pixel.
//
// The rays come from the ray tables of the calibration slot for the depth size or, for the
// first cloud after a registration into the colour view, from the colour ray tables. The
// first cloud after a registration into the depth view takes ideal pinhole rays instead of
// slot A's, since that view's depth is already undistorted.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include "common/constants.h"
#include "common/convert.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Everything the per-pixel pass needs, chosen under the lock.
struct CloudSource {
  const float* rayX = nullptr;
  const float* rayY = nullptr;
  float fx = 0, fy = 0, cx = 0, cy = 0;
  int cornerMargin = 0;
  bool pinholeAllowed = false;  // depth-view override possible (640x480 with slot A)
};

// Normalised coordinates of the image's border columns and rows; rays beyond them lie
// outside the field of view.
struct FieldOfView {
  float ix, iy;  // 1/fx, 1/fy
  float xmin, xmax, ymin, ymax;
};

FieldOfView BoundsOf(const CloudSource& s, int w, int h) {
  FieldOfView f;
  f.ix = 1.0f / s.fx;
  f.iy = 1.0f / s.fy;
  f.xmin = -(s.cx * f.ix);
  f.xmax = (static_cast<float>(w - 1) - s.cx) * f.ix;
  f.ymin = -(s.cy * f.iy);
  f.ymax = (static_cast<float>(h - 1) - s.cy) * f.iy;
  return f;
}

// v with its bits anded with mask (all ones keeps it, zero gives +0).
inline float Masked(float v, uint32_t mask) {
  return convert::BitCast<float>(convert::BitCast<uint32_t>(v) & mask);
}

// One row of points. kPinhole takes the rays from the pixel's column and row instead of the
// tables. Rays outside the bounds are dropped (a NaN ray is not outside); without clipping
// the bounds are infinite.
template <bool kPinhole>
void CloudRow(const uint16_t* __restrict depth, const float* __restrict rayX,
              const float* __restrict rayY, float* __restrict out, int w, int row,
              const CloudSource& s, const FieldOfView& f) {
  // Everything the loop reads besides the rows is a local, so that no store can change it.
  const float cx = s.cx, ix = f.ix;
  const float xmin = f.xmin, xmax = f.xmax, ymin = f.ymin, ymax = f.ymax;
  const float pinholeY = (static_cast<float>(row) - s.cy) * f.iy;
  for (int c = 0; c < w; ++c) {
    const float x = kPinhole ? (static_cast<float>(c) - cx) * ix : rayX[c];
    const float y = kPinhole ? pinholeY : rayY[c];
    const float z = static_cast<float>(depth[c]);
    // Every comparison and product is formed for every pixel and a dropped point is masked
    // to +0 bit by bit: the loop has no branch and vectorises.
    const bool outside = (x < xmin) | (x > xmax) | (y < ymin) | (y > ymax);
    const uint32_t keep = 0u - static_cast<uint32_t>(!outside);
    out[3 * c] = Masked(x * z, keep);
    out[3 * c + 1] = Masked(y * z, keep);
    out[3 * c + 2] = Masked(z, keep);
  }
}

template <bool kPinhole>
void CloudRows(const uint16_t* depth, float* xyz, int w, int h, const CloudSource& s,
               const FieldOfView& f) {
  for (int r = 0; r < h; ++r) {
    const int64_t i = int64_t{r} * w;
    CloudRow<kPinhole>(depth + i, kPinhole ? nullptr : s.rayX + i,
                       kPinhole ? nullptr : s.rayY + i, xyz + 3 * i, w, r, s, f);
  }
}

// Blanks the right triangle of points with r + c <= margin - 1 in each corner, clipped to
// the image so that a small image is never written outside.
void CutCorners(float* xyz, int w, int h, int margin) {
  const auto blank = [&](int r, int c) {
    std::fill_n(xyz + 3 * (int64_t{r} * w + c), 3, 0.0f);
  };
  for (int c = 0; c < std::min(margin, w); ++c) {
    for (int r = 0; r < std::min(margin - c, h); ++r) {
      blank(r, c);
      blank(h - 1 - r, c);
      blank(r, w - 1 - c);
      blank(h - 1 - r, w - 1 - c);
    }
  }
}

}  // namespace

int ReconstructionImpl::GetCloudPoint(const unsigned short* depth, int w, int h, float* xyz,
                                      bool clip) {
  const ScopedLibraryFpMode fpMode;
  CloudSource source;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(param_mutex);
    if (registeredToColorView) {
      // The registered depth has the colour size the colour tables were built for; the
      // tables themselves must hold that many rays (the recorded size is a public member).
      const Intrinsics& in = currentCalibration.colorIntrinsics;
      found = colorRayX && colorRayY && colorTableWidth == w && colorTableHeight == h &&
              ImageSize{w, h}.Pixels() <= colorRayCount_;
      source = {colorRayX.get(), colorRayY.get(), in.fx, in.fy, in.cx, in.cy,
                w == kQvgaWidth ? 30 : 60, false};
    } else if (w == kVgaWidth && h == kVgaHeight) {
      const Intrinsics& in = calibrationA.depthIntrinsics;
      found = IsServableSize(w, h);
      source = {slotA.rayX.get(), slotA.rayY.get(), in.fx, in.fy, in.cx, in.cy, 60, true};
    } else if (w == kQvgaWidth && h == kQvgaHeight) {
      const Intrinsics& in = calibrationB.depthIntrinsics;
      found = IsServableSize(w, h);
      source = {slotB.rayX.get(), slotB.rayY.get(), in.fx, in.fy, in.cx, in.cy, 30, false};
    }
    // Without positive focal lengths neither the bounds nor pinhole rays mean anything; a
    // slot whose rays were let go serves no cloud either.
    found = found && source.fx > 0.0f && source.fy > 0.0f && source.rayX && source.rayY;
  }
  const bool pinhole = registrationPending && !registeredToColorView && source.pinholeAllowed;
  // A registration steers only the first cloud after it, whatever this call makes of it.
  registeredToColorView = false;
  registrationPending = false;
  if (!found || !ValidImage(w, h, {depth, xyz})) return -1;

  FieldOfView f = BoundsOf(source, w, h);
  if (!clip) {
    // Infinite bounds drop no ray: the same loop serves both cases.
    f.xmin = f.ymin = -std::numeric_limits<float>::infinity();
    f.xmax = f.ymax = std::numeric_limits<float>::infinity();
  }
  if (pinhole) {
    CloudRows<true>(depth, xyz, w, h, source, f);
  } else {
    CloudRows<false>(depth, xyz, w, h, source, f);
  }
  CutCorners(xyz, w, h, source.cornerMargin);
  return 0;
}

}  // namespace zqapi
