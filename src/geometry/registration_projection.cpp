// Projection of one depth row into the colour camera, with the occlusion shadow: background
// pixels that the colour camera cannot see behind a nearer object are blanked before they are
// projected.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/convert.h"
#include "common/parallel.h"
#include "geometry/registration.h"

namespace zqapi {
namespace registration {

namespace {

// Factory rotation and translation (millimetres) of the depth-to-colour transform.
constexpr float kDefaultR[9] = {0.9997647f,   -0.018764954f, -0.010885184f,
                                0.01876177f,  0.9998239f,    -0.00039459707f,
                                0.010890671f, 0.00019027888f, 0.9999407f};
constexpr float kDefaultT[3] = {-42.98093f, -0.38901865f, -0.5919332f};

// Depth values up to this are holes: never projected, and the gap of an occlusion window.
constexpr int kHoleDepth = 9;
// The occlusion window: this many values of the row, the pixel itself first; no window
// starts at or right of kOcclusionLastColumn.
constexpr int kWindow = 20;
constexpr int kOcclusionLastColumn = 610;
// A near object lies more than kNearerBy mm in front and beyond kNearFloor mm, on at least
// kNearCount window positions.
constexpr int kNearerBy = 1000;
constexpr int kNearFloor = 200;
constexpr int kNearCount = 11;

constexpr uint8_t kShadow = 255;

}  // namespace

void ChooseTransform(const float otherOffset2[9], const float otherOffset3[3], Geometry& g) {
  const bool calibrated = otherOffset2[0] != 0.0f && otherOffset3[0] != 0.0f;
  std::memcpy(g.R, calibrated ? otherOffset2 : kDefaultR, sizeof(g.R));
  std::memcpy(g.T, calibrated ? otherOffset3 : kDefaultT, sizeof(g.T));
}

void ProjectRow(const uint16_t* depth, int y, const Geometry& g, uint8_t* mask,
                const cv::Mat& undistortedColour, uint8_t* viewColourRow, Targets* targets) {
  const int W = kDepthWidth;
  const uint16_t* row = depth + static_cast<int64_t>(y) * W;
  const float* rayX = g.rayX + static_cast<int64_t>(y) * W;
  const float* rayY = g.rayY + static_cast<int64_t>(y) * W;

  // Colour coordinates of every pixel, before truncation, in one pass the compiler
  // vectorises. A point with P'z zero or not finite gets a NaN column, which no bound test
  // accepts.
  float fu[kDepthWidth], fv[kDepthWidth];
  const float* R = g.R;
  const float* T = g.T;
  const float fx = g.fx, fy = g.fy, cx = g.cx, cy = g.cy;
  for (int x = 0; x < W; ++x) {
    const float z = static_cast<float>(row[x]);
    const float X = z * rayX[x];
    const float Y = z * rayY[x];
    const float px = (X * R[0] + Y * R[1]) + (R[2] * z + T[0]);
    const float py = (X * R[3] + Y * R[4]) + (R[5] * z + T[1]);
    const float pz = (X * R[6] + Y * R[7]) + (R[8] * z + T[2]);
    const float u = px / pz * fx + cx;
    const float v = py / pz * fy + cy;
    // 0 for a finite non-zero P'z, NaN otherwise (0 * inf and inf * 0 are NaN); written as
    // arithmetic, not as a branch, so that the loop stays vectorised.
    const float unusable = pz * 0.0f + (1.0f / pz) * 0.0f;
    fu[x] = u + unusable;
    fv[x] = v;
  }

  // lastHole[j]: the largest column <= j holding a hole (-1 if none). A window with no hole
  // casts no shadow, so most pixels skip the window scan.
  int lastHole[kDepthWidth];
  int last = -1;
  for (int x = 0; x < W; ++x) {
    if (row[x] <= kHoleDepth) last = x;
    lastHole[x] = last;
  }

  // Truncation toward zero keeps u in [0, cw) exactly when -1 < fu < cw.
  const float uLimit = static_cast<float>(g.colorWidth);
  const float vLimit = static_cast<float>(g.colorHeight);
  int vMin = INT32_MAX, vMax = INT32_MIN;
  uint32_t* target = targets ? targets->target + static_cast<int64_t>(y) * W : nullptr;
  if (target != nullptr) std::fill_n(target, W, kNoTarget);

  for (int x = 0; x < W; ++x) {
    const int z = row[x];
    if (z <= kHoleDepth) continue;

    // Occlusion shadow: the window shows a gap (last at k = a) followed by a near object
    // (last at k = b, on n positions). The far pixels left of the gap, over the parallax width
    // s, are hidden from the colour camera behind the object.
    if (x < kOcclusionLastColumn && lastHole[x + kWindow - 1] > x) {
      int a = 0, b = 0, n = 0;
      for (int k = 0; k < kWindow; ++k) {
        const int d = row[x + k];
        if (d <= kHoleDepth) a = k;
        if (d > kNearFloor && d < z - kNearerBy) {
          b = k;
          ++n;
        }
      }
      if (a != 0 && b != 0 && n >= kNearCount && a < b) {
        const float zf = static_cast<float>(z);
        const float nearf = static_cast<float>(row[x + b]);
        const float s = ((-T[0] * (zf - nearf)) / nearf * g.depthFx) / zf;
        const int m = static_cast<int>(std::min<int64_t>(convert::TruncToInt32(s), x + a));
        for (int j = 0; j < m; ++j) {
          const int c = x + a - j;
          mask[c] = kShadow;
          if (viewColourRow != nullptr) std::memset(viewColourRow + 3 * c, 0, 3);
        }
      }
    }
    if (mask[x] == kShadow) continue;

    const float u = fu[x], v = fv[x];
    if (!(u > -1.0f && u < uLimit && v > -1.0f && v < vLimit)) continue;
    const int ui = static_cast<int>(u), vi = static_cast<int>(v);
    if (viewColourRow != nullptr)
      std::memcpy(viewColourRow + 3 * x, undistortedColour.ptr<uint8_t>(vi) + 3 * ui, 3);
    if (target != nullptr) {
      target[x] = PackTarget(ui, vi);
      vMin = std::min(vMin, vi);
      vMax = std::max(vMax, vi);
    }
  }
  if (targets != nullptr) {
    targets->vMin[y] = vMin;
    targets->vMax[y] = vMax;
  }
}

void ProjectDepth(const uint16_t* depth, const Geometry& g, const cv::Mat& undistortedColour,
                  bool toColourView, bool holeFilling, cv::Mat* registered, cv::Mat* targets,
                  cv::Mat* viewColour, int threads) {
  // Only the view's own output is produced: the colour view outputs no colour at depth pixels
  // and the depth view no registered depth.
  Targets landing;
  if (toColourView) {
    targets->create(kDepthHeight, kDepthWidth, CV_32SC1);
    landing.target = targets->ptr<uint32_t>();
  }
  ParallelRows(0, kDepthHeight, threads, [&](int first, int last) {
    uint8_t mask[kDepthWidth];
    for (int y = first; y < last; ++y) {
      std::memset(mask, 0, sizeof(mask));
      uint8_t* colourRow = toColourView ? nullptr : viewColour->ptr<uint8_t>(y);
      ProjectRow(depth, y, g, mask, undistortedColour, colourRow,
                 toColourView ? &landing : nullptr);
    }
  });
  if (toColourView) WriteRegistered(depth, landing, holeFilling, *registered, threads);
}

}  // namespace registration
}  // namespace zqapi
