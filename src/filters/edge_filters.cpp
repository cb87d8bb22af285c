// The scalar 2x2-block edge test and the mean-absolute-difference test.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "common/fp_mode.h"
#include "common/image.h"
#include "filters/row_window.h"
#include "zqapi/filter_module.h"

namespace zqapi {

// In raster order and in place: the test of (y, x) reads rows y, y+1 and columns x, x+1 only,
// none of which an earlier test has changed. The squared spread reaches 4 * 65535^2, so it and
// the squared threshold are formed in 64 bits.
void FilterModule::EdgeFilter(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth) || h <= 3) return;
  const int64_t limit = int64_t{edgeThreshold} * edgeThreshold;
  for (int y = 2; y <= h - 2; ++y) {
    uint16_t* up = depth + static_cast<size_t>(y) * w;
    const uint16_t* down = up + w;
    for (int x = 0; x + 1 < w; ++x) {
      const int64_t a = up[x], b = up[x + 1], c = down[x], d = down[x + 1];
      const int64_t m = (a + b + c + d) / 4;
      const int64_t s = (a - m) * (a - m) + (b - m) * (b - m) + (c - m) * (c - m) +
                        (d - m) * (d - m);
      if (s > limit) up[x] = 0;
    }
  }
}

// Per valid pixel P: sum (16 bits, wrapping) and count of |P - N| over the valid pixels N of its
// 3x3 neighbourhood, itself included; P goes when floor(sum / count) > floor(K * P / 500).
// The sums of a row are gathered one neighbour offset at a time over the whole row, so that the
// loops vectorise.
void FilterModule::EdgeFilterMad(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth)) return;
  const uint32_t k = madThreshold;
  std::vector<uint16_t> sum(static_cast<size_t>(w)), count(static_cast<size_t>(w));
  RowWindow window(depth, w, h);
  for (int y = 0; y < h; ++y, window.Next()) {
    const uint16_t* centre = window.Centre();
    std::fill(sum.begin(), sum.end(), 0);
    std::fill(count.begin(), count.end(), 0);
    for (const uint16_t* row : {window.Above(), centre, window.Below()}) {
      for (int dx = -1; dx <= 1; ++dx) {
        const uint16_t* n = row + dx;
        for (int x = 0; x < w; ++x) {
          const uint16_t p = centre[x], q = n[x];
          const uint16_t diff = static_cast<uint16_t>(p > q ? p - q : q - p);
          const uint16_t valid = q != 0;
          sum[x] = static_cast<uint16_t>(sum[x] + (valid ? diff : 0));
          count[x] = static_cast<uint16_t>(count[x] + valid);
        }
      }
    }
    uint16_t* out = depth + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = centre[x];
      // floor(sum / count) through a float quotient: sum < 2^16 and count <= 9, so a quotient
      // that is not an integer lies at least 1/9 from one, far beyond the float's error. An
      // invalid pixel (count 0) stays 0 whatever the quotient.
      const float quotient = static_cast<float>(sum[x]) / static_cast<float>(count[x] | (p == 0));
      const uint32_t mad = static_cast<uint32_t>(static_cast<int32_t>(quotient));
      // mad > floor(K*P / 500) exactly when K*P < 500*mad; K*P reaches 65535^2, still in
      // 32 unsigned bits.
      out[x] = k * p < 500u * mad ? 0 : out[x];
    }
  }
}

}  // namespace zqapi
