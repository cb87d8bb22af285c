// The writes of the projected depth into the registered depth image, with hole filling.
//
// Depth pixels of different rows can reach the same colour pixel, or the same hole, so the
// writes are not independent. They are applied exactly as one thread would apply them going
// through the depth rows in order: every colour pixel sees its writes in that order. Each
// thread owns a band of colour rows and goes through all writes in row order, applying those
// that fall into its band; no two threads write one pixel, and the result does not depend on
// the number of threads.
#include "common/parallel.h"
#include "geometry/registration.h"

namespace zqapi {
namespace registration {

namespace {

// Values up to this count as holes that a neighbour's depth fills.
constexpr uint16_t kHole = 9;

// The neighbours a projected pixel fills, in the order they are visited (row, column).
constexpr int kFillOffsets[11][2] = {{0, -1}, {-1, 0}, {-1, -1}, {0, 1},  {1, -1}, {-1, 1},
                                     {1, 0},  {1, 1},  {-2, -2}, {0, -2}, {-2, 0}};
// Rows a write can touch, relative to its own.
constexpr int kFillAbove = 2;
constexpr int kFillBelow = 1;

}  // namespace

void WriteRegistered(const uint16_t* depth, const Targets& targets, bool holeFilling,
                     cv::Mat& registered, int threads) {
  const int cw = registered.cols;
  const int ch = registered.rows;
  uint16_t* const image = registered.ptr<uint16_t>();
  const int64_t stride = static_cast<int64_t>(registered.step1());
  int64_t fill[11];  // the neighbours as element offsets
  for (int k = 0; k < 11; ++k) fill[k] = kFillOffsets[k][0] * stride + kFillOffsets[k][1];

  ParallelRows(0, ch, threads, [&](int first, int last) {
    for (int y = 0; y < kDepthHeight; ++y) {
      // vMin > vMax for a row with no accepted pixel.
      if (targets.vMax[y] + kFillBelow < first || targets.vMin[y] - kFillAbove >= last) continue;
      const uint32_t* target = targets.target + static_cast<int64_t>(y) * kDepthWidth;
      const uint16_t* zs = depth + static_cast<int64_t>(y) * kDepthWidth;
      for (int x = 0; x < kDepthWidth; ++x) {
        if (target[x] == kNoTarget) continue;
        const int u = static_cast<int>(target[x] & 0xffffu);
        const int v = static_cast<int>(target[x] >> 16);
        if (v + kFillBelow < first || v - kFillAbove >= last) continue;
        const uint16_t z = zs[x];
        uint16_t* const p = image + v * stride + u;
        if (v >= first && v < last) *p = z;
        if (!holeFilling || u < 2 || u >= cw - 2 || v < 2 || v >= ch - 2) continue;
        if (v - kFillAbove >= first && v + kFillBelow < last) {
          for (int k = 0; k < 11; ++k) {
            uint16_t& d = p[fill[k]];
            d = d <= kHole ? z : d;
          }
        } else {
          for (int k = 0; k < 11; ++k) {
            const int r = v + kFillOffsets[k][0];
            if (r < first || r >= last) continue;
            uint16_t& d = p[fill[k]];
            d = d <= kHole ? z : d;
          }
        }
      }
    }
  });
}

}  // namespace registration
}  // namespace zqapi
