// The edge filter of the frame path: a pixel goes when the spread of its 2x2 block (itself, its
// right, lower and lower-right neighbours) exceeds edgeThreshold. Sixteen columns a step on the
// vector layer, the square root replaced by the pair of hardware estimates (reciprocal of the
// reciprocal square root), so the result is the same on every processor bit for bit.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/image.h"
#include "common/parallel.h"
#include "filters/neon2_conversions.h"
#include "simd/neon.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// Spread estimate of four pixels' blocks (one float quad of lanes): the squared deviations
// from the rounded mean m, summed as (b-m)^2, then + (a-m)^2, + (c-m)^2, + (d-m)^2 with each
// addition fused to its product, then the estimate of its square root.
inline float32x4_t SpreadEstimate(uint16x4_t a, uint16x4_t b, uint16x4_t c, uint16x4_t d,
                                  uint16x4_t m) {
  const float32x4_t fm = neon2_vf32x4_u16x4(m);
  const float32x4_t da = vsubq_f32(neon2_vf32x4_u16x4(a), fm);
  const float32x4_t db = vsubq_f32(neon2_vf32x4_u16x4(b), fm);
  const float32x4_t dc = vsubq_f32(neon2_vf32x4_u16x4(c), fm);
  const float32x4_t dd = vsubq_f32(neon2_vf32x4_u16x4(d), fm);
  float32x4_t s = vmulq_f32(db, db);
  s = vfmaq_f32(s, da, da);
  s = vfmaq_f32(s, dc, dc);
  s = vfmaq_f32(s, dd, dd);
  // s = 0 gives an infinite first estimate and 0 from the second.
  return vrecpeq_f32(vrsqrteq_f32(s));
}

// Eight pixels: a, b in the upper row, c, d below. The mean is the 16-bit lane sum (wrapping)
// shifted right by 2 with rounding; a pixel whose estimate, truncated and saturated to 16 bits,
// is above the threshold (a signed compare) becomes 0.
inline uint16x8_t TestBlocks(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d,
                             int16x8_t threshold) {
  const uint16x8_t m = vrshrq_n_u16(vaddq_u16(vaddq_u16(a, b), vaddq_u16(c, d)), 2);
  const uint16x4x2_t ah = neon2_vu16x4x2_u16x8q(a), bh = neon2_vu16x4x2_u16x8q(b);
  const uint16x4x2_t ch = neon2_vu16x4x2_u16x8q(c), dh = neon2_vu16x4x2_u16x8q(d);
  const uint16x4x2_t mh = neon2_vu16x4x2_u16x8q(m);
  const float32x4_t lo = SpreadEstimate(ah.val[0], bh.val[0], ch.val[0], dh.val[0], mh.val[0]);
  const float32x4_t hi = SpreadEstimate(ah.val[1], bh.val[1], ch.val[1], dh.val[1], mh.val[1]);
  const int16x8_t estimate = neon2_vs16x8_f32q2(hi, lo);
  return vandq_u16(a, vmvnq_u16(vcgtq_s16(estimate, threshold)));
}

// Sixteen pixels of one row from the 17 columns starting at up (and down, the row below):
// the even columns in one test, the odd ones in the other, stored interleaved to out.
inline void TestSixteen(const uint16_t* up, const uint16_t* down, uint16_t* out,
                        int16x8_t threshold) {
  const uint16x8x2_t u = vld2q_u16(up), d = vld2q_u16(down);
  const uint16x8x2_t u1 = vld2q_u16(up + 1), d1 = vld2q_u16(down + 1);
  const uint16x8_t even = TestBlocks(u.val[0], u.val[1], d.val[0], d.val[1], threshold);
  const uint16x8_t odd = TestBlocks(u1.val[0], u1.val[1], d1.val[0], d1.val[1], threshold);
  vst2q_u16(out, uint16x8x2_t{{even, odd}});
}

}  // namespace

void FilterModule::EdgeFilter_neon(unsigned short* depth, int w, int h) {
  if (!ValidImage(w, h, {depth}) || w < 16 || h <= 3) return;
  // Columns tested: below both the last full sixteen-column step and w - 2 (the last two
  // columns keep their values).
  const int vectorWidth = w / 16 * 16;
  const int tested = std::min(vectorWidth, w - 2);
  const int firstRow = 2, lastRow = h - 1;  // rows 2 .. h-2
  const int16x8_t threshold = vdupq_n_s16(static_cast<int16_t>(edgeThreshold));

  // Every test reads the unchanged map; results go to rows of a scratch image of the tested
  // columns and are copied back once all threads are done.
  const size_t rows = static_cast<size_t>(lastRow - firstRow);
  std::unique_ptr<uint16_t[]> scratch(new uint16_t[rows * static_cast<size_t>(vectorWidth)]);

  ParallelRows(firstRow, lastRow, 0, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const uint16_t* up = depth + static_cast<size_t>(y) * w;
      const uint16_t* down = up + w;
      uint16_t* out = scratch.get() + static_cast<size_t>(y - firstRow) * vectorWidth;
      int x = 0;
      // A step reads 17 columns; the last one, when it ends at the row's end, reads column w
      // from a padded copy instead (its result there lies in a restored column).
      const int directSteps = vectorWidth + 1 <= w ? vectorWidth : vectorWidth - 16;
      for (; x < directSteps; x += 16) TestSixteen(up + x, down + x, out + x, threshold);
      if (x < vectorWidth) {
        uint16_t padUp[17], padDown[17];
        std::memcpy(padUp, up + x, 16 * sizeof(uint16_t));
        std::memcpy(padDown, down + x, 16 * sizeof(uint16_t));
        padUp[16] = padUp[15];
        padDown[16] = padDown[15];
        TestSixteen(padUp, padDown, out + x, threshold);
      }
    }
  });
  ParallelRows(firstRow, lastRow, 0, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      std::memcpy(depth + static_cast<size_t>(y) * w,
                  scratch.get() + static_cast<size_t>(y - firstRow) * vectorWidth,
                  static_cast<size_t>(tested) * sizeof(uint16_t));
    }
  });
}

}  // namespace zqapi
